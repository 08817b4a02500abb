// CloseRunningTool: exact command counts against real top-level windows, a
// handler that never returns, and the bounded wait for the tool's process.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "entry/EntryRoutines.h"
#include "testkit/ImportPatch.h"
#include "testkit/ToolWindows.h"

namespace {

struct CountCase {
    const char* what;
    bool window;     // false: no window with the title at all
    long closeAfter; // NEVER_CLOSE or the command that closes it
    long commands;   // commands the window receives
    int result;
};

const CountCase COUNT_CASES[] = {
    {"no window", false, 0, 0, 0},
    {"closes on the first command", true, 1, 1, 0},
    {"closes on the 1000th command", true, 1000, 1000, 0},
    {"never closes", true, NEVER_CLOSE, 1001, -1},
    {"closes on the 1001st command", true, 1001, 1001, -1},
};

TEST(CloseRunningToolTest, CountsCommandsExactlyForAWindowOfAnotherThread)
{
    for (size_t i = 0; i < sizeof COUNT_CASES / sizeof COUNT_CASES[0]; ++i) {
        const CountCase& c = COUNT_CASES[i];
        SCOPED_TRACE(c.what);
        std::string title = UniqueTitle("CloseTool Thread " + std::to_string(i));
        ToolWindowThread tool(c.window ? title : UniqueTitle("CloseTool Decoy"), c.closeAfter);
        ASSERT_TRUE(tool.Ready());
        EXPECT_EQ(c.result, CloseRunningTool(title.c_str()));
        EXPECT_EQ(c.window ? c.commands : 0, tool.Commands());
        EXPECT_EQ(c.window && c.closeAfter == NEVER_CLOSE ? 1 : 0, CountWindowsTitled(title))
            << "windows left with the title";
    }
}

TEST(CloseRunningToolTest, CountsCommandsExactlyForAWindowOfAnotherProcess)
{
    for (size_t i = 0; i < sizeof COUNT_CASES / sizeof COUNT_CASES[0]; ++i) {
        const CountCase& c = COUNT_CASES[i];
        if (!c.window)
            continue;
        SCOPED_TRACE(c.what);
        std::string title = UniqueTitle("CloseTool Process " + std::to_string(i));
        FakeToolOptions options;
        options.closeAfter = c.closeAfter;
        FakeToolProcess tool(title, options);
        ASSERT_TRUE(tool.Ready());
        EXPECT_EQ(c.result, CloseRunningTool(title.c_str()));
        EXPECT_EQ(c.commands, tool.Commands());
        if (c.result == 0) {
            // The call waited for the process, not only for its window.
            EXPECT_TRUE(tool.WaitForExit(0)) << "the tool's process was still running";
        }
    }
}

TEST(CloseRunningToolTest, GoesOnWithAnotherWindowOfTheSameTitle)
{
    const std::string title = UniqueTitle("CloseTool Twin");
    ToolWindowThread first(title, 1);
    ToolWindowThread second(title, 2);
    ASSERT_TRUE(first.Ready());
    ASSERT_TRUE(second.Ready());
    EXPECT_EQ(0, CloseRunningTool(title.c_str()));
    EXPECT_EQ(3, first.Commands() + second.Commands());
    EXPECT_EQ(0, CountWindowsTitled(title));
}

TEST(CloseRunningToolTest, GivesUpOnAHandlerThatDoesNotReturn)
{
    // The handler blocks far longer than the module waits for one command.
    const std::string title = UniqueTitle("CloseTool Blocked");
    ToolWindowThread tool(title, 1, 120000);
    ASSERT_TRUE(tool.Ready());
    DWORD start = GetTickCount();
    EXPECT_EQ(-1, CloseRunningTool(title.c_str()));
    DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(1, tool.Commands());
    EXPECT_LT(elapsed, 60000u) << "the call must not wait for the handler to finish";
}

// Counts the process handles the routine opens and closes.
std::set<HANDLE> g_openedProcesses;
int g_openCalls;
int g_closedProcesses;
ImportPatch* g_openPatch;
ImportPatch* g_closePatch;

HANDLE WINAPI CountingOpenProcess(DWORD access, BOOL inherit, DWORD id)
{
    ++g_openCalls;
    HANDLE process = g_openPatch->OriginalAs<HANDLE(WINAPI*)(DWORD, BOOL, DWORD)>()(access, inherit,
                                                                                   id);
    EXPECT_EQ(static_cast<DWORD>(SYNCHRONIZE), access) << "the process is opened for waiting only";
    if (process != 0)
        g_openedProcesses.insert(process);
    return process;
}

BOOL WINAPI CountingCloseHandle(HANDLE handle)
{
    if (g_openedProcesses.erase(handle) != 0)
        ++g_closedProcesses;
    return g_closePatch->OriginalAs<BOOL(WINAPI*)(HANDLE)>()(handle);
}

class ProcessWaitTest : public ::testing::Test {
protected:
    ProcessWaitTest()
        : open_(0, "kernel32.dll", "OpenProcess", reinterpret_cast<void*>(CountingOpenProcess)),
          close_(0, "kernel32.dll", "CloseHandle", reinterpret_cast<void*>(CountingCloseHandle))
    {
        g_openPatch = &open_;
        g_closePatch = &close_;
        g_openedProcesses.clear();
        g_openCalls = 0;
        g_closedProcesses = 0;
    }
    void SetUp() override
    {
        ASSERT_TRUE(open_.Active());
        ASSERT_TRUE(close_.Active());
    }
    ImportPatch open_;
    ImportPatch close_;
};

TEST_F(ProcessWaitTest, WaitsForAToolThatLingersAfterItsWindow)
{
    FakeToolOptions options;
    options.lingerMs = 1000;
    const std::string title = UniqueTitle("CloseTool Lingers");
    FakeToolProcess tool(title, options);
    ASSERT_TRUE(tool.Ready());
    EXPECT_EQ(0, CloseRunningTool(title.c_str()));
    EXPECT_TRUE(tool.WaitForExit(0)) << "returned before the tool's process ended";
    EXPECT_EQ(1, g_openCalls);
    EXPECT_EQ(1, g_closedProcesses);
    EXPECT_TRUE(g_openedProcesses.empty()) << "a process handle was left open";
}

TEST_F(ProcessWaitTest, StopsWaitingAfterItsBound)
{
    FakeToolOptions options;
    options.lingerMs = 30000;
    const std::string title = UniqueTitle("CloseTool Stays");
    FakeToolProcess tool(title, options);
    ASSERT_TRUE(tool.Ready());
    DWORD start = GetTickCount();
    EXPECT_EQ(0, CloseRunningTool(title.c_str()));
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 9000u) << "did not wait for the tool's process";
    EXPECT_LT(elapsed, 20000u) << "waited past its bound";
    EXPECT_FALSE(tool.WaitForExit(0));
    EXPECT_TRUE(g_openedProcesses.empty()) << "a process handle was left open";
}

TEST_F(ProcessWaitTest, NeverWaitsForItsOwnProcess)
{
    const std::string title = UniqueTitle("CloseTool Own");
    ToolWindowThread tool(title, 1);
    ASSERT_TRUE(tool.Ready());
    EXPECT_EQ(0, CloseRunningTool(title.c_str()));
    EXPECT_EQ(0, g_openCalls) << "opened its own process to wait for it";
}

TEST_F(ProcessWaitTest, ClosesEveryHandleWhenItGivesUp)
{
    FakeToolOptions options;
    options.closeAfter = NEVER_CLOSE;
    const std::string title = UniqueTitle("CloseTool Never");
    FakeToolProcess tool(title, options);
    ASSERT_TRUE(tool.Ready());
    EXPECT_EQ(-1, CloseRunningTool(title.c_str()));
    EXPECT_EQ(1001, tool.Commands());
    EXPECT_EQ(1, g_openCalls) << "one process, noted once";
    EXPECT_EQ(1, g_closedProcesses);
    EXPECT_TRUE(g_openedProcesses.empty());
}

} // namespace
