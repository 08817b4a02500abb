// Install and uninstall while another process holds the installed
// executable open: the tool itself, whose process outlives its window for
// a while or past the closing wait, or a process without a window.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "fstool/ResultCodes.h"
#include "testkit/Hex.h"
#include "testkit/ImportCounter.h"
#include "testkit/InstalledState.h"
#include "testkit/MediaFixture.h"
#include "testkit/MediaFiles.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"

namespace {

const char* const TOOL_TITLE = SHIPPED_DISPLAY_NAME;

class ToolProcessInstallTest : public MediaTest {
protected:
    ToolProcessInstallTest() : MediaTest("tool-process-media") {}

    void SetUp() override
    {
        MediaTest::SetUp();
        InstallThenRenewMedia();
    }

    // Installs from the sample media, which then carry newer files than the
    // installed ones.
    void InstallThenRenewMedia()
    {
        ASSERT_TRUE(MakeSampleMedia(media_.Path()));
        ASSERT_EQ(0, module_->Install(0, TOOL_TITLE));
        std::vector<std::string> files = MediaFilesOf(0);
        for (size_t i = 0; i < files.size(); ++i)
            ASSERT_TRUE(WriteTextFile(media_ / files[i], "newer " + files[i]));
    }

    void TearDown() override
    {
        module_->Uninstall(0, TOOL_TITLE);
        MediaTest::TearDown();
    }
};

// Who holds the installed executable, without write or delete sharing.
enum Holder { TOOL_EXITS, TOOL_OUTLIVES_THE_WAIT, PROCESS_WITHOUT_WINDOW };

std::unique_ptr<FakeToolProcess> StartHolder(Holder holder, const std::string& path)
{
    if (holder == PROCESS_WITHOUT_WINDOW)
        return StartFileHolder(path);
    FakeToolOptions options;
    options.holdPath = path;
    // The closing wait is 10 seconds; the lingering tool outlives any call.
    options.lingerMs = holder == TOOL_EXITS ? 1000 : 60000;
    return std::unique_ptr<FakeToolProcess>(new FakeToolProcess(TOOL_TITLE, options));
}

struct HeldExecutableCase {
    const char* name;
    Holder holder;
    ResultCode result;
    long commands;     // exit commands the holder receives
    bool replaced;     // the executable is the newer media's afterwards
};

const HeldExecutableCase HELD_EXECUTABLE_CASES[] = {
    {"the tool exits after its window", TOOL_EXITS, RC_SUCCESS, 1, true},
    {"the tool outlives the closing wait", TOOL_OUTLIVES_THE_WAIT, RC_COPY_FILE_FAILED, 1, false},
    {"a process without a window", PROCESS_WITHOUT_WINDOW, RC_COPY_FILE_FAILED, 0, false},
};

TEST_F(ToolProcessInstallTest, InstallOverAHeldExecutableReportsTheCopyItCouldNotMake)
{
    for (size_t i = 0; i < sizeof HELD_EXECUTABLE_CASES / sizeof HELD_EXECUTABLE_CASES[0]; ++i) {
        const HeldExecutableCase& c = HELD_EXECUTABLE_CASES[i];
        SCOPED_TRACE(c.name);
        // The installed state of the last case's install is taken back.
        ASSERT_EQ(0, module_->Uninstall(0, TOOL_TITLE));
        InstallThenRenewMedia();

        std::unique_ptr<FakeToolProcess> holder =
            StartHolder(c.holder, InstallFolder() + "\\arraymon.exe");
        ASSERT_TRUE(holder->Ready());
        LONG result;
        ImportTally tally;
        {
            ImportCounter counting(module_->Handle());
            result = module_->Install(0, TOOL_TITLE);
            tally = counting.Tally();
        }
        EXPECT_EQ(Hex(c.result), Hex(result));
        EXPECT_EQ(c.commands, holder->Commands()) << "exit commands the holder received";
        EXPECT_EQ(c.replaced ? "newer utility\\arraymon.exe" : MediaText("utility\\arraymon.exe"),
                  ReadText(InstallFolder() + "\\arraymon.exe"))
            << (c.replaced ? "the executable was not replaced"
                           : "the held executable cannot have changed");
        // Everything else is in place.
        EXPECT_EQ("newer utility\\arraymon.chm", ReadText(InstallFolder() + "\\arraymon.chm"));
        EXPECT_EQ("newer utility\\win2000-xp\\ctlBridge.dll",
                  ReadText(InstallFolder() + "\\ctlBridge.dll"));
        EXPECT_EQ("", ListMissing(InstalledShortcuts(0, TOOL_TITLE)));
        EXPECT_EQ("", DescribeImbalance(tally));
    }
}

// A tool busy with its disks handles no message for a while, and the
// system then counts its window as hung: it still gets the command's 10
// seconds. One that handles the command in them is closed and the call
// goes on; one that does not makes the call give up with nothing touched.
struct BusyToolCase {
    const char* what;
    DWORD busyMs; // from the moment the test makes it busy
    bool closes;
};

const BusyToolCase BUSY_TOOL_CASES[] = {
    {"busy past the hung threshold, then handles the command", 8000, true},
    {"busy past the command's 10 seconds", 19000, false},
};

TEST_F(ToolProcessInstallTest, ABusyToolIsWaitedForAndRefusedOnlyAfterItsTime)
{
    for (int uninstall = 0; uninstall < 2; ++uninstall) {
        for (size_t i = 0; i < sizeof BUSY_TOOL_CASES / sizeof BUSY_TOOL_CASES[0]; ++i) {
            const BusyToolCase& c = BUSY_TOOL_CASES[i];
            SCOPED_TRACE(std::string(uninstall ? "uninstall, " : "install, ") + c.what);
            ASSERT_EQ(0, module_->Uninstall(0, TOOL_TITLE));
            InstallThenRenewMedia();
            FakeToolProcess tool(TOOL_TITLE, FakeToolOptions());
            ASSERT_TRUE(tool.Ready());
            ASSERT_TRUE(MakeToolBusyUntilHung(TOOL_TITLE, c.busyMs))
                << "the system never counted the busy tool's window as hung";
            SetLastError(0xdeadbeef);
            DWORD start = GetTickCount();
            LONG result = uninstall ? module_->Uninstall(0, TOOL_TITLE)
                                    : module_->Install(0, TOOL_TITLE);
            DWORD elapsed = GetTickCount() - start;
            EXPECT_EQ(c.closes ? 0 : -1, result);
            EXPECT_EQ(c.closes, tool.WaitForExit(0)) << "the tool had exited on return";
            if (!c.closes) {
                EXPECT_GE(elapsed, 9500u) << "the call gave up before the command's 10 seconds";
            }
            if (uninstall && c.closes) {
                EXPECT_FALSE(PathExists(InstallFolder())) << InstallFolder() << " was left";
                continue;
            }
            // Installed: the newer media's files, or, untouched, the older ones.
            std::vector<std::string> files = MediaFilesOf(0);
            for (size_t f = 0; f < files.size(); ++f) {
                std::string installed =
                    InstallFolder() + "\\" + files[f].substr(files[f].rfind('\\') + 1);
                EXPECT_EQ(c.closes ? "newer " + files[f] : MediaText(files[f]),
                          ReadText(installed))
                    << installed;
            }
            EXPECT_EQ("", ListMissingInstalled(0, TOOL_TITLE));
        }
    }
}

TEST_F(ToolProcessInstallTest, UninstallRemovesTheWholeFolderOnceTheToolHasExited)
{
    std::unique_ptr<FakeToolProcess> tool =
        StartHolder(TOOL_EXITS, InstallFolder() + "\\arraymon.exe");
    ASSERT_TRUE(tool->Ready());
    EXPECT_EQ(0, module_->Uninstall(0, TOOL_TITLE));
    EXPECT_FALSE(PathExists(InstallFolder())) << InstallFolder() << " was left behind";
}

} // namespace
