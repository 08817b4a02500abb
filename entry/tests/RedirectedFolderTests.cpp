// Install and uninstall end to end through the shipped DLL where the
// folders are not plain drive-letter folders in the code page's letters: a
// Start Menu redirected to a network share, shell folders named in letters
// the ANSI code page lacks (whose ANSI answer is a look-alike or question
// marks), and the DLL loaded from such a folder. The shell is pointed at
// the folders through its registry keys, as folder redirection does, and
// put back afterwards. The program runs under code page 1252, where the
// Greek names have no ANSI form and the folders are reached by the short
// names Wine makes for them (as Windows does on a volume with 8.3 names),
// and under 1253, where they have. With the short-name lookup answering
// the long name again, as on a volume without short names, a folder whose
// name has no ANSI form is not used.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "entry/ArraymonSetup.h"
#include "fstool/ResultCodes.h"
#include "testkit/CodePage.h"
#include "testkit/FolderFakes.h"
#include "testkit/Hex.h"
#include "testkit/InstalledState.h"
#include "testkit/LoadedModule.h"
#include "testkit/MediaFiles.h"
#include "testkit/MediaFixture.h"
#include "testkit/ProgramFiles.h"
#include "testkit/SetupLog.h"
#include "testkit/Shortcuts.h"
#include "testkit/TestFiles.h"

namespace {

const wchar_t EXPLORER_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
const char HELP_SHORTCUT[] = "Quenlo Arraymon Help";

// Greek names: the first has a best-fit look-alike under 1252 ("Fases"),
// the second comes back as question marks.
const wchar_t LOOK_ALIKE_NAME[] = L"\x03A6\x03B1\x03C3\x03B5\x03C3";
const char LOOK_ALIKE_ANSI[] = "Fases";
const wchar_t QUESTION_MARK_NAME[] = L"\x03BE\x03BB";

// True when the program runs under a code page that holds Greek letters.
bool CodePageHoldsGreek()
{
    return ExpectedCodePage() == 1253;
}

std::string Utf8(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, 0, 0, 0, 0);
    if (n <= 0)
        return "";
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, 0, 0);
    out.resize(n - 1);
    return out;
}

// text in the ANSI code page, "" when it has no exact form there.
std::string Ansi(const std::wstring& text)
{
    char out[2 * MAX_PATH];
    BOOL usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, out, sizeof out, 0,
                            &usedDefault) == 0 ||
        usedDefault != FALSE)
        return "";
    return out;
}

// The ANSI path that names the file at text: its exact form, else the
// system's short name in the code page's letters; "" for none.
std::string AnsiOrShort(const std::wstring& text)
{
    std::string exact = Ansi(text);
    if (!exact.empty())
        return exact;
    WCHAR shortPath[MAX_PATH];
    DWORD length = GetShortPathNameW(text.c_str(), shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return "";
    return Ansi(shortPath);
}

std::wstring ShellFolderWide(int id)
{
    WCHAR folder[MAX_PATH] = L"";
    if (SHGetSpecialFolderPathW(0, folder, id, FALSE) == FALSE)
        return L"";
    return folder;
}

// A file's bytes, as short as a failure message needs them: the count and
// an FNV-1a hash.
std::string DescribeBytes(const std::string& bytes)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < bytes.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    return std::to_string(bytes.size()) + " bytes, hash " + Hex(hash);
}

// Creates each missing folder of relative below root, by wide calls.
bool MakeFoldersBelow(const std::wstring& root, const std::wstring& relative)
{
    for (size_t at = relative.find(L'\\');; at = relative.find(L'\\', at + 1)) {
        std::wstring path = root + L"\\" + relative.substr(0, at);
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
            CreateDirectoryW(path.c_str(), 0) == FALSE)
            return false;
        if (at == std::wstring::npos)
            return true;
    }
}

// Everything below root, read by wide calls (the Greek names have no ANSI
// form under 1252): each path below root, in UTF-8, with its attributes
// and, for a file, its bytes described.
void RecordBelow(const std::wstring& root, const std::wstring& relative,
                 std::map<std::string, std::string>* record)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + relative + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring below = relative + L"\\" + name;
        std::string seen = "attributes " + Hex(found.dwFileAttributes);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            (*record)[Utf8(below)] = seen + ", folder";
            RecordBelow(root, below, record);
        } else {
            std::string bytes;
            (*record)[Utf8(below)] =
                seen + ", " +
                (ReadWholeFileWide(root + below, &bytes) ? DescribeBytes(bytes) : "unreadable");
        }
    } while (FindNextFileW(search, &found) != FALSE);
    FindClose(search);
}

std::map<std::string, std::string> RecordTree(const std::wstring& root)
{
    std::map<std::string, std::string> record;
    RecordBelow(root, L"", &record);
    return record;
}

// record without the entries named in made, each of which must be in it:
// what should be left of a tree after the entries an install made.
std::map<std::string, std::string> Without(std::map<std::string, std::string> record,
                                           const std::vector<std::wstring>& made,
                                           std::string* missing)
{
    for (size_t i = 0; i < made.size(); ++i) {
        if (record.erase(Utf8(made[i])) == 0)
            *missing += Utf8(made[i]) + "\n";
    }
    return record;
}

// The entries an install makes below a family's Programs and Startup
// folders (given below one root, with a leading backslash) for the shipped
// name.
std::vector<std::wstring> InstallEntries(const std::wstring& programs, const std::wstring& startup)
{
    std::wstring menu = programs + L"\\Quenlo";
    return {menu, menu + L"\\RAID", menu + L"\\RAID\\QUENLO ARRAYMON.lnk",
            menu + L"\\RAID\\Quenlo Arraymon Help.lnk", startup + L"\\QUENLO ARRAYMON.lnk"};
}

void ExpectShortcut(const std::string& path, const std::string& file,
                    const std::string& description)
{
    std::string folder = InstallFolder();
    ShortcutFields fields;
    ASSERT_TRUE(ReadShortcut(path, &fields)) << "no readable shortcut at " << path;
    EXPECT_EQ(folder + "\\" + file, fields.target) << path;
    EXPECT_EQ(folder, fields.workingFolder) << path;
    EXPECT_EQ(description, fields.description) << path;
}

// The three shortcuts of the shipped name in the Programs and Startup
// folders given (ANSI paths), read back.
void ExpectShortcutsIn(const std::string& programs, const std::string& startup)
{
    std::string menu = programs + "\\Quenlo\\RAID\\";
    ExpectShortcut(menu + SHIPPED_DISPLAY_NAME + ".lnk", "arraymon.exe", SHIPPED_DISPLAY_NAME);
    ExpectShortcut(menu + HELP_SHORTCUT + ".lnk", "arraymon.chm", HELP_SHORTCUT);
    ExpectShortcut(startup + "\\" + SHIPPED_DISPLAY_NAME + ".lnk", "arraymon.exe",
                   SHIPPED_DISPLAY_NAME);
}

// The install folder holds the three files of the family (selector), each
// a copy of the sample media's file (not the look-alike's).
void ExpectToolFiles(LONG selector)
{
    std::string folder = InstallFolder();
    EXPECT_EQ("arraymon.chm, arraymon.exe, ctlBridge.dll", JoinNames(ListFolder(folder), ", "))
        << "files in " << folder;
    std::vector<std::string> files = MediaFilesOf(selector);
    for (size_t i = 0; i < files.size(); ++i) {
        std::string installed = folder + "\\" + files[i].substr(files[i].rfind('\\') + 1);
        EXPECT_EQ(MediaText(files[i]), ReadText(installed)) << installed;
    }
}

// A family's Programs and Startup folders and where the shell keeps them.
struct Family {
    const char* what;
    LONG selector;
    HKEY root;
    const wchar_t* programsValue;
    const wchar_t* startupValue;
    int programsId;
    int startupId;
};

const Family FAMILIES[] = {
    {"2000/XP family", 0, HKEY_LOCAL_MACHINE, L"Common Programs", L"Common StartUp",
     CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP},
    {"98/Me family", 1, HKEY_CURRENT_USER, L"Programs", L"StartUp", CSIDL_PROGRAMS,
     CSIDL_STARTUP},
};

// Points a family's Programs and Startup folders elsewhere, in both keys
// the shell reads, for the length of a scope.
class ShellFolderRedirect {
public:
    ShellFolderRedirect(const Family& family, const std::wstring& programs,
                        const std::wstring& startup)
        : family_(family), programs_(programs), startup_(startup)
    {
        const wchar_t* const keys[] = {L"User Shell Folders", L"Shell Folders"};
        const DWORD types[] = {REG_EXPAND_SZ, REG_SZ};
        for (int k = 0; k < 2; ++k) {
            std::wstring key = std::wstring(EXPLORER_KEY) + keys[k];
            values_.emplace_back(
                new RegistryValueScope(family.root, key, family.programsValue, types[k], programs));
            values_.emplace_back(
                new RegistryValueScope(family.root, key, family.startupValue, types[k], startup));
        }
    }
    // "" when the shell now answers the new folders; else what it answers.
    std::string Check() const
    {
        for (size_t i = 0; i < values_.size(); ++i) {
            if (!values_[i]->Set())
                return "a shell folder value could not be set";
        }
        std::wstring programs = ShellFolderWide(family_.programsId);
        std::wstring startup = ShellFolderWide(family_.startupId);
        if (programs == programs_ && startup == startup_)
            return "";
        return "the shell answers " + Utf8(programs) + " and " + Utf8(startup);
    }

private:
    ShellFolderRedirect(const ShellFolderRedirect&);
    ShellFolderRedirect& operator=(const ShellFolderRedirect&);
    const Family& family_;
    std::wstring programs_;
    std::wstring startup_;
    std::vector<std::unique_ptr<RegistryValueScope>> values_;
};

bool StartsWithFolder(const std::string& path, const std::string& folder)
{
    return _strnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '\\');
}

// Every path on drive C: but the scratch folders and the temporary folder,
// which the programs running beside this one change.
std::set<std::string> RecordDriveC()
{
    char temp[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, temp);
    std::string tempFolder = temp;
    if (!tempFolder.empty() && tempFolder[tempFolder.size() - 1] == '\\')
        tempFolder.erase(tempFolder.size() - 1);
    std::set<std::string> paths;
    VisitTree("C:", [&](const TreeEntry& entry) {
        if (StartsWithFolder(entry.path, "C:\\arraymon-tests") ||
            (!tempFolder.empty() && StartsWithFolder(entry.path, tempFolder)))
            return false;
        paths.insert(entry.path);
        return true;
    });
    return paths;
}

// The paths new in after but those of the install folder chain, one a line.
std::string ListNewOnDriveC(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::string installChain = ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo";
    std::string listed;
    for (std::set<std::string>::const_iterator i = after.begin(); i != after.end(); ++i) {
        if (before.count(*i) == 0 && !StartsWithFolder(*i, installChain))
            listed += *i + "\n";
    }
    return listed;
}

// A folder of its own on the prefix's share \\testhost\share, holding a
// Start Menu with entries of its own, removed at the end.
class ShareFolder {
public:
    ShareFolder()
        : path_(std::string(TEST_SHARE) + "\\redirected-" + std::to_string(GetCurrentProcessId()))
    {
        RemoveTree(path_);
        built_ = CreateDirectoryA(path_.c_str(), 0) != FALSE &&
                 BuildTree(path_, {"d Start Menu", "d Start Menu\\Programs",
                                   "d Start Menu\\Programs\\Accessories",
                                   "f Start Menu\\Programs\\Accessories\\Notepad.lnk",
                                   "d Start Menu\\Programs\\Startup",
                                   "f Start Menu\\Programs\\Startup\\Bystander.lnk"});
    }
    ~ShareFolder() { RemoveTree(path_); }
    bool Built() const { return built_; }
    const std::string& Path() const { return path_; }

private:
    ShareFolder(const ShareFolder&);
    ShareFolder& operator=(const ShareFolder&);
    std::string path_;
    bool built_;
};

class RedirectedFolderTest : public MediaTest {
protected:
    RedirectedFolderTest() : MediaTest("redirected-media"), current_("redirected-current") {}

    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_EQ(ExpectedCodePage(), GetACP()) << "the program runs under another code page";
        ASSERT_NE("", ShellFolder(CSIDL_PROGRAM_FILES));
    }

    ScratchFolder current_; // the setup program's current folder
};

TEST_F(RedirectedFolderTest, InstallsAndUninstallsAStartMenuOnANetworkShare)
{
    ASSERT_TRUE(IsFolder(TEST_SHARE)) << "the prefix maps no \\\\testhost\\share";
    for (size_t f = 0; f < sizeof FAMILIES / sizeof FAMILIES[0]; ++f) {
        const Family& family = FAMILIES[f];
        SCOPED_TRACE(family.what);
        RemoveInstalledState();
        ShareFolder share;
        ASSERT_TRUE(share.Built()) << "no Start Menu in " << share.Path();
        std::wstring root = Wide(share.Path());
        std::wstring programs = L"\\Start Menu\\Programs";
        std::wstring startup = programs + L"\\Startup";
        std::map<std::string, std::string> shareBefore = RecordTree(root);
        std::set<std::string> driveBefore = RecordDriveC();
        {
            CurrentFolderScope current(current_.Path());
            ASSERT_TRUE(current.Active());
            ShellFolderRedirect redirect(family, root + programs, root + startup);
            ASSERT_EQ("", redirect.Check());

            LONG result = module_->Install(family.selector, SHIPPED_DISPLAY_NAME);
            EXPECT_EQ(0, result) << "got " << Hex(result);
            ExpectToolFiles(family.selector);
            std::string missing;
            std::map<std::string, std::string> rest =
                Without(RecordTree(root), InstallEntries(programs, startup), &missing);
            EXPECT_EQ("", missing) << "not written in the share";
            EXPECT_EQ("", CompareRecords(shareBefore, rest)) << "else changed in the share";
            ExpectShortcutsIn(Ansi(root + programs), Ansi(root + startup));
            EXPECT_EQ("", ListTree(current_.Path())) << "made in the current folder";
            EXPECT_EQ("", ListNewOnDriveC(driveBefore, RecordDriveC())) << "new on drive C:";

            result = module_->Uninstall(family.selector, SHIPPED_DISPLAY_NAME);
            EXPECT_EQ(0, result) << "got " << Hex(result);
            EXPECT_EQ("", CompareRecords(shareBefore, RecordTree(root)))
                << "the share after uninstall";
        }
        EXPECT_EQ("", ListTree(current_.Path())) << "left in the current folder";
        EXPECT_EQ("", ListNewOnDriveC(driveBefore, RecordDriveC())) << "left on drive C:";
        EXPECT_EQ("", ListInstalledItems()) << "left installed";
    }
}

// A scratch folder that may hold Greek names, which the ANSI removal at
// the end of a scratch folder cannot reach under 1252.
class GreekScratch {
public:
    explicit GreekScratch(const std::string& name) : folder_(name), root_(Wide(folder_.Path())) {}
    ~GreekScratch() { RemoveTreeWide(root_); }
    const std::wstring& Root() const { return root_; }
    const std::string& Path() const { return folder_.Path(); }

private:
    ScratchFolder folder_;
    std::wstring root_;
};

// Programs and Startup folders of Greek names below the scratch folder,
// and the look-alike folder's own entries (BuildTree lines) made first.
struct GreekFolderCase {
    const char* what;
    std::wstring programs;
    std::wstring startup;
    std::vector<std::string> lookAlike;
};

const std::vector<GreekFolderCase>& GreekFolderCases()
{
    static const std::wstring lookAlike = std::wstring(L"\\") + LOOK_ALIKE_NAME;
    static const std::wstring questionMarks = std::wstring(L"\\") + QUESTION_MARK_NAME;
    static const std::string ansi = std::string(LOOK_ALIKE_ANSI) + "\\Programs";
    static const std::vector<GreekFolderCase> cases = {
        {"Programs with a look-alike, Startup in question marks", lookAlike + L"\\Programs",
         questionMarks + L"\\Startup", {}},
        {"Programs in question marks, Startup with a look-alike", questionMarks + L"\\Programs",
         lookAlike + L"\\Startup", {}},
        {"a look-alike folder that holds the shortcuts", lookAlike + L"\\Programs",
         lookAlike + L"\\Programs\\Startup",
         {"d " + ansi, "d " + ansi + "\\Startup", "f " + ansi + "\\Startup\\QUENLO ARRAYMON.lnk",
          "d " + ansi + "\\Quenlo", "d " + ansi + "\\Quenlo\\RAID",
          "f " + ansi + "\\Quenlo\\RAID\\QUENLO ARRAYMON.lnk",
          "f " + ansi + "\\Quenlo\\RAID\\Quenlo Arraymon Help.lnk"}},
    };
    return cases;
}

// Short names off: the short-name lookup answers the long name again, as on
// a volume without short names; a folder whose name has no ANSI form is not
// used, and nothing is written or deleted where its look-alike points.
TEST_F(RedirectedFolderTest, UsesAShellFolderOnlyWhereItsAnsiNameIsTheFolder)
{
    const std::vector<GreekFolderCase>& cases = GreekFolderCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        for (size_t f = 0; f < sizeof FAMILIES / sizeof FAMILIES[0]; ++f) {
            const GreekFolderCase& c = cases[i];
            const Family& family = FAMILIES[f];
            SCOPED_TRACE(std::string(c.what) + ", " + family.what);
            RemoveInstalledState();
            GreekScratch scratch("greek-folders");
            const std::wstring& root = scratch.Root();
            ASSERT_TRUE(c.lookAlike.empty() || BuildTree(scratch.Path(), c.lookAlike));
            ASSERT_TRUE(MakeFoldersBelow(root, c.programs.substr(1)));
            ASSERT_TRUE(MakeFoldersBelow(root, c.startup.substr(1)));
            std::map<std::string, std::string> before = RecordTree(root);
            {
                ShellFolderRedirect redirect(family, root + c.programs, root + c.startup);
                ASSERT_EQ("", redirect.Check());
                ShortNameFake shortNames(module_->Handle(), ShortNameFake::LONG_FORM);
                ASSERT_TRUE(shortNames.Active());
                LONG result = module_->Install(family.selector, SHIPPED_DISPLAY_NAME);
                if (CodePageHoldsGreek()) {
                    EXPECT_EQ(0, result) << "got " << Hex(result);
                    std::string missing;
                    std::map<std::string, std::string> rest =
                        Without(RecordTree(root), InstallEntries(c.programs, c.startup), &missing);
                    EXPECT_EQ("", missing) << "not written in the Greek folders";
                    EXPECT_EQ("", CompareRecords(before, rest)) << "else changed";
                    ExpectShortcutsIn(Ansi(root + c.programs), Ansi(root + c.startup));
                    EXPECT_EQ(0u, shortNames.calls.size())
                        << "short names asked for folders named in the code page's letters";
                } else {
                    EXPECT_EQ(static_cast<LONG>(RC_SHORTCUT_NO_FOLDER), result)
                        << "got " << Hex(result);
                    EXPECT_EQ("", CompareRecords(before, RecordTree(root)))
                        << "written where the shell's ANSI answer points";
                    EXPECT_NE(0u, shortNames.calls.size()) << "no short name asked for";
                }
                ExpectToolFiles(family.selector);

                result = module_->Uninstall(family.selector, SHIPPED_DISPLAY_NAME);
                EXPECT_EQ(0, result) << "got " << Hex(result);
                EXPECT_EQ("", CompareRecords(before, RecordTree(root))) << "after uninstall";
            }
            EXPECT_EQ("", ListInstalledItems()) << "left installed";
        }
    }
}

// Short names on: under 1252 each Greek folder is reached by its short
// name, and the shortcuts go into the Greek folders themselves; the
// look-alike keeps its own files, and nothing appears in the current folder.
TEST_F(RedirectedFolderTest, ReachesAShellFolderByItsShortName)
{
    const std::vector<GreekFolderCase>& cases = GreekFolderCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        for (size_t f = 0; f < sizeof FAMILIES / sizeof FAMILIES[0]; ++f) {
            const GreekFolderCase& c = cases[i];
            const Family& family = FAMILIES[f];
            SCOPED_TRACE(std::string(c.what) + ", " + family.what);
            RemoveInstalledState();
            GreekScratch scratch("greek-short");
            const std::wstring& root = scratch.Root();
            ASSERT_TRUE(c.lookAlike.empty() || BuildTree(scratch.Path(), c.lookAlike));
            ASSERT_TRUE(MakeFoldersBelow(root, c.programs.substr(1)));
            ASSERT_TRUE(MakeFoldersBelow(root, c.startup.substr(1)));
            const std::string programs = AnsiOrShort(root + c.programs);
            const std::string startup = AnsiOrShort(root + c.startup);
            ASSERT_NE("", programs) << "no short name in the code page's letters";
            ASSERT_NE("", startup) << "no short name in the code page's letters";
            std::map<std::string, std::string> before = RecordTree(root);
            // The log says by which name each folder was reached.
            ScratchFolder logs("greek-short-log");
            const std::string log = logs / "setup.log";
            {
                CurrentFolderScope current(current_.Path());
                ASSERT_TRUE(current.Active());
                ShellFolderRedirect redirect(family, root + c.programs, root + c.startup);
                ASSERT_EQ("", redirect.Check());
                SetupLogScope logScope(log.c_str());
                LONG result = module_->Install(family.selector, SHIPPED_DISPLAY_NAME);
                EXPECT_EQ(0, result) << "got " << Hex(result);
                std::vector<SetupLogLine> lines;
                EXPECT_EQ("", ReadSetupLog(log, &lines));
                std::vector<std::string> texts = TextsOf(lines, GetCurrentProcessId());
                const std::string folders[] = {programs, startup};
                const bool shortNames[] = {Ansi(root + c.programs).empty(),
                                           Ansi(root + c.startup).empty()};
                for (int k = 0; k < 2; ++k) {
                    std::string line = "resolved folder \"" + folders[k] + "\"" +
                                       (shortNames[k] ? " by its short name" : "");
                    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), line))
                        << "no log line " << line;
                }
                std::string missing;
                std::map<std::string, std::string> rest =
                    Without(RecordTree(root), InstallEntries(c.programs, c.startup), &missing);
                EXPECT_EQ("", missing) << "not written in the Greek folders";
                EXPECT_EQ("", CompareRecords(before, rest)) << "else changed, the look-alike too";
                ExpectShortcutsIn(programs, startup);
                ExpectToolFiles(family.selector);
                EXPECT_EQ("", ListTree(current_.Path())) << "made in the current folder";

                result = module_->Uninstall(family.selector, SHIPPED_DISPLAY_NAME);
                EXPECT_EQ(0, result) << "got " << Hex(result);
                EXPECT_EQ("", CompareRecords(before, RecordTree(root))) << "after uninstall";
            }
            EXPECT_EQ("", ListTree(current_.Path())) << "left in the current folder";
            EXPECT_EQ("", ListInstalledItems()) << "left installed";
        }
    }
}

// Entries named in letters the code page lacks, put into the install folder
// and the program-menu folder after the install: uninstall takes each by its
// short name. A link to a folder outside among them stays, with what it
// points at, and so do the folders above it.
// Removes, by wide calls, the install and program-menu folders with any
// Greek-named entries a failed case leaves, which the ANSI clean-up of the
// installed state cannot reach under 1252.
class GreekInstalledCleanup {
public:
    ~GreekInstalledCleanup()
    {
        RemoveTreeWide(Wide(InstallFolder()));
        for (size_t f = 0; f < sizeof FAMILIES / sizeof FAMILIES[0]; ++f)
            RemoveTreeWide(Wide(MenuFolder(FAMILIES[f].selector)));
    }
};

TEST_F(RedirectedFolderTest, UninstallRemovesEntriesNamedInLettersTheCodePageLacks)
{
    GreekInstalledCleanup cleanup;
    GreekScratch outside("greek-outside");
    const std::wstring target = outside.Root() + L"\\target";
    ASSERT_TRUE(MakeFoldersBelow(outside.Root(), L"target"));
    ASSERT_TRUE(WriteFileWide(target + L"\\kept.txt", "kept"));
    const std::map<std::string, std::string> outsideBefore = RecordTree(outside.Root());
    const std::wstring greekFile = std::wstring(L"\\") + LOOK_ALIKE_NAME + L".txt";
    const std::wstring greekFolder = std::wstring(L"\\") + QUESTION_MARK_NAME;
    const std::wstring greekLink = std::wstring(L"\\") + LOOK_ALIKE_NAME + L"-link";
    for (size_t f = 0; f < sizeof FAMILIES / sizeof FAMILIES[0]; ++f) {
        const Family& family = FAMILIES[f];
        SCOPED_TRACE(family.what);
        RemoveInstalledState();
        ASSERT_EQ(0, module_->Install(family.selector, SHIPPED_DISPLAY_NAME));
        const std::wstring folders[] = {Wide(InstallFolder()), Wide(MenuFolder(family.selector))};
        for (size_t k = 0; k < 2; ++k) {
            const std::wstring& folder = folders[k];
            ASSERT_TRUE(WriteFileWide(folder + greekFile, "Greek file"));
            ASSERT_TRUE(CreateDirectoryW((folder + greekFolder).c_str(), 0));
            ASSERT_TRUE(WriteFileWide(folder + greekFolder + greekFile, "Greek file in a folder"));
            ASSERT_TRUE(CreateDirectoryW((folder + greekFolder + greekFolder).c_str(), 0));
        }
        // The link in the install folder, which then stays.
        const std::wstring link = folders[0] + greekFolder + greekLink;
        ASSERT_TRUE(MakeUnixSymlinkWide(target, link));
        ASSERT_TRUE(IsLinkToFolder(GetFileAttributesW(link.c_str())));

        EXPECT_EQ(0, module_->Uninstall(family.selector, SHIPPED_DISPLAY_NAME));
        // Listed without following the link.
        std::vector<std::wstring> top = ListFolderWide(InstallFolder());
        std::vector<std::wstring> inGreekFolder =
            ListFolderWide(AnsiOrShort(folders[0] + greekFolder));
        EXPECT_TRUE(top.size() == 1 && top[0] == greekFolder.substr(1))
            << "left in the install folder: " << top.size() << " entries";
        EXPECT_TRUE(inGreekFolder.size() == 1 && inGreekFolder[0] == greekLink.substr(1))
            << "left in the folder above the link: " << inGreekFolder.size() << " entries";
        EXPECT_TRUE(IsLinkToFolder(GetFileAttributesW(link.c_str())))
            << "the link is gone";
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folders[1].c_str()))
            << "the program-menu folder is left";
        EXPECT_EQ("", CompareRecords(outsideBefore, RecordTree(outside.Root())))
            << "behind the link";
        RemoveTreeWide(link);
        RemoveInstalledState();
        EXPECT_EQ("", ListInstalledItems()) << "left installed";
    }
}

// Lays out media below root + relative by wide calls, each file holding
// textPrefix and its MediaText, with the built DLL in it.
bool MakeMediaWide(const std::wstring& root, const std::wstring& relative,
                   const std::string& textPrefix)
{
    std::wstring media = root + relative;
    std::vector<std::string> files = AllMediaFiles();
    bool ok = true;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        const std::string& file = files[i];
        ok = MakeFoldersBelow(root, relative.substr(1) + L"\\" +
                                        Wide(file.substr(0, file.rfind('\\')))) &&
             WriteFileWide(media + L"\\" + Wide(file), textPrefix + MediaText(file));
    }
    return ok && CopyFileW(Wide(BuiltDllPath()).c_str(), (media + L"\\ArraymonSetup.dll").c_str(),
                           FALSE) != FALSE;
}

// The wide file name the system has for the loaded DLL.
std::wstring ModuleFileName(const LoadedModule& module)
{
    WCHAR name[MAX_PATH] = L"";
    GetModuleFileNameW(module.Handle(), name, MAX_PATH);
    return name;
}

// Loads the DLL afresh for each step, one module at a time.
class GreekMediaTest : public MediaTest {
protected:
    GreekMediaTest() : MediaTest("plain-media", false) {}

    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_EQ(ExpectedCodePage(), GetACP()) << "the program runs under another code page";
    }
};

// Short names off: a DLL whose folder's name has no ANSI form installs
// nothing.
TEST_F(GreekMediaTest, ReadsMediaOnlyFromAFolderWhoseAnsiNameIsTheFolder)
{
    const char LOOK_ALIKE_TEXT[] = "look-alike ";
    GreekScratch scratch("greek-media");
    const std::wstring& root = scratch.Root();
    std::wstring greekMedia = std::wstring(L"\\") + LOOK_ALIKE_NAME + L"\\media";
    ASSERT_TRUE(MakeMediaWide(root, greekMedia, ""));
    ASSERT_TRUE(MakeMediaWide(root, std::wstring(L"\\") + Wide(LOOK_ALIKE_ANSI) + L"\\media",
                              LOOK_ALIKE_TEXT));
    std::map<std::string, std::string> before = RecordTree(root);
    std::wstring dll = root + greekMedia + L"\\ArraymonSetup.dll";

    // Short names off, also for the lookup made while the DLL loads.
    {
        ShortNameFake shortNames(0, ShortNameFake::LONG_FORM, true);
        ASSERT_TRUE(shortNames.Active());
        if (CodePageHoldsGreek()) {
            LoadedModule module(dll);
            ASSERT_TRUE(module.Loaded());
            ASSERT_EQ(Utf8(dll), Utf8(ModuleFileName(module)));
            LONG result = module.Install(0, SHIPPED_DISPLAY_NAME);
            EXPECT_EQ(0, result) << "got " << Hex(result);
            ExpectToolFiles(0);
            EXPECT_EQ("", ListMissingInstalled(0, SHIPPED_DISPLAY_NAME));
            EXPECT_EQ(0, module.Uninstall(0, SHIPPED_DISPLAY_NAME));
        } else {
            {
                LoadedModule module(dll);
                ASSERT_TRUE(module.Loaded());
                ASSERT_EQ(Utf8(dll), Utf8(ModuleFileName(module)));
                EXPECT_EQ(-1, module.Install(0, SHIPPED_DISPLAY_NAME));
                EXPECT_EQ("", ListInstalledItems()) << "installed with the load folder unknown";
            }
            {
                std::unique_ptr<LoadedModule> plain = LoadModule();
                ASSERT_TRUE(plain->Loaded());
                ASSERT_EQ(0, plain->Install(0, SHIPPED_DISPLAY_NAME));
                ASSERT_EQ("", ListMissingInstalled(0, SHIPPED_DISPLAY_NAME));
            }
            LoadedModule module(dll);
            ASSERT_TRUE(module.Loaded());
            EXPECT_EQ(0, module.Uninstall(0, SHIPPED_DISPLAY_NAME));
        }
        EXPECT_EQ(CodePageHoldsGreek() ? 0u : 2u, shortNames.calls.size())
            << "short names asked for (one a load of the DLL from the Greek folder)";
    }
    EXPECT_EQ("", ListInstalledItems()) << "left installed after uninstall";
    EXPECT_EQ("", CompareRecords(before, RecordTree(root))) << "the media folders";
}

// Short names on: under 1252 the DLL in the Greek folder records that
// folder by its short name and installs the real media, not the
// look-alike's.
TEST_F(GreekMediaTest, ReadsMediaThroughTheShortNameOfItsFolder)
{
    const char LOOK_ALIKE_TEXT[] = "look-alike ";
    GreekScratch scratch("greek-media-short");
    const std::wstring& root = scratch.Root();
    std::wstring greekMedia = std::wstring(L"\\") + LOOK_ALIKE_NAME + L"\\media";
    ASSERT_TRUE(MakeMediaWide(root, greekMedia, ""));
    ASSERT_TRUE(MakeMediaWide(root, std::wstring(L"\\") + Wide(LOOK_ALIKE_ANSI) + L"\\media",
                              LOOK_ALIKE_TEXT));
    std::map<std::string, std::string> before = RecordTree(root);
    std::wstring dll = root + greekMedia + L"\\ArraymonSetup.dll";
    {
        LoadedModule module(dll);
        ASSERT_TRUE(module.Loaded());
        ASSERT_EQ(Utf8(dll), Utf8(ModuleFileName(module)));
        LONG result = module.Install(0, SHIPPED_DISPLAY_NAME);
        EXPECT_EQ(0, result) << "got " << Hex(result);
        ExpectToolFiles(0);
        EXPECT_EQ("", ListMissingInstalled(0, SHIPPED_DISPLAY_NAME));
        EXPECT_EQ(0, module.Uninstall(0, SHIPPED_DISPLAY_NAME));
    }
    EXPECT_EQ("", ListInstalledItems()) << "left installed after uninstall";
    EXPECT_EQ("", CompareRecords(before, RecordTree(root))) << "the media folders";
}

} // namespace
