// CloseRunningTool: exact command counts against real top-level windows, a
// handler that never returns, and the bounded wait for the tool's process,
// with the timeouts the routine passes read from the test program's imports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "entry/CloseRunningTool.h"
#include "testkit/ImportCounter.h"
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

// The window belongs to a thread of this process or to a helper process.
enum Owner { THREAD, PROCESS };

TEST(CloseRunningToolTest, CountsCommandsExactlyForAWindowOfAnotherThreadOrProcess)
{
    const Owner owners[] = {THREAD, PROCESS};
    for (size_t o = 0; o < 2; ++o) {
        const Owner owner = owners[o];
        for (size_t i = 0; i < sizeof COUNT_CASES / sizeof COUNT_CASES[0]; ++i) {
            const CountCase& c = COUNT_CASES[i];
            if (owner == PROCESS && !c.window)
                continue;
            SCOPED_TRACE(std::string(c.what) + (owner == THREAD ? ", a thread's window"
                                                                : ", a process's window"));
            std::string title = UniqueTitle(std::string("CloseTool ") +
                                            (owner == THREAD ? "Thread " : "Process ") + c.what);
            std::string shown = c.window ? title : UniqueTitle("CloseTool Decoy");
            int result;
            if (owner == THREAD) {
                ToolWindowThread tool(shown, c.closeAfter);
                ASSERT_TRUE(tool.Ready());
                result = CloseRunningTool(title.c_str());
                EXPECT_EQ(c.window ? c.commands : 0, tool.Commands());
                EXPECT_EQ(c.window && c.closeAfter == NEVER_CLOSE ? 1 : 0,
                          CountWindowsTitled(title))
                    << "windows left with the title";
            } else {
                FakeToolOptions options;
                options.closeAfter = c.closeAfter;
                FakeToolProcess tool(shown, options);
                ASSERT_TRUE(tool.Ready());
                result = CloseRunningTool(title.c_str());
                EXPECT_EQ(c.commands, tool.Commands());
                if (result == 0) {
                    // The call waited for the process, not only for its window.
                    EXPECT_TRUE(tool.WaitForExit(0)) << "the tool's process was still running";
                }
            }
            EXPECT_EQ(c.result, result);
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

// Counts the module's questions for a window's process.
ImportPatch* g_processQuestions = 0;
long g_processQuestionCount = 0;

DWORD WINAPI CountProcessQuestion(HWND window, DWORD* processId)
{
    ++g_processQuestionCount;
    return g_processQuestions->OriginalAs<DWORD(WINAPI*)(HWND, DWORD*)>()(window, processId);
}

// A window that stays is one window: its process is asked for once, not
// after every command; each further window found is asked for again.
TEST(CloseRunningToolTest, AsksForEachWindowsProcessOnce)
{
    struct Case {
        const char* what;
        long firstCloseAfter;  // NEVER_CLOSE or the command that closes it
        long secondCloseAfter; // 0: no second window with the title
        long questions;
        int result;
    };
    const Case cases[] = {
        {"a window that never closes", NEVER_CLOSE, 0, 1, -1},
        {"a window that closes on the 1000th command", 1000, 0, 1, 0},
        {"two windows of the same title", 1, 2, 2, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string title = UniqueTitle(std::string("CloseTool Questions ") + c.what);
        ToolWindowThread first(title, c.firstCloseAfter);
        ASSERT_TRUE(first.Ready());
        std::unique_ptr<ToolWindowThread> second;
        if (c.secondCloseAfter != 0) {
            second.reset(new ToolWindowThread(title, c.secondCloseAfter));
            ASSERT_TRUE(second->Ready());
        }
        ImportPatch patch(0, "user32.dll", "GetWindowThreadProcessId",
                          reinterpret_cast<void*>(&CountProcessQuestion));
        ASSERT_TRUE(patch.Active());
        g_processQuestions = &patch;
        g_processQuestionCount = 0;
        int result = CloseRunningTool(title.c_str());
        long questions = g_processQuestionCount;
        g_processQuestions = 0;
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.questions, questions) << "questions for a window's process";
    }
}

TEST(CloseRunningToolTest, GivesUpOnAHandlerThatDoesNotReturn)
{
    // The handler blocks far longer than the module waits for one command.
    const std::string title = UniqueTitle("CloseTool Blocked");
    ToolWindowThread tool(title, 1, 120000);
    ASSERT_TRUE(tool.Ready());
    int result;
    std::vector<UINT> timeouts;
    {
        ImportCounter counting(0, COUNT_WAITS);
        ASSERT_TRUE(counting.Complete());
        result = CloseRunningTool(title.c_str());
        timeouts = counting.SendTimeouts();
    }
    EXPECT_EQ(-1, result);
    EXPECT_EQ(1, tool.Commands());
    EXPECT_EQ(std::vector<UINT>(1, 10000u), timeouts) << "the time one command may take, in ms";
    // The window goes when its handler returns: still there, the call did
    // not wait for it. (Its title cannot be read while the handler blocks.)
    EXPECT_TRUE(IsWindow(tool.Window())) << "the call waited for the handler to finish";
}

// A tool busy with its disks handles no message for a while, and the
// system then counts its window as hung. The command still gets its whole
// 10 seconds: a tool that handles it within them closes; one that does not
// makes the call give up only once they are over.
struct BusyCase {
    const char* what;
    DWORD busyMs;     // from the moment the test makes it busy
    int result;
    long commands;    // handled when the call returns
    bool waitedOut;   // the call returned only after the command's 10 seconds
};

const BusyCase BUSY_CASES[] = {
    {"busy past the hung threshold, then handles the command", 8000, 0, 1, false},
    {"busy past the command's 10 seconds", 19000, -1, 0, true},
};

TEST(CloseRunningToolTest, GivesABusyToolItsWholeTimeThoughTheSystemCountsItHung)
{
    const Owner owners[] = {THREAD, PROCESS};
    for (size_t o = 0; o < 2; ++o) {
        for (size_t i = 0; i < sizeof BUSY_CASES / sizeof BUSY_CASES[0]; ++i) {
            const BusyCase& c = BUSY_CASES[i];
            SCOPED_TRACE(std::string(c.what) +
                         (owners[o] == THREAD ? ", a thread's window" : ", a process's window"));
            const std::string title = UniqueTitle(std::string("CloseTool Busy ") +
                                                  (owners[o] == THREAD ? "Thread " : "Process ") +
                                                  std::to_string(i));
            std::unique_ptr<ToolWindowThread> thread;
            std::unique_ptr<FakeToolProcess> process;
            if (owners[o] == THREAD) {
                thread.reset(new ToolWindowThread(title, 1));
                ASSERT_TRUE(thread->Ready());
            } else {
                process.reset(new FakeToolProcess(title, FakeToolOptions()));
                ASSERT_TRUE(process->Ready());
            }
            ASSERT_TRUE(MakeToolBusyUntilHung(title, c.busyMs))
                << "the system never counted the busy window as hung";
            SetLastError(0xdeadbeef);
            DWORD start = GetTickCount();
            int result = CloseRunningTool(title.c_str());
            DWORD elapsed = GetTickCount() - start;
            long commands = thread ? thread->Commands() : process->Commands();
            EXPECT_EQ(c.result, result);
            EXPECT_EQ(c.commands, commands) << "commands handled when the call returned";
            EXPECT_EQ(c.result == 0 ? 0 : 1, CountWindowsTitled(title)) << "windows left";
            if (c.waitedOut) {
                EXPECT_GE(elapsed, 9500u) << "the call gave up before the command's 10 seconds";
            } else {
                EXPECT_LT(elapsed, 9500u) << "the call went on after the command was handled";
            }
            if (process && c.result == 0) {
                EXPECT_TRUE(process->WaitForExit(0)) << "the tool's process was still running";
            }
        }
    }
}

// The wait for the tool's process after its window is gone, with the
// process handles and the bound of the wait read from the imports.
struct ProcessWaitCase {
    const char* name;
    long closeAfter;
    DWORD lingerMs;        // how long the process stays after its window
    int result;
    long commands;
    bool endedOnReturn;    // the tool's process has ended when the call returns
    size_t waits;          // WaitForMultipleObjects calls, each bounded by 10 seconds
};

const ProcessWaitCase PROCESS_WAIT_CASES[] = {
    {"lingers after its window", 1, 1000, 0, 1, true, 1},
    // The tool outlives any plausible call; the call returns while it runs.
    {"outlives the bound", 1, 60000, 0, 1, false, 1},
    {"never closes: the call gives up", NEVER_CLOSE, 0, -1, 1001, false, 0},
};

TEST(ProcessWaitTest, WaitsABoundedTimeForTheToolsProcessAndClosesItsHandle)
{
    for (size_t i = 0; i < sizeof PROCESS_WAIT_CASES / sizeof PROCESS_WAIT_CASES[0]; ++i) {
        const ProcessWaitCase& c = PROCESS_WAIT_CASES[i];
        SCOPED_TRACE(c.name);
        FakeToolOptions options;
        options.closeAfter = c.closeAfter;
        options.lingerMs = c.lingerMs;
        const std::string title = UniqueTitle(std::string("CloseTool ") + c.name);
        FakeToolProcess tool(title, options);
        ASSERT_TRUE(tool.Ready());
        int result;
        bool ended;
        ImportTally tally;
        std::vector<DWORD> waits;
        {
            ImportCounter counting(0, COUNT_PROCESSES | COUNT_WAITS);
            ASSERT_TRUE(counting.Complete());
            result = CloseRunningTool(title.c_str());
            ended = tool.WaitForExit(0);
            tally = counting.Tally();
            waits = counting.WaitTimeouts();
        }
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.commands, tool.Commands());
        EXPECT_EQ(c.endedOnReturn, ended) << "the tool's process had ended on return";
        EXPECT_EQ(std::vector<DWORD>(c.waits, 10000u), waits)
            << "the bounds of the waits for the tool's process, in ms";
        EXPECT_EQ(1, tally.processOpenCalls) << "one process, noted once";
        EXPECT_EQ(0, tally.processOpensNotForWaiting) << "the process is opened for waiting only";
        EXPECT_EQ(1, tally.processesClosed);
        EXPECT_EQ(0, tally.processesOpen) << "a process handle was left open";
    }
}

TEST(ProcessWaitTest, NeverWaitsForItsOwnProcess)
{
    const std::string title = UniqueTitle("CloseTool Own");
    ToolWindowThread tool(title, 1);
    ASSERT_TRUE(tool.Ready());
    int result;
    ImportTally tally;
    {
        ImportCounter counting(0, COUNT_PROCESSES);
        ASSERT_TRUE(counting.Complete());
        result = CloseRunningTool(title.c_str());
        tally = counting.Tally();
    }
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, tally.processOpenCalls) << "opened its own process to wait for it";
}

} // namespace
