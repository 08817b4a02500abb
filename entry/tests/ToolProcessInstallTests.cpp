// Install and uninstall against a tool whose process outlives its window
// while it holds the installed executable open.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>
#include <string>

#include "fstool/ResultCodes.h"
#include "testkit/LoadedModule.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"

namespace {

const char TOOL_TITLE[] = "QUENLO ARRAYMON";

class ToolProcessInstallTest : public ::testing::Test {
protected:
    ToolProcessInstallTest() : media_("tool-process-media"), module_(media_.Path()) {}

    void SetUp() override
    {
        ASSERT_TRUE(module_.Loaded());
        ASSERT_TRUE(MakeSampleMedia(media_.Path()));
        installFolder_ = ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo\\RAID";
        ASSERT_EQ(0, module_.Install(0, TOOL_TITLE));
        // The media now carry a newer executable than the installed one.
        ASSERT_TRUE(WriteTextFile(media_ / "utility\\arraymon.exe", "newer executable"));
    }

    void TearDown() override
    {
        module_.Uninstall(0, TOOL_TITLE);
        RemoveTree(installFolder_);
    }

    std::unique_ptr<FakeToolProcess> StartToolHoldingExecutable(DWORD lingerMs)
    {
        FakeToolOptions options;
        options.lingerMs = lingerMs;
        options.holdPath = installFolder_ + "\\arraymon.exe";
        return std::unique_ptr<FakeToolProcess>(new FakeToolProcess(TOOL_TITLE, options));
    }

    ScratchFolder media_;
    LoadedModule module_;
    std::string installFolder_;
};

TEST_F(ToolProcessInstallTest, InstallReplacesTheExecutableOnceTheToolHasExited)
{
    std::unique_ptr<FakeToolProcess> tool = StartToolHoldingExecutable(1000);
    ASSERT_TRUE(tool->Ready());
    EXPECT_EQ(0, module_.Install(0, TOOL_TITLE));
    EXPECT_EQ(1, tool->Commands());
    EXPECT_EQ("newer executable", ReadText(installFolder_ + "\\arraymon.exe"));
}

TEST_F(ToolProcessInstallTest, UninstallRemovesTheWholeFolderOnceTheToolHasExited)
{
    std::unique_ptr<FakeToolProcess> tool = StartToolHoldingExecutable(1000);
    ASSERT_TRUE(tool->Ready());
    EXPECT_EQ(0, module_.Uninstall(0, TOOL_TITLE));
    EXPECT_FALSE(PathExists(installFolder_)) << installFolder_ << " was left behind";
}

TEST_F(ToolProcessInstallTest, InstallReportsTheCopyThatAToolStillRunningBlocked)
{
    std::unique_ptr<FakeToolProcess> tool = StartToolHoldingExecutable(30000);
    ASSERT_TRUE(tool->Ready());
    EXPECT_EQ(static_cast<LONG>(RC_COPY_FILE_FAILED), module_.Install(0, TOOL_TITLE));
    EXPECT_EQ(MediaText("utility\\arraymon.exe"), ReadText(installFolder_ + "\\arraymon.exe"))
        << "the held executable cannot have changed";
    // Everything else is in place.
    EXPECT_EQ(MediaText("utility\\arraymon.chm"), ReadText(installFolder_ + "\\arraymon.chm"));
    EXPECT_TRUE(IsFile(ShellFolder(CSIDL_COMMON_STARTUP) + "\\QUENLO ARRAYMON.lnk"));
}

} // namespace
