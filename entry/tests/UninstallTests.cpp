// The uninstall operation through the shipped DLL, in the real special
// folders of the Wine prefix: each case installs with the real install
// operation first, then uninstalls and checks what is left on disk. Every
// case leaves the machine as it found it. The table of a tool that never
// closes holds install's closing step too, beside uninstall's two.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/FolderFakes.h"
#include "testkit/ImportPatch.h"
#include "testkit/InstalledState.h"
#include "testkit/LoadedModule.h"
#include "testkit/MediaFixture.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"
#include "testkit/Windows98.h"

namespace {

// Every shortcut name besides the shipped one a case may leave in a
// Startup folder.
const std::vector<std::string> STARTUP_NAMES = {"Disk Monitor", "quenlo arraymon",
                                                "Bystander Tool"};

// Removes what any case may have left: the installed state and the
// bystanders, for both families.
void CleanMachine()
{
    RemoveInstalledState(STARTUP_NAMES);
    for (LONG selector = 0; selector < 2; ++selector) {
        FamilyPaths folders = FoldersOf(selector);
        RemoveTree(folders.programs + "\\Bystander");
        RemoveTree(folders.startup + "\\..\\Bystander Tool.lnk");
    }
}

class UninstallTest : public MediaTest {
protected:
    UninstallTest() : MediaTest("uninstall", true, STARTUP_NAMES) {}
    void SetUp() override
    {
        MediaTest::SetUp();
        const int ids[] = {CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_PROGRAMS,
                           CSIDL_COMMON_STARTUP, CSIDL_PROGRAM_FILES};
        for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i)
            ASSERT_NE("", ShellFolder(ids[i])) << "special folder " << ids[i];
        CleanMachine();
    }
    void TearDown() override { CleanMachine(); }

    // Installs and checks that everything is in place.
    void Install(LONG selector, const char* name)
    {
        ASSERT_EQ(0, module_->Install(selector, name)) << "install " << selector << " " << name;
        ASSERT_EQ("", ListMissingInstalled(selector, name)) << "after install";
    }
};

struct RoundTripCase {
    LONG selector;
    const char* name;
    bool fixedNameLeftBehind; // a shortcut of the fixed name from an earlier install
};

const RoundTripCase ROUND_TRIP_CASES[] = {
    {0, "QUENLO ARRAYMON", false},
    {1, "QUENLO ARRAYMON", false},
    {0, "quenlo arraymon", false},
    {0, "Disk Monitor", false},
    {1, "Disk Monitor", false},
    {0, "Disk Monitor", true},
    {1, "Disk Monitor", true},
};

TEST_F(UninstallTest, RemovesWhatInstallPlacedAndNothingElse)
{
    for (size_t i = 0; i < sizeof ROUND_TRIP_CASES / sizeof ROUND_TRIP_CASES[0]; ++i) {
        const RoundTripCase& c = ROUND_TRIP_CASES[i];
        std::string what = std::string("selector ") + (c.selector == 0 ? "0, " : "1, ") + c.name;
        Install(c.selector, c.name);
        FamilyPaths folders = FoldersOf(c.selector);
        std::string fixed = folders.startup + "\\QUENLO ARRAYMON.lnk";
        if (c.fixedNameLeftBehind) {
            ASSERT_TRUE(WriteTextFile(fixed, "an earlier install's shortcut"));
        }
        // Bystanders in the same folders.
        std::string bystander = folders.startup + "\\Bystander Tool.lnk";
        std::string bystanderMenu = folders.programs + "\\Bystander\\Bystander Tool.lnk";
        ASSERT_TRUE(WriteTextFile(bystander, "bystander"));
        ASSERT_TRUE(MakeFolders(folders.programs + "\\Bystander"));
        ASSERT_TRUE(WriteTextFile(bystanderMenu, "bystander"));

        EXPECT_EQ(0, module_->Uninstall(c.selector, c.name)) << what;
        EXPECT_FALSE(PathExists(MenuFolder(c.selector))) << what << ": the program-menu folder";
        EXPECT_FALSE(PathExists(folders.programs + "\\Quenlo")) << what << ": its empty Quenlo";
        EXPECT_FALSE(PathExists(StartupShortcut(c.selector, c.name)))
            << what << ": the Startup shortcut that install wrote";
        EXPECT_FALSE(PathExists(fixed)) << what << ": the shortcut of the fixed name";
        EXPECT_FALSE(PathExists(InstallFolder())) << what << ": the install folder";
        EXPECT_TRUE(IsFolder(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo"))
            << what << ": Quenlo below Program Files stays";
        EXPECT_TRUE(ListFolder(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo").empty()) << what;
        EXPECT_EQ("bystander", ReadText(bystander)) << what;
        EXPECT_EQ("bystander", ReadText(bystanderMenu)) << what;
        EXPECT_TRUE(IsFolder(folders.startup)) << what;
        // The other family's folders were never touched.
        FamilyPaths other = FoldersOf(1 - c.selector);
        EXPECT_TRUE(IsFolder(other.startup)) << what;
        EXPECT_TRUE(IsFolder(other.programs)) << what;
        CleanMachine();
    }
}

TEST_F(UninstallTest, AnotherFolderInTheMakersMenuFolderKeepsIt)
{
    const LONG selector = RunsAsWindows98() ? 1 : 0;
    Install(selector, "QUENLO ARRAYMON");
    std::string quenlo = FoldersOf(selector).programs + "\\Quenlo";
    ASSERT_TRUE(MakeFolders(quenlo + "\\Other"));
    ASSERT_TRUE(WriteTextFile(quenlo + "\\Other\\Other Tool.lnk", "other"));
    EXPECT_EQ(0, module_->Uninstall(selector, "QUENLO ARRAYMON"));
    EXPECT_FALSE(PathExists(MenuFolder(selector)));
    EXPECT_EQ("other", ReadText(quenlo + "\\Other\\Other Tool.lnk"));
    EXPECT_EQ(1u, ListFolder(quenlo).size()) << "only Other is left in Quenlo";
    EXPECT_FALSE(PathExists(StartupShortcut(selector, "QUENLO ARRAYMON")));
    EXPECT_FALSE(PathExists(InstallFolder()));
}

TEST_F(UninstallTest, AnyOtherSelectorRemovesOnlyTheInstallFolder)
{
    const LONG selectors[] = {7, 2, -1};
    for (size_t i = 0; i < sizeof selectors / sizeof selectors[0]; ++i) {
        Install(0, "QUENLO ARRAYMON");
        Install(1, "QUENLO ARRAYMON");
        EXPECT_EQ(0, module_->Uninstall(selectors[i], "QUENLO ARRAYMON")) << selectors[i];
        EXPECT_FALSE(PathExists(InstallFolder())) << "selector " << selectors[i];
        for (LONG family = 0; family < 2; ++family) {
            EXPECT_TRUE(IsFolder(MenuFolder(family)))
                << "selector " << selectors[i] << ": the menu of family " << family;
            EXPECT_EQ(2u, ListFolder(MenuFolder(family)).size()) << "selector " << selectors[i];
            EXPECT_TRUE(IsFile(StartupShortcut(family, "QUENLO ARRAYMON")))
                << "selector " << selectors[i] << ": the Startup shortcut of family " << family;
        }
        CleanMachine();
    }
}

TEST_F(UninstallTest, NothingInstalledTwiceGivesZeroAndCreatesNothing)
{
    const LONG selectors[] = {0, 1, 7};
    for (size_t i = 0; i < sizeof selectors / sizeof selectors[0]; ++i) {
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(0, module_->Uninstall(selectors[i], "QUENLO ARRAYMON"))
                << "selector " << selectors[i] << ", uninstall " << round + 1;
        }
        EXPECT_FALSE(PathExists(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo"));
        for (LONG family = 0; family < 2; ++family)
            EXPECT_FALSE(PathExists(FoldersOf(family).programs + "\\Quenlo"));
    }
    // The source folder is still the module's: an install still reads the
    // media.
    Install(0, "QUENLO ARRAYMON");
    EXPECT_EQ(MediaText("utility\\arraymon.exe"), ReadText(InstallFolder() + "\\arraymon.exe"));
}

TEST_F(UninstallTest, ReadOnlyFilesInTheInstallFolderAreRemoved)
{
    const LONG selector = RunsAsWindows98() ? 1 : 0;
    Install(selector, "Disk Monitor");
    std::string folder = InstallFolder();
    ASSERT_TRUE(MakeFolders(folder + "\\logs\\old"));
    ASSERT_TRUE(WriteTextFile(folder + "\\logs\\old\\a.log", "log"));
    ASSERT_TRUE(WriteTextFile(folder + "\\settings.ini", "settings"));
    const char* readOnly[] = {"arraymon.exe", "arraymon.chm", "ctlBridge.dll", "settings.ini",
                              "logs\\old\\a.log"};
    for (size_t i = 0; i < sizeof readOnly / sizeof readOnly[0]; ++i) {
        std::string path = folder + "\\" + readOnly[i];
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) << path;
        ASSERT_NE(0u, ReadAttributes(path) & FILE_ATTRIBUTE_READONLY) << path;
    }
    EXPECT_EQ(0, module_->Uninstall(selector, "Disk Monitor"));
    EXPECT_FALSE(PathExists(folder)) << "left: " << ListFolder(folder).size() << " entries";
    EXPECT_TRUE(IsFolder(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo"));
}

// Install names the Startup shortcut after any display name that can stand
// as a file name; uninstall must not make another file of one that cannot.
TEST_F(UninstallTest, ADisplayNameThatIsNoFileNameDeletesNoOtherShortcut)
{
    const LONG selector = RunsAsWindows98() ? 1 : 0;
    std::string startup = FoldersOf(selector).startup;
    // "..\Bystander Tool" would name a file beside the Startup folder,
    // "x\..\Bystander Tool" another shortcut inside it.
    std::string beside = startup + "\\..\\Bystander Tool.lnk";
    ASSERT_TRUE(WriteTextFile(beside, "beside"));
    ASSERT_TRUE(WriteTextFile(startup + "\\Bystander Tool.lnk", "inside"));
    const char* names[] = {"..\\Bystander Tool", "x\\..\\Bystander Tool", "x/../Bystander Tool"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        EXPECT_EQ(0, module_->Uninstall(selector, names[i])) << names[i];
    EXPECT_EQ("beside", ReadText(beside));
    EXPECT_EQ("inside", ReadText(startup + "\\Bystander Tool.lnk"));
    RemoveTree(beside);
}

// A tool that never closes, at the closing step a case names, through
// either export: the export gives up there with -1 after 1001 commands and
// does nothing that follows. Install closes the tool once, before its
// copies; uninstall closes it before the shortcut clean-up and again before
// the install folder. A window that shows up only after the first step
// makes the second count its own 1001 commands, and the install folder
// stays.
ImportPatch* g_findWindowPatch;
long g_findWindowCalls;

HWND WINAPI FindWindowLate(const char* className, const char* title)
{
    if (++g_findWindowCalls == 1)
        return 0;
    return g_findWindowPatch->OriginalAs<HWND(WINAPI*)(const char*, const char*)>()(className,
                                                                                   title);
}

enum Export { INSTALL, UNINSTALL };

// What is in place after the export gave up.
enum Left {
    NOTHING_INSTALLED, // nothing copied and no shortcut written
    ALL_INSTALLED,     // nothing removed
    FILES_ONLY,        // the shortcuts removed, the install folder untouched
};

struct NeverClosesCase {
    const char* name;
    Export operation;
    bool late; // the first closing step finds no window
    Left left;
};

const NeverClosesCase NEVER_CLOSES_CASES[] = {
    {"install, at its closing step", INSTALL, false, NOTHING_INSTALLED},
    {"uninstall, at the first closing step", UNINSTALL, false, ALL_INSTALLED},
    {"uninstall, at the second closing step", UNINSTALL, true, FILES_ONLY},
};

// Both exports, on the uninstall cases' machine.
class NeverClosingToolTest : public UninstallTest {};

TEST_F(NeverClosingToolTest, StopsWhatFollowsItsClosingStep)
{
    const LONG selector = RunsAsWindows98() ? 1 : 0;
    for (size_t i = 0; i < sizeof NEVER_CLOSES_CASES / sizeof NEVER_CLOSES_CASES[0]; ++i) {
        const NeverClosesCase& c = NEVER_CLOSES_CASES[i];
        SCOPED_TRACE(c.name);
        CleanMachine();
        if (c.operation == UNINSTALL)
            Install(selector, "Disk Monitor");
        long commands = 0;
        LONG result = 0;
        {
            ToolWindowThread tool("Disk Monitor", NEVER_CLOSE);
            ASSERT_TRUE(tool.Ready());
            std::unique_ptr<ImportPatch> late;
            if (c.late) {
                late.reset(new ImportPatch(module_->Handle(), "user32.dll", "FindWindowA",
                                           reinterpret_cast<void*>(FindWindowLate)));
                ASSERT_TRUE(late->Active());
                g_findWindowPatch = late.get();
                g_findWindowCalls = 0;
            }
            result = c.operation == INSTALL ? module_->Install(selector, "Disk Monitor")
                                            : module_->Uninstall(selector, "Disk Monitor");
            commands = tool.Commands();
        }
        EXPECT_EQ(-1, result);
        EXPECT_EQ(1001, commands) << "exit commands sent, counted afresh at the closing step";
        if (c.left == NOTHING_INSTALLED) {
            EXPECT_FALSE(PathExists(InstallFolder())) << "the install folder was created";
            EXPECT_EQ("", ListInstalledItems(STARTUP_NAMES)) << "what was installed";
        } else if (c.left == ALL_INSTALLED) {
            EXPECT_EQ("", ListMissingInstalled(selector, "Disk Monitor")) << "nothing removed";
        } else {
            EXPECT_FALSE(PathExists(MenuFolder(selector))) << "the shortcut clean-up is done";
            EXPECT_FALSE(PathExists(StartupShortcut(selector, "Disk Monitor")));
            EXPECT_EQ("", ListMissing(InstalledFiles())) << "install folder untouched";
        }
    }
}

// Special folders that the shell cannot report, or reports too long for
// their literals; the Windows folder is C:\WINDOWS.
class PatchedFolders {
public:
    explicit PatchedFolders(HMODULE module) : shell(module), windows("C:\\WINDOWS", module)
    {
        shell.passThrough = true;
    }
    bool Active() const { return shell.Active() && windows.Active(); }
    ShellFake shell;
    WindowsFolderFake windows;
};

struct UnresolvedCase {
    const char* name;
    int failing;
    bool menuGone;
    bool startupGone;
};

const UnresolvedCase UNRESOLVED_CASES[] = {
    {"no Program Files", CSIDL_PROGRAM_FILES, true, true},
    {"no all-users Programs", CSIDL_COMMON_PROGRAMS, false, true},
    {"no all-users Startup", CSIDL_COMMON_STARTUP, true, false},
    {"no current user's Programs", CSIDL_PROGRAMS, false, true},
    {"no current user's Startup", CSIDL_STARTUP, true, false},
};

TEST_F(UninstallTest, AFolderTheShellCannotReportSkipsItsStepsOnly)
{
    // Without the shell's Program Files the fallback is Program Files at the
    // root of the (patched) Windows folder's drive. Under WoW64 the shell's
    // is Program Files (x86): that case then finds its install folder in the
    // fallback, laid out for it.
    const std::string fallback = "C:\\Program Files";
    const std::string shellFolder = ShellFolder(CSIDL_PROGRAM_FILES);
    ASSERT_TRUE(shellFolder == fallback || shellFolder == fallback + " (x86)") << shellFolder;
    for (size_t i = 0; i < sizeof UNRESOLVED_CASES / sizeof UNRESOLVED_CASES[0]; ++i) {
        const UnresolvedCase& c = UNRESOLVED_CASES[i];
        SCOPED_TRACE(c.name);
        LONG selector = c.failing == CSIDL_PROGRAMS || c.failing == CSIDL_STARTUP ? 1 : 0;
        std::string programFiles = c.failing == CSIDL_PROGRAM_FILES ? fallback : shellFolder;
        Install(selector, "Disk Monitor");
        if (programFiles != shellFolder) {
            ASSERT_TRUE(MakeFolders(programFiles + "\\Quenlo\\RAID") &&
                        WriteTextFile(programFiles + "\\Quenlo\\RAID\\arraymon.exe", "tool"));
        }
        LONG result;
        {
            PatchedFolders patched(module_->Handle());
            ASSERT_TRUE(patched.Active());
            patched.shell.failing.insert(c.failing);
            result = module_->Uninstall(selector, "Disk Monitor");
        }
        EXPECT_EQ(0, result) << "folder " << c.failing;
        EXPECT_EQ(c.menuGone, !PathExists(MenuFolder(selector))) << "folder " << c.failing;
        EXPECT_EQ(c.startupGone, !PathExists(StartupShortcut(selector, "Disk Monitor")))
            << "folder " << c.failing;
        EXPECT_FALSE(PathExists(programFiles + "\\Quenlo\\RAID"))
            << "folder " << c.failing << ": the install folder, Program Files found or not";
        EXPECT_TRUE(IsFolder(programFiles + "\\Quenlo")) << "folder " << c.failing;
        if (programFiles != shellFolder)
            RemoveTree(programFiles + "\\Quenlo");
        CleanMachine();
    }
}

// A folder too long for its literal: the step is skipped. A path cut at
// the buffer's end would name the decoys, which must stay.
TEST_F(UninstallTest, AFolderTooLongForItsLiteralSkipsItsStep)
{
    ScratchFolder scratch("uninstall-long");
    // 248 bytes and more: the folder and "\Quenlo\RAID" do not fit 259.
    std::string programs = scratch.Path() + "\\" + Repeat('p', 250 - scratch.Path().size() - 1);
    std::string files = scratch.Path() + "\\" + Repeat('f', 250 - scratch.Path().size() - 1);
    // 240 bytes and more: the folder and "\QUENLO ARRAYMON.lnk" do not fit.
    std::string startup = scratch.Path() + "\\" + Repeat('s', 245 - scratch.Path().size() - 1);
    ASSERT_EQ(250u, programs.size());
    ASSERT_EQ(245u, startup.size());
    // What the first 259 bytes of each joined path would name.
    std::string menuDecoy = programs + "\\Quenlo\\R";
    std::string installDecoy = files + "\\Quenlo\\R";
    std::string startupDecoy = startup + "\\QUENLO ARRAYM";
    ASSERT_EQ(259u, menuDecoy.size());
    ASSERT_EQ(259u, startupDecoy.size());
    ASSERT_TRUE(MakeFolders(menuDecoy));
    ASSERT_TRUE(MakeFolders(installDecoy));
    ASSERT_TRUE(MakeFolders(startup));
    ASSERT_TRUE(WriteTextFile(startupDecoy, "decoy"));

    Install(0, "QUENLO ARRAYMON");
    LONG result;
    {
        PatchedFolders patched(module_->Handle());
        ASSERT_TRUE(patched.Active());
        patched.shell.answers[CSIDL_COMMON_PROGRAMS] = programs;
        patched.shell.answers[CSIDL_COMMON_STARTUP] = startup;
        patched.shell.answers[CSIDL_PROGRAM_FILES] = files;
        result = module_->Uninstall(0, "QUENLO ARRAYMON");
    }
    EXPECT_EQ(0, result);
    EXPECT_TRUE(IsFolder(menuDecoy));
    EXPECT_TRUE(IsFolder(installDecoy));
    EXPECT_EQ("decoy", ReadText(startupDecoy));
    EXPECT_EQ("", ListMissingInstalled(0, "QUENLO ARRAYMON")) << "the real folders were not asked for";
}

} // namespace
