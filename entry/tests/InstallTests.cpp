// InstallArraymon end to end through the shipped DLL, loaded from scratch
// media as a setup program loads it, in the prefix's real special folders:
// the files on disk and the shortcuts read back.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "entry/ArraymonSetup.h"
#include "fstool/ResultCodes.h"
#include "testkit/FolderFakes.h"
#include "testkit/Hex.h"
#include "testkit/ImportCounter.h"
#include "testkit/InstalledState.h"
#include "testkit/LoadedModule.h"
#include "testkit/MediaFixture.h"
#include "testkit/MediaFiles.h"
#include "testkit/ProgramFiles.h"
#include "testkit/Shortcuts.h"
#include "testkit/TestFiles.h"
#include "testkit/Windows98.h"

namespace {

const char DISPLAY_NAME[] = "Install Test Tool";
const char DISK_MONITOR[] = "Disk Monitor";
const char HELP_SHORTCUT[] = "Quenlo Arraymon Help";
const std::vector<std::string> DISPLAY_NAMES = {DISPLAY_NAME, DISK_MONITOR};

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The folders of one family.
struct Family {
    LONG selector;
    const char* libraryMedia; // below utility
    int programs;
    int startup;
    int otherPrograms;
    int otherStartup;
};

const Family XP_FAMILY = {0, "win2000-xp", CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP,
                          CSIDL_PROGRAMS, CSIDL_STARTUP};
const Family ME_FAMILY = {1, "win98-me", CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_PROGRAMS,
                          CSIDL_COMMON_STARTUP};

// What an install should have put in place.
struct Expectation {
    std::string installFolder;
    const Family* family;
    std::string displayName;
    bool help;     // the help file was on the media
    bool library;  // the family's library was on the media
    bool menu;     // the program-menu shortcuts can be written
    bool startup;  // the Startup shortcut can be written
};

void ExpectShortcut(const std::string& path, const std::string& target,
                    const std::string& workingFolder, const std::string& description)
{
    ShortcutFields fields;
    ASSERT_TRUE(ReadShortcut(path, &fields)) << "no readable shortcut at " << path;
    EXPECT_EQ(target, fields.target) << path;
    EXPECT_EQ(workingFolder, fields.workingFolder) << path;
    EXPECT_EQ(description, fields.description) << path;
}

// Checks the install folder against the media in mediaFolder, and the three
// shortcuts, in the family's folders and nowhere else.
void ExpectInstalled(const std::string& mediaFolder, const Expectation& e)
{
    const std::string& folder = e.installFolder;
    std::vector<std::string> files;
    std::vector<std::string> media;
    if (e.help) {
        files.push_back("arraymon.chm");
        media.push_back("utility\\arraymon.chm");
    }
    files.push_back("arraymon.exe");
    media.push_back("utility\\arraymon.exe");
    if (e.library) {
        files.push_back("ctlBridge.dll");
        media.push_back(std::string("utility\\") + e.family->libraryMedia + "\\ctlBridge.dll");
    }
    EXPECT_EQ(JoinNames(files, ", "), JoinNames(ListFolder(folder), ", ")) << "files in " << folder;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string original;
        ASSERT_TRUE(ReadWholeFile(mediaFolder + "\\" + media[i], &original)) << media[i];
        EXPECT_EQ(original, ReadText(folder + "\\" + files[i]))
            << folder << "\\" << files[i] << " is no copy of " << media[i];
    }

    std::string menu = ShellFolder(e.family->programs) + "\\Quenlo\\RAID";
    std::string tool = e.displayName + ".lnk";
    if (e.menu) {
        std::vector<std::string> expected;
        expected.push_back(tool);
        expected.push_back(std::string(HELP_SHORTCUT) + ".lnk");
        EXPECT_EQ(JoinNames(Sorted(expected), ", "), JoinNames(ListFolder(menu), ", "))
            << "shortcuts in " << menu;
        ExpectShortcut(menu + "\\" + tool, folder + "\\arraymon.exe", folder, e.displayName);
        ExpectShortcut(menu + "\\" + HELP_SHORTCUT + ".lnk", folder + "\\arraymon.chm", folder,
                       HELP_SHORTCUT);
    } else {
        EXPECT_FALSE(IsFolder(menu)) << menu << " was created";
    }
    std::string startup = ShellFolder(e.family->startup) + "\\" + tool;
    if (e.startup) {
        ExpectShortcut(startup, folder + "\\arraymon.exe", folder, e.displayName);
    } else {
        EXPECT_FALSE(PathExists(startup)) << startup << " was written";
    }

    // Nothing in the other family's folders, where they are other folders.
    std::string otherMenu = ShellFolder(e.family->otherPrograms);
    if (otherMenu != ShellFolder(e.family->programs)) {
        EXPECT_FALSE(PathExists(otherMenu + "\\Quenlo")) << "the other family's menu was written";
    }
    std::string otherStartup = ShellFolder(e.family->otherStartup);
    if (otherStartup != ShellFolder(e.family->startup)) {
        EXPECT_FALSE(PathExists(otherStartup + "\\" + tool))
            << "the other family's Startup shortcut was written";
    }
}

// No file copied and no shortcut written, for any family.
void ExpectNothingInstalled()
{
    EXPECT_EQ("", ListInstalledItems(DISPLAY_NAMES)) << "what was installed";
}

// Each case loads the DLL afresh from the media.
class InstallTest : public MediaTest {
protected:
    InstallTest() : MediaTest("install-media", false, DISPLAY_NAMES) {}

    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_FALSE(ShellFolder(CSIDL_PROGRAM_FILES).empty());
        installFolder_ = InstallFolder();
    }

    Expectation Complete(const Family& family, const std::string& displayName) const
    {
        Expectation e = {installFolder_, &family, displayName, true, true, true, true};
        return e;
    }

    std::string installFolder_;
};

struct FamilyCase {
    const char* what;
    const Family* family;
    const char* displayName;
};

const FamilyCase FAMILY_CASES[] = {
    {"2000/XP", &XP_FAMILY, DISPLAY_NAME},
    {"98/Me", &ME_FAMILY, DISPLAY_NAME},
    {"2000/XP as Disk Monitor", &XP_FAMILY, DISK_MONITOR},
    {"98/Me as Disk Monitor", &ME_FAMILY, DISK_MONITOR},
};

TEST_F(InstallTest, InstallsEachFamilyOnACleanMachine)
{
    for (size_t i = 0; i < sizeof FAMILY_CASES / sizeof FAMILY_CASES[0]; ++i) {
        const FamilyCase& c = FAMILY_CASES[i];
        SCOPED_TRACE(c.what);
        RemoveInstalledState(DISPLAY_NAMES);
        std::unique_ptr<LoadedModule> module = LoadModule();
        ASSERT_TRUE(module->Loaded());
        LONG result = module->Install(c.family->selector, c.displayName);
        EXPECT_EQ(0, result) << "got " << Hex(result);
        ExpectInstalled(media_.Path(), Complete(*c.family, c.displayName));
    }
}

// Each call of either export looks up each folder it uses once, the wide
// twin too where names are UTF-16, and its routines take that answer: a
// routine that looked its folder up again would show here.
TEST_F(InstallTest, EachCallLooksUpEachSpecialFolderOnce)
{
    struct Operation {
        const char* what;
        bool install;
    };
    const Operation operations[] = {{"install", true}, {"uninstall", false}};
    const Family* families[] = {&XP_FAMILY, &ME_FAMILY};
    for (size_t f = 0; f < sizeof families / sizeof families[0]; ++f) {
        const Family& family = *families[f];
        RemoveInstalledState(DISPLAY_NAMES);
        std::unique_ptr<LoadedModule> module = LoadModule();
        ASSERT_TRUE(module->Loaded());
        std::vector<int> expected = {CSIDL_PROGRAM_FILES, family.programs, family.startup};
        std::sort(expected.begin(), expected.end());
        for (size_t i = 0; i < sizeof operations / sizeof operations[0]; ++i) {
            const Operation& o = operations[i];
            SCOPED_TRACE(std::string(o.what) + ", selector " + std::to_string(family.selector));
            LONG result;
            std::vector<int> lookups;
            std::vector<int> wideLookups;
            {
                ImportCounter counter(module->Handle(), COUNT_LOOKUPS);
                ASSERT_TRUE(counter.Complete());
                SetLastError(0xdeadbeef);
                result = o.install ? module->Install(family.selector, DISPLAY_NAME)
                                   : module->Uninstall(family.selector, DISPLAY_NAME);
                lookups = counter.FolderLookups();
                wideLookups = counter.WideFolderLookups();
            }
            EXPECT_EQ(Hex(0), Hex(result));
            std::sort(lookups.begin(), lookups.end());
            std::sort(wideLookups.begin(), wideLookups.end());
            EXPECT_EQ(expected, lookups) << "the folder ids of SHGetSpecialFolderPathA";
            // 98/Me names its files in the ANSI code page: no wide twin.
            EXPECT_EQ(RunsAsWindows98() ? std::vector<int>() : expected, wideLookups)
                << "the folder ids of SHGetSpecialFolderPathW";
        }
        EXPECT_EQ("", ListInstalledItems(DISPLAY_NAMES)) << "left by the uninstall";
    }
}

TEST_F(InstallTest, RefusesOtherSelectorsAfterCopyingTheCommonFiles)
{
    const LONG selectors[] = {2, -1, 0x7FFFFFFF};
    for (size_t i = 0; i < sizeof selectors / sizeof selectors[0]; ++i) {
        SCOPED_TRACE("selector " + std::to_string(selectors[i]));
        RemoveInstalledState(DISPLAY_NAMES);
        std::unique_ptr<LoadedModule> module = LoadModule();
        ASSERT_TRUE(module->Loaded());
        EXPECT_EQ(-1, module->Install(selectors[i], DISPLAY_NAME));
        EXPECT_EQ("arraymon.chm, arraymon.exe", JoinNames(ListFolder(installFolder_), ", "))
            << "files in " << installFolder_;
        EXPECT_EQ(MediaText("utility\\arraymon.exe"), ReadText(installFolder_ + "\\arraymon.exe"));
        EXPECT_EQ(MediaText("utility\\arraymon.chm"), ReadText(installFolder_ + "\\arraymon.chm"));
        RemoveTree(installFolder_);
        ExpectNothingInstalled();
    }
}

// Every step runs; the result is the code of the last one that failed.
struct FailureCase {
    const char* what;
    bool help;         // the help file is on the media
    bool library;      // the family libraries are on the media
    bool menuBlocked;  // a file stands where the maker's menu folder belongs
    ResultCode expected;
};

const FailureCase FAILURE_CASES[] = {
    {"media without the family's library", true, false, false, RC_COPY_FILE_MISSING},
    {"media without the help file", false, true, false, RC_COPY_FILE_MISSING},
    {"the program-menu folder blocked", true, true, true, RC_SHORTCUT_SAVE_FAILED},
    {"no library and the program-menu folder blocked", true, false, true,
     RC_SHORTCUT_SAVE_FAILED},
};

TEST_F(InstallTest, ReportsTheLastFailingStepAfterRunningEveryStep)
{
    const Family& family = RunsAsWindows98() ? ME_FAMILY : XP_FAMILY;
    std::string maker = ShellFolder(family.programs) + "\\Quenlo";
    for (size_t i = 0; i < sizeof FAILURE_CASES / sizeof FAILURE_CASES[0]; ++i) {
        const FailureCase& c = FAILURE_CASES[i];
        SCOPED_TRACE(c.what);
        RemoveInstalledState(DISPLAY_NAMES);
        ASSERT_TRUE(RemakeMedia(c.library));
        if (!c.help) {
            ASSERT_TRUE(DeleteFileA((media_ / "utility\\arraymon.chm").c_str()));
        }
        if (c.menuBlocked) {
            ASSERT_TRUE(WriteTextFile(maker, "not a folder"));
        }
        std::unique_ptr<LoadedModule> module = LoadModule();
        ASSERT_TRUE(module->Loaded());
        LONG result = module->Install(family.selector, DISPLAY_NAME);
        EXPECT_EQ(static_cast<LONG>(c.expected), result)
            << "expected " << Hex(static_cast<LONG>(c.expected)) << ", got " << Hex(result);
        Expectation e = Complete(family, DISPLAY_NAME);
        e.help = c.help;
        e.library = c.library;
        e.menu = !c.menuBlocked;
        ExpectInstalled(media_.Path(), e);
        if (c.menuBlocked) {
            EXPECT_EQ("not a folder", ReadText(maker)) << "the blocking file was changed";
        }
    }
}

// A file where a folder of the install folder's chain belongs: the chain
// counts an existing file as present, so a file in the install folder's own
// place lets the chain pass and fails each copy; a file in the maker's
// place fails the chain. Either way the file stays as it was, and the
// shortcuts are written.
struct BlockedFolderCase {
    const char* what;
    const char* blocked; // below Program Files
    ResultCode expected;
};

const BlockedFolderCase BLOCKED_FOLDER_CASES[] = {
    {"a file named RAID in Program Files\\Quenlo", "Quenlo\\RAID", RC_COPY_FILE_FAILED},
    {"a file named Quenlo in Program Files", "Quenlo", RC_COPY_CHAIN_FAILED},
};

TEST_F(InstallTest, AFileInPlaceOfTheInstallFolderFailsTheCopiesOrTheChain)
{
    const Family& family = RunsAsWindows98() ? ME_FAMILY : XP_FAMILY;
    const std::string programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    for (size_t i = 0; i < sizeof BLOCKED_FOLDER_CASES / sizeof BLOCKED_FOLDER_CASES[0]; ++i) {
        const BlockedFolderCase& c = BLOCKED_FOLDER_CASES[i];
        SCOPED_TRACE(c.what);
        RemoveInstalledState(DISPLAY_NAMES);
        const std::string blocked = programFiles + "\\" + c.blocked;
        ASSERT_TRUE(MakeFolders(blocked.substr(0, blocked.rfind('\\'))));
        ASSERT_TRUE(WriteTextFile(blocked, "not a folder"));
        std::unique_ptr<LoadedModule> module = LoadModule();
        ASSERT_TRUE(module->Loaded());
        SetLastError(0xdeadbeef);
        LONG result = module->Install(family.selector, DISPLAY_NAME);
        EXPECT_EQ(Hex(static_cast<LONG>(c.expected)), Hex(result));
        EXPECT_EQ("not a folder", ReadText(blocked)) << "the blocking file was changed";
        if (IsFolder(programFiles + "\\Quenlo")) {
            EXPECT_EQ("RAID", JoinNames(ListFolder(programFiles + "\\Quenlo"), ", "))
                << "what Program Files\\Quenlo holds";
        }
        EXPECT_EQ("", ListMissing(InstalledShortcuts(family.selector, DISPLAY_NAME)));
        RemoveTree(blocked);
    }
    RemoveInstalledState(DISPLAY_NAMES);
}

TEST_F(InstallTest, ReplacesAReadOnlyOlderExecutable)
{
    ASSERT_TRUE(MakeFolders(installFolder_));
    std::string installed = installFolder_ + "\\arraymon.exe";
    ASSERT_TRUE(WriteTextFile(installed, "older executable"));
    ASSERT_TRUE(SetFileAttributesA(installed.c_str(), FILE_ATTRIBUTE_READONLY));
    std::unique_ptr<LoadedModule> module = LoadModule();
    ASSERT_TRUE(module->Loaded());
    LONG result = module->Install(0, DISPLAY_NAME);
    EXPECT_EQ(0, result) << "got " << Hex(result);
    ExpectInstalled(media_.Path(), Complete(XP_FAMILY, DISPLAY_NAME));
}

// A tool that ignores the exit command: see UninstallTests.cpp, with
// uninstall's closing steps.

TEST_F(InstallTest, ReadsTheMediaAgainOnEachInstallOfOneLoad)
{
    std::unique_ptr<LoadedModule> module = LoadModule();
    ASSERT_TRUE(module->Loaded());
    LONG result = module->Install(0, DISPLAY_NAME);
    ASSERT_EQ(0, result) << "got " << Hex(result);

    // Newer media, then a second install in the same load.
    std::vector<std::string> files = MediaFilesOf(0);
    for (size_t i = 0; i < files.size(); ++i)
        ASSERT_TRUE(WriteTextFile(media_ / files[i], "second " + files[i]));
    result = module->Install(0, DISPLAY_NAME);
    EXPECT_EQ(0, result) << "second install: got " << Hex(result);
    ExpectInstalled(media_.Path(), Complete(XP_FAMILY, DISPLAY_NAME));

    // A refused selector leaves nothing behind for the next install.
    EXPECT_EQ(-1, module->Install(2, DISPLAY_NAME));
    for (size_t i = 0; i < files.size(); ++i)
        ASSERT_TRUE(WriteTextFile(media_ / files[i], "third " + files[i]));
    result = module->Install(0, DISPLAY_NAME);
    EXPECT_EQ(0, result) << "install after a refused selector: got " << Hex(result);
    ExpectInstalled(media_.Path(), Complete(XP_FAMILY, DISPLAY_NAME));
}

// The Windows folder's drive decides; the second case shows that the
// module does not just happen to land in the shell's own Program Files.
// Program Files itself is there, as on any Windows drive.
struct FallbackCase {
    const char* windowsFolder;
    const char* programFiles;
    const char* installFolder;
};

const FallbackCase FALLBACK_CASES[] = {
    {"C:\\WINDOWS", "C:\\Program Files", "C:\\Program Files\\Quenlo\\RAID"},
    {"D:\\WINNT", "D:\\Program Files", "D:\\Program Files\\Quenlo\\RAID"},
};

TEST_F(InstallTest, UsesProgramFilesOnTheWindowsDriveWhenTheShellCannotReportIt)
{
    DriveDProgramFiles driveD;
    ASSERT_TRUE(driveD.HasDrive()) << "the prefix has no D: drive";
    for (size_t i = 0; i < sizeof FALLBACK_CASES / sizeof FALLBACK_CASES[0]; ++i) {
        const FallbackCase& c = FALLBACK_CASES[i];
        SCOPED_TRACE(c.windowsFolder);
        RemoveInstalledState(DISPLAY_NAMES);
        ASSERT_TRUE(MakeFolders(c.programFiles));
        std::unique_ptr<LoadedModule> module = LoadModule();
        ASSERT_TRUE(module->Loaded());
        LONG result;
        int windowsFolderCalls;
        {
            ShellFake folders(module->Handle());
            folders.passThrough = true;
            folders.failing.insert(CSIDL_PROGRAM_FILES);
            WindowsFolderFake windows(c.windowsFolder, module->Handle());
            ASSERT_TRUE(folders.Active());
            ASSERT_TRUE(windows.Active());
            result = module->Install(0, DISPLAY_NAME);
            windowsFolderCalls = windows.calls;
        }
        EXPECT_EQ(Hex(0), Hex(result));
        EXPECT_LT(0, windowsFolderCalls) << "the Windows folder was never asked for";
        Expectation e = Complete(XP_FAMILY, DISPLAY_NAME);
        e.installFolder = c.installFolder;
        ExpectInstalled(media_.Path(), e);
        if (lstrcmpiA(installFolder_.c_str(), c.installFolder) != 0) {
            EXPECT_FALSE(PathExists(installFolder_)) << "the shell's Program Files was used";
        }
    }
}

// Program Files too long for the install folder: see ResourceBalanceTests.cpp.

TEST(InstallAtDriveRootTest, FindsTheMediaBelowTheRootOfTheModulesDrive)
{
    RemoveInstalledState(DISPLAY_NAMES);
    ASSERT_TRUE(IsFolder("D:\\")) << "the prefix has no D: drive";
    ASSERT_FALSE(PathExists("D:\\utility")) << "D:\\utility is left over";
    ASSERT_TRUE(MakeSampleMedia("D:"));
    std::string installFolder = InstallFolder();
    {
        LoadedModule module("D:");
        ASSERT_TRUE(module.Loaded());
        LONG result = module.Install(0, DISPLAY_NAME);
        EXPECT_EQ(0, result) << "got " << Hex(result);
        Expectation e = {installFolder, &XP_FAMILY, DISPLAY_NAME, true, true, true, true};
        ExpectInstalled("D:", e);
    }
    RemoveTree("D:\\utility");
    DeleteFileA("D:\\ArraymonSetup.dll");
    RemoveInstalledState(DISPLAY_NAMES);
}

// The source folder at the edge of the media paths: see ResourceBalanceTests.cpp.

} // namespace
