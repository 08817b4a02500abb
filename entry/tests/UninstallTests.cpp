// The uninstall operation through the shipped DLL, in the real special
// folders of the Wine prefix: each case installs with the real install
// operation first, then uninstalls and checks what is left on disk. Every
// case leaves the machine as it found it.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "testkit/ImportPatch.h"
#include "testkit/LoadedModule.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"

namespace {

const char* const TOOL_FILES[] = {"arraymon.exe", "arraymon.chm", "ctlBridge.dll"};
// Every shortcut name a case may leave in a Startup folder.
const char* const STARTUP_NAMES[] = {"QUENLO ARRAYMON", "Disk Monitor", "quenlo arraymon",
                                     "Bystander Tool"};

bool ExpectWin98()
{
    const char* value = getenv("ARRAYMON_EXPECT_WIN98");
    return value != 0 && strcmp(value, "1") == 0;
}

struct FamilyFolders {
    std::string programs;
    std::string startup;
};

FamilyFolders FoldersOf(LONG selector)
{
    FamilyFolders folders;
    folders.programs = ShellFolder(selector == 1 ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS);
    folders.startup = ShellFolder(selector == 1 ? CSIDL_STARTUP : CSIDL_COMMON_STARTUP);
    return folders;
}

std::string InstallFolder()
{
    return ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo\\RAID";
}

std::string MenuFolder(LONG selector)
{
    return FoldersOf(selector).programs + "\\Quenlo\\RAID";
}

std::string StartupShortcut(LONG selector, const std::string& name)
{
    return FoldersOf(selector).startup + "\\" + name + ".lnk";
}

// What an install with selector and name leaves, each path with whether it
// exists.
std::string DescribeInstalled(LONG selector, const std::string& name)
{
    std::string text;
    std::vector<std::string> paths;
    for (size_t i = 0; i < 3; ++i)
        paths.push_back(InstallFolder() + "\\" + TOOL_FILES[i]);
    paths.push_back(MenuFolder(selector) + "\\" + name + ".lnk");
    paths.push_back(MenuFolder(selector) + "\\Quenlo Arraymon Help.lnk");
    paths.push_back(StartupShortcut(selector, name));
    for (size_t i = 0; i < paths.size(); ++i)
        text += (PathExists(paths[i]) ? "present " : "missing ") + paths[i] + "\n";
    return text;
}

std::string AllPresent(LONG selector, const std::string& name)
{
    std::string text = DescribeInstalled(selector, name);
    return text.find("missing ") == std::string::npos ? "" : text;
}

// Removes what any case may have left: the Quenlo folders, the Startup
// shortcuts and the bystanders, for both families.
void CleanMachine()
{
    RemoveTree(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo");
    for (LONG selector = 0; selector < 2; ++selector) {
        FamilyFolders folders = FoldersOf(selector);
        RemoveTree(folders.programs + "\\Quenlo");
        RemoveTree(folders.programs + "\\Bystander");
        for (size_t i = 0; i < sizeof STARTUP_NAMES / sizeof STARTUP_NAMES[0]; ++i)
            RemoveTree(folders.startup + "\\" + STARTUP_NAMES[i] + ".lnk");
        RemoveTree(folders.startup + "\\..\\Bystander Tool.lnk");
    }
}

class UninstallTest : public ::testing::Test {
protected:
    UninstallTest() : media_("uninstall"), module_(media_.Path()) {}
    void SetUp() override
    {
        ASSERT_TRUE(module_.Loaded());
        ASSERT_TRUE(MakeSampleMedia(media_.Path()));
        bool win9x = (GetVersion() & 0x80000000u) != 0;
        ASSERT_EQ(ExpectWin98(), win9x) << "the Windows family that Wine reports";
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
        ASSERT_EQ(0, module_.Install(selector, name)) << "install " << selector << " " << name;
        ASSERT_EQ("", AllPresent(selector, name)) << "after install";
    }

    ScratchFolder media_;
    LoadedModule module_;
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
        FamilyFolders folders = FoldersOf(c.selector);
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

        EXPECT_EQ(0, module_.Uninstall(c.selector, c.name)) << what;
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
        FamilyFolders other = FoldersOf(1 - c.selector);
        EXPECT_TRUE(IsFolder(other.startup)) << what;
        EXPECT_TRUE(IsFolder(other.programs)) << what;
        CleanMachine();
    }
}

TEST_F(UninstallTest, AnotherFolderInTheMakersMenuFolderKeepsIt)
{
    const LONG selector = ExpectWin98() ? 1 : 0;
    Install(selector, "QUENLO ARRAYMON");
    std::string quenlo = FoldersOf(selector).programs + "\\Quenlo";
    ASSERT_TRUE(MakeFolders(quenlo + "\\Other"));
    ASSERT_TRUE(WriteTextFile(quenlo + "\\Other\\Other Tool.lnk", "other"));
    EXPECT_EQ(0, module_.Uninstall(selector, "QUENLO ARRAYMON"));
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
        EXPECT_EQ(0, module_.Uninstall(selectors[i], "QUENLO ARRAYMON")) << selectors[i];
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
            EXPECT_EQ(0, module_.Uninstall(selectors[i], "QUENLO ARRAYMON"))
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
    const LONG selector = ExpectWin98() ? 1 : 0;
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
    EXPECT_EQ(0, module_.Uninstall(selector, "Disk Monitor"));
    EXPECT_FALSE(PathExists(folder)) << "left: " << ListFolder(folder).size() << " entries";
    EXPECT_TRUE(IsFolder(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo"));
}

// Install names the Startup shortcut after any display name that can stand
// as a file name; uninstall must not make another file of one that cannot.
TEST_F(UninstallTest, ADisplayNameThatIsNoFileNameDeletesNoOtherShortcut)
{
    const LONG selector = ExpectWin98() ? 1 : 0;
    std::string startup = FoldersOf(selector).startup;
    // "..\Bystander Tool" would name a file beside the Startup folder,
    // "x\..\Bystander Tool" another shortcut inside it.
    std::string beside = startup + "\\..\\Bystander Tool.lnk";
    ASSERT_TRUE(WriteTextFile(beside, "beside"));
    ASSERT_TRUE(WriteTextFile(startup + "\\Bystander Tool.lnk", "inside"));
    const char* names[] = {"..\\Bystander Tool", "x\\..\\Bystander Tool", "x/../Bystander Tool"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        EXPECT_EQ(0, module_.Uninstall(selector, names[i])) << names[i];
    EXPECT_EQ("beside", ReadText(beside));
    EXPECT_EQ("inside", ReadText(startup + "\\Bystander Tool.lnk"));
    RemoveTree(beside);
}

TEST_F(UninstallTest, AToolThatNeverClosesAtTheFirstStepStopsEverything)
{
    const LONG selector = ExpectWin98() ? 1 : 0;
    Install(selector, "Disk Monitor");
    long commands = 0;
    LONG result = 0;
    {
        ToolWindowThread tool("Disk Monitor", NEVER_CLOSE);
        ASSERT_TRUE(tool.Ready());
        result = module_.Uninstall(selector, "Disk Monitor");
        commands = tool.Commands();
    }
    EXPECT_EQ(-1, result);
    EXPECT_EQ(1001, commands) << "exit commands sent";
    EXPECT_EQ("", AllPresent(selector, "Disk Monitor")) << "nothing removed";
}

// The tool's window shows up only after the first closing step: the second
// one counts its own 1001 commands and the install folder stays.
ImportPatch* g_findWindowPatch;
long g_findWindowCalls;

HWND WINAPI FindWindowLate(const char* className, const char* title)
{
    if (++g_findWindowCalls == 1)
        return 0;
    return g_findWindowPatch->OriginalAs<HWND(WINAPI*)(const char*, const char*)>()(className,
                                                                                   title);
}

TEST_F(UninstallTest, AToolThatNeverClosesAtTheSecondStepKeepsTheInstallFolder)
{
    const LONG selector = ExpectWin98() ? 1 : 0;
    Install(selector, "Disk Monitor");
    long commands = 0;
    LONG result = 0;
    {
        ToolWindowThread tool("Disk Monitor", NEVER_CLOSE);
        ASSERT_TRUE(tool.Ready());
        ImportPatch late(module_.Handle(), "user32.dll", "FindWindowA",
                         reinterpret_cast<void*>(FindWindowLate));
        ASSERT_TRUE(late.Active());
        g_findWindowPatch = &late;
        g_findWindowCalls = 0;
        result = module_.Uninstall(selector, "Disk Monitor");
        commands = tool.Commands();
    }
    EXPECT_EQ(-1, result);
    EXPECT_EQ(1001, commands) << "exit commands sent at the second step, counted afresh";
    EXPECT_FALSE(PathExists(MenuFolder(selector))) << "the shortcut clean-up is done";
    EXPECT_FALSE(PathExists(StartupShortcut(selector, "Disk Monitor")));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(IsFile(InstallFolder() + "\\" + TOOL_FILES[i])) << "install folder untouched";
}

// Special folders that the shell cannot report, or reports too long for
// their literals.
int g_failingFolder;                 // the id that the shell cannot report, or 0
std::vector<std::pair<int, std::string> > g_fakeFolders; // ids answered with these paths
ImportPatch* g_folderPatch;

BOOL WINAPI PatchedSpecialFolder(HWND owner, char* path, int id, BOOL create)
{
    if (id == g_failingFolder)
        return FALSE;
    for (size_t i = 0; i < g_fakeFolders.size(); ++i) {
        if (g_fakeFolders[i].first == id) {
            strcpy(path, g_fakeFolders[i].second.c_str());
            return TRUE;
        }
    }
    return g_folderPatch->OriginalAs<BOOL(WINAPI*)(HWND, char*, int, BOOL)>()(owner, path, id,
                                                                             create);
}

UINT WINAPI WindowsFolderInCapitals(char* buffer, UINT size)
{
    const char folder[] = "C:\\WINDOWS";
    if (size < sizeof folder)
        return sizeof folder;
    strcpy(buffer, folder);
    return sizeof folder - 1;
}

class PatchedFolders {
public:
    explicit PatchedFolders(HMODULE module)
        : folder_(module, "shell32.dll", "SHGetSpecialFolderPathA",
                  reinterpret_cast<void*>(PatchedSpecialFolder)),
          windows_(module, "kernel32.dll", "GetWindowsDirectoryA",
                   reinterpret_cast<void*>(WindowsFolderInCapitals))
    {
        g_folderPatch = &folder_;
    }
    ~PatchedFolders()
    {
        g_failingFolder = 0;
        g_fakeFolders.clear();
    }
    bool Active() const { return folder_.Active() && windows_.Active(); }

private:
    ImportPatch folder_;
    ImportPatch windows_;
};

struct UnresolvedCase {
    int failing;
    bool menuGone;
    bool startupGone;
};

const UnresolvedCase UNRESOLVED_CASES[] = {
    {CSIDL_PROGRAM_FILES, true, true},
    {CSIDL_COMMON_PROGRAMS, false, true},
    {CSIDL_COMMON_STARTUP, true, false},
    {CSIDL_PROGRAMS, false, true},
    {CSIDL_STARTUP, true, false},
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
        LONG selector = c.failing == CSIDL_PROGRAMS || c.failing == CSIDL_STARTUP ? 1 : 0;
        std::string programFiles = c.failing == CSIDL_PROGRAM_FILES ? fallback : shellFolder;
        Install(selector, "Disk Monitor");
        if (programFiles != shellFolder) {
            ASSERT_TRUE(MakeFolders(programFiles + "\\Quenlo\\RAID") &&
                        WriteTextFile(programFiles + "\\Quenlo\\RAID\\arraymon.exe", "tool"));
        }
        LONG result;
        {
            PatchedFolders patched(module_.Handle());
            ASSERT_TRUE(patched.Active());
            g_failingFolder = c.failing;
            result = module_.Uninstall(selector, "Disk Monitor");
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
        PatchedFolders patched(module_.Handle());
        ASSERT_TRUE(patched.Active());
        g_fakeFolders.push_back(std::make_pair(CSIDL_COMMON_PROGRAMS, programs));
        g_fakeFolders.push_back(std::make_pair(CSIDL_COMMON_STARTUP, startup));
        g_fakeFolders.push_back(std::make_pair(CSIDL_PROGRAM_FILES, files));
        result = module_.Uninstall(0, "QUENLO ARRAYMON");
    }
    EXPECT_EQ(0, result);
    EXPECT_TRUE(IsFolder(menuDecoy));
    EXPECT_TRUE(IsFolder(installDecoy));
    EXPECT_EQ("decoy", ReadText(startupDecoy));
    EXPECT_EQ("", AllPresent(0, "QUENLO ARRAYMON")) << "the real folders were not asked for";
}

} // namespace
