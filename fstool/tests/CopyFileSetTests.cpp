// The copy engine: the four modes and their results, the list rule, the
// mode check after the chain, the two lookups of the special folder, the
// destination joins, paths at the 259/260-byte boundary, folders named
// with a 0x5C trail byte under code page 932, and the balance of every
// directory search. Every call runs under a log of the program's own
// file-system imports, which also checks that each search is closed.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "fstool/tests/FsFakes.h"
#include "testkit/CodePage.h"
#include "testkit/Hex.h"
#include "testkit/ProgramFiles.h"
#include "testkit/TestFiles.h"

namespace {

// Replaces the markers %R (the scratch root), %O (the origin), %P (the
// scripted special folder) and %U (a folder of this process in the test
// share, made by the copy) in text.
std::string Expand(const std::string& text, const std::string& root)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            char marker = text[i + 1];
            if (marker == 'U') {
                out += std::string(TEST_SHARE) + "\\arraymon-copy-" +
                       std::to_string(GetCurrentProcessId());
                ++i;
                continue;
            }
            if (marker == 'R') {
                out += root;
                ++i;
                continue;
            }
            if (marker == 'O') {
                out += root + "\\origin";
                ++i;
                continue;
            }
            if (marker == 'P') {
                out += root + "\\special";
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

struct CopyRun {
    ResultCode result;
    std::vector<std::string> copies;  // "source > destination"
    std::vector<std::string> moves;   // "source > destination"
    std::vector<std::string> created; // CreateDirectoryA
    std::vector<std::string> finds;   // FindFirstFileA patterns
    int searchesOpened;
    int deepestNesting;
    size_t longestPath;
};

// Runs CopyFileSet under a file-call log. Checks that every search opened
// was closed once, and that the inputs were only read.
CopyRun RunCopy(int id, const std::string& subpath, const std::string& origin,
                const std::vector<std::string>* list, CopyMode mode,
                const std::set<std::string>& refuse = std::set<std::string>())
{
    std::vector<char> subpathInput(subpath.begin(), subpath.end());
    subpathInput.push_back('\0');
    std::vector<char> originInput(origin.begin(), origin.end());
    originInput.push_back('\0');
    std::vector<const char*> entries;
    if (list != 0) {
        for (size_t i = 0; i < list->size(); ++i)
            entries.push_back((*list)[i].c_str());
        entries.push_back(0);
    }
    CopyRun run;
    {
        FileCallLog log;
        EXPECT_TRUE(log.Active());
        log.refuse = refuse;
        run.result = CopyFileSet(id, &subpathInput[0], &originInput[0],
                                 list != 0 ? &entries[0] : 0, mode);
        run.copies = log.Copies();
        run.moves = log.Moves();
        run.created = log.PathsOf("mkdir");
        run.finds = log.PathsOf("find");
        const ImportTally& searches = log.Searches();
        run.searchesOpened = searches.searchesOpened;
        run.deepestNesting = searches.mostSearchesOpen;
        run.longestPath = log.longestPath;
        EXPECT_EQ(searches.searchesOpened, searches.searchesClosed)
            << "every search opened must be closed: opened " << searches.searchesOpened
            << ", closed " << searches.searchesClosed;
        EXPECT_EQ(0, searches.unknownSearchUses) << "a search used on a handle no search returned";
        EXPECT_EQ(0, searches.searchesOpen);
    }
    EXPECT_EQ(subpath, std::string(&subpathInput[0])) << "the subpath is only read";
    EXPECT_EQ(origin, std::string(&originInput[0])) << "the origin folder is only read";
    EXPECT_LE(run.longestPath, 259u) << "a path longer than 259 bytes reached the system";
    return run;
}

std::vector<std::string> Names(const char* const* names)
{
    std::vector<std::string> out;
    for (; *names != 0; ++names)
        out.push_back(*names);
    return out;
}

// C:\arraymon-tests\<name> with the origin tree:
//   origin\a.txt "a", b.txt "b", c.dat "c", sub\s.txt "s",
//   sub\deep\d.txt "d", and the empty folder empty,
// and an empty folder empty-origin.
class CopyTest : public ::testing::Test {
protected:
    CopyTest() : root_("copy") {}

    void SetUp() override
    {
        ASSERT_EQ(ExpectedCodePage(), GetACP());
        const std::string origin = root_ / "origin";
        ASSERT_TRUE(MakeFolders(origin + "\\sub\\deep"));
        ASSERT_TRUE(MakeFolders(origin + "\\empty"));
        ASSERT_TRUE(MakeFolders(root_ / "empty-origin"));
        ASSERT_TRUE(WriteTextFile(origin + "\\a.txt", "a"));
        ASSERT_TRUE(WriteTextFile(origin + "\\b.txt", "b"));
        ASSERT_TRUE(WriteTextFile(origin + "\\c.dat", "c"));
        ASSERT_TRUE(WriteTextFile(origin + "\\sub\\s.txt", "s"));
        ASSERT_TRUE(WriteTextFile(origin + "\\sub\\deep\\d.txt", "d"));
    }

    std::string R(const std::string& text) const { return Expand(text, root_.Path()); }

    ScratchFolder root_;
};

// ---------------------------------------------------------------------------
// The modes

struct ModeCase {
    const char* name;
    CopyMode mode;
    bool nullList;
    const char* list[4];
    const char* origin;   // below the root
    int oldCopy;          // the destination holds a.txt "old" first: 1 plain, 2 read-only
    ResultCode result;
    const char* tree;     // the destination afterwards; "-": not even its chain exists
};

const ModeCase MODE_CASES[] = {
    {"mode 0 replaces a read-only copy", 0, false, {"a.txt", "b.txt", 0}, "origin", 2, 0,
     "a.txt=a|b.txt=b"},
    {"mode 0, second entry missing", 0, false, {"a.txt", "missing.txt", 0}, "origin", 0,
     RC_COPY_FILE_MISSING, "a.txt=a"},
    {"mode 0, missing then copied", 0, false, {"missing.txt", "a.txt", 0}, "origin", 0,
     RC_COPY_FILE_MISSING, "a.txt=a"},
    {"mode 0, missing then failing", 0, false, {"missing.txt", "sub", 0}, "origin", 0,
     RC_COPY_FILE_FAILED, ""},
    {"mode 0, failing then missing", 0, false, {"sub", "missing.txt", 0}, "origin", 0,
     RC_COPY_FILE_MISSING, ""},
    {"mode 0, failing then copied", 0, false, {"sub", "a.txt", 0}, "origin", 0,
     RC_COPY_FILE_FAILED, "a.txt=a"},
    {"mode 0, an entry in a subfolder the destination lacks", 0, false, {"sub\\s.txt", 0},
     "origin", 0, RC_COPY_FILE_FAILED, ""},
    {"mode 0, missing origin", 0, false, {"a.txt", 0}, "missing-origin", 0,
     RC_COPY_FILE_MISSING, ""},
    {"mode 1 keeps an existing copy", 1, false, {"*.txt", 0}, "origin", 1, 0,
     "a.txt=old|b.txt=b"},
    {"mode 1 keeps an existing read-only copy", 1, false, {"a.txt", 0}, "origin", 2, 0,
     "a.txt=old"},
    {"mode 1, no match then matches", 1, false, {"*.zip", "*.dat", 0}, "origin", 0,
     RC_COPY_FILE_MISSING, "c.dat=c"},
    {"mode 1, matches then no match", 1, false, {"*.dat", "*.zip", 0}, "origin", 0,
     RC_COPY_FILE_MISSING, "c.dat=c"},
    {"mode 1, folders and dot names match too", 1, false, {"*", 0}, "origin", 0, 0,
     "a.txt=a|b.txt=b|c.dat=c"},
    {"mode 1, missing origin", 1, false, {"?.txt", 0}, "missing-origin", 0,
     RC_COPY_FILE_MISSING, ""},
    {"mode 2 keeps an existing copy", 2, true, {0}, "origin", 1, 0,
     "a.txt=old|b.txt=b|c.dat=c"},
    {"mode 2 reads no list", 2, false, {"b.txt", 0}, "origin", 0, 0, "a.txt=a|b.txt=b|c.dat=c"},
    {"mode 2, empty origin", 2, true, {0}, "empty-origin", 0, 0, ""},
    {"mode 2, missing origin", 2, true, {0}, "missing-origin", 0, RC_COPY_NO_SOURCE, ""},
    {"mode 6 keeps an existing copy", 6, true, {0}, "origin", 1, 0,
     "a.txt=old|b.txt=b|c.dat=c|empty/|sub/|sub/deep/|sub/deep/d.txt=d|sub/s.txt=s"},
    {"mode 6, empty origin", 6, true, {0}, "empty-origin", 0, 0, ""},
    {"mode 6, missing origin", 6, true, {0}, "missing-origin", 0, RC_COPY_NO_SOURCE, ""},
    {"mode 3 with a null list: the chain, then the mode check", 3, true, {0}, "origin", 0,
     RC_COPY_BAD_MODE, ""},
    {"mode 7 with a null list", 7, true, {0}, "origin", 0, RC_COPY_BAD_MODE, ""},
    {"mode 5 with a list", 5, false, {"a.txt", 0}, "origin", 0, RC_COPY_BAD_MODE, ""},
    {"mode 4 with a null list does nothing", 4, true, {0}, "origin", 0, RC_COPY_NO_SOURCE,
     "-"},
    {"mode 8 with an empty list", 8, false, {0}, "origin", 0, RC_COPY_NO_SOURCE, "-"},
    {"mode 0 with a null list", 0, true, {0}, "origin", 0, RC_COPY_NO_SOURCE, "-"},
    {"mode 0 with an empty list", 0, false, {0}, "origin", 0, RC_COPY_NO_SOURCE, "-"},
    {"mode 1 with an empty list", 1, false, {0}, "origin", 0, RC_COPY_NO_SOURCE, "-"},
};

TEST_F(CopyTest, ModesCopyReplaceAndReport)
{
    const std::string destination = R("%R\\dest\\x");
    for (size_t i = 0; i < sizeof MODE_CASES / sizeof MODE_CASES[0]; ++i) {
        const ModeCase& c = MODE_CASES[i];
        SCOPED_TRACE(c.name);
        RemoveTree(R("%R\\dest"));
        if (c.oldCopy != 0) {
            ASSERT_TRUE(MakeFolders(destination));
            ASSERT_TRUE(WriteTextFile(destination + "\\a.txt", "old"));
        }
        if (c.oldCopy == 2) {
            ASSERT_TRUE(SetFileAttributesA((destination + "\\a.txt").c_str(),
                                           FILE_ATTRIBUTE_READONLY));
        }
        std::vector<std::string> list = Names(c.list);
        CopyRun run = RunCopy(0, destination, R("%R\\" + std::string(c.origin)),
                              c.nullList ? 0 : &list, c.mode);
        EXPECT_EQ(Hex(c.result), Hex(run.result));
        EXPECT_EQ(c.tree, Tree(destination));
        if (std::string(c.tree) == "-") {
            EXPECT_FALSE(PathExists(R("%R\\dest"))) << "nothing may be created";
        }
    }
    RemoveTree(R("%R\\dest"));
}

TEST_F(CopyTest, PatternsHandFoldersAndDotNamesToTheCopy)
{
    const std::string destination = R("%R\\dest-all");
    const std::vector<std::string> list(1, "*");
    CopyRun run = RunCopy(0, destination, R("%O"), &list, COPY_PATTERNS);
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(run.result));
    const char* const names[] = {".", "..", "sub", "empty", "a.txt", "c.dat"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        std::string copy = R("%O\\") + names[i] + " > " + destination + "\\" + names[i];
        EXPECT_NE(run.copies.end(), std::find(run.copies.begin(), run.copies.end(), copy))
            << "expected the copy " << copy << "; copies:" << JoinLines(run.copies);
    }
    EXPECT_EQ("a.txt=a|b.txt=b|c.dat=c", Tree(destination));
    RemoveTree(destination);
}

TEST_F(CopyTest, TreeCopyResultIsThatOfTheLastSubfolder)
{
    // Two subfolders p and q; the copy of one is made to fail by refusing
    // its folder at the destination.
    const std::string origin = R("%R\\tree");
    ASSERT_TRUE(MakeFolders(origin + "\\p"));
    ASSERT_TRUE(MakeFolders(origin + "\\q"));
    ASSERT_TRUE(WriteTextFile(origin + "\\p\\f.txt", "p"));
    ASSERT_TRUE(WriteTextFile(origin + "\\q\\f.txt", "q"));
    std::vector<std::string> order = ListFolderInSearchOrder(origin, true);
    ASSERT_EQ(2u, order.size());
    const std::string destination = R("%R\\tree-dest");
    for (int failLast = 0; failLast < 2; ++failLast) {
        const std::string failing = order[failLast ? 1 : 0];
        const std::string clean = order[failLast ? 0 : 1];
        SCOPED_TRACE("the failing subfolder comes " + std::string(failLast ? "last" : "first") +
                     " in the search: " + failing);
        RemoveTree(destination);
        std::set<std::string> refuse;
        refuse.insert(destination + "\\" + failing);
        CopyRun run = RunCopy(0, destination, origin, 0, COPY_FOLDER_TREE, refuse);
        EXPECT_EQ(Hex(failLast ? RC_COPY_CHAIN_FAILED : RC_SUCCESS), Hex(run.result));
        EXPECT_EQ(clean + "/|" + clean + "/f.txt=" + clean, Tree(destination));
    }
    RemoveTree(destination);
}

TEST_F(CopyTest, TreeCopyGoesDepthFirstWithOneSearchPerLevel)
{
    const std::string destination = R("%R\\depth");
    CopyRun run = RunCopy(0, destination, R("%O"), 0, COPY_FOLDER_TREE);
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(run.result));
    // origin, sub and sub\deep: three levels, three searches open at most.
    EXPECT_EQ(3, run.deepestNesting);
    // A folder's own files come before its subfolders' files.
    size_t top = run.copies.size();
    size_t deep = run.copies.size();
    for (size_t i = 0; i < run.copies.size(); ++i) {
        if (run.copies[i].find("\\origin\\a.txt >") != std::string::npos)
            top = i;
        if (run.copies[i].find("\\deep\\d.txt >") != std::string::npos)
            deep = i;
    }
    ASSERT_LT(top, run.copies.size()) << JoinLines(run.copies);
    ASSERT_LT(deep, run.copies.size()) << JoinLines(run.copies);
    EXPECT_LT(top, deep) << JoinLines(run.copies);
    EXPECT_EQ(R("%O\\sub\\deep\\d.txt > " + destination + "\\sub\\deep\\d.txt"), run.copies[deep]);
    RemoveTree(destination);
}

// ---------------------------------------------------------------------------
// Destination folders and the lookups of the special folder

struct DestinationCase {
    int id;               // 0, or CSIDL_COMMON_PROGRAMS answered with %P
    const char* subpath;
    const char* copiedTo; // the destination path CopyFileA receives for a.txt
    const char* lands;    // where the file is afterwards
};

const DestinationCase DESTINATION_CASES[] = {
    {CSIDL_COMMON_PROGRAMS, "q\\r", "%P\\q\\r\\a.txt", "%P\\q\\r\\a.txt"},
    {CSIDL_COMMON_PROGRAMS, "\\q\\r", "%P\\q\\r\\a.txt", "%P\\q\\r\\a.txt"},
    {CSIDL_COMMON_PROGRAMS, "q\\r\\", "%P\\q\\r\\\\a.txt", "%P\\q\\r\\a.txt"},
    {CSIDL_COMMON_PROGRAMS, "", "%P\\\\a.txt", "%P\\a.txt"},
    {CSIDL_COMMON_PROGRAMS, "\\", "%P\\\\a.txt", "%P\\a.txt"},
    {CSIDL_COMMON_PROGRAMS, "\\\\q", "%P\\\\q\\a.txt", "%P\\q\\a.txt"},
    {0, "%R\\abs", "%R\\abs\\a.txt", "%R\\abs\\a.txt"},
    {0, "%R\\abs\\", "%R\\abs\\\\a.txt", "%R\\abs\\a.txt"},
    // A network share is the root of the chain, not a folder below the
    // current one.
    {0, "%U\\abs", "%U\\abs\\a.txt", "%U\\abs\\a.txt"},
    {0, "%U\\abs\\", "%U\\abs\\\\a.txt", "%U\\abs\\a.txt"},
};

TEST_F(CopyTest, DestinationFolderAlwaysGetsOneBackslash)
{
    ASSERT_TRUE(MakeFolders(R("%P")));
    ASSERT_TRUE(IsFolder(TEST_SHARE)) << "the test prefix maps " << TEST_SHARE;
    // The copies run in an empty current folder, which must stay empty.
    ASSERT_TRUE(MakeFolders(R("%R\\current")));
    CurrentFolderScope current(R("%R\\current"));
    ASSERT_TRUE(current.Active());
    const std::vector<std::string> list(1, "a.txt");
    for (size_t i = 0; i < sizeof DESTINATION_CASES / sizeof DESTINATION_CASES[0]; ++i) {
        const DestinationCase& c = DESTINATION_CASES[i];
        SCOPED_TRACE(testing::Message() << "id " << c.id << ", \"" << c.subpath << "\"");
        RemoveTree(R("%P\\q"));
        DeleteFileA(R("%P\\a.txt").c_str());
        RemoveTree(R("%R\\abs"));
        RemoveTree(R("%U"));
        CopyRun run;
        {
            ShellFake shell;
            shell.answers[CSIDL_COMMON_PROGRAMS] = R("%P");
            run = RunCopy(c.id, R(c.subpath), R("%O"), &list, COPY_LISTED_FILES);
        }
        EXPECT_EQ(Hex(RC_SUCCESS), Hex(run.result));
        // Copied in full beside its place, then put in it.
        EXPECT_EQ(std::vector<std::string>(1, R("%O\\a.txt > ") + StandInOf(R(c.copiedTo))),
                  run.copies)
            << "copies:" << JoinLines(run.copies);
        EXPECT_EQ(std::vector<std::string>(1, StandInOf(R(c.copiedTo)) + " > " + R(c.copiedTo)),
                  run.moves)
            << "moves:" << JoinLines(run.moves);
        EXPECT_EQ("a", ReadText(R(c.lands)));
        std::vector<std::string> made = ListFolder(R("%R\\current"));
        EXPECT_TRUE(made.empty()) << "new in the current folder:" << JoinLines(made);
    }
    RemoveTree(R("%U"));
}

TEST_F(CopyTest, SpecialFolderIsLookedUpTwice)
{
    ASSERT_TRUE(MakeFolders(R("%P")));
    const std::vector<std::string> list(1, "a.txt");
    for (int secondFails = 0; secondFails < 2; ++secondFails) {
        SCOPED_TRACE(secondFails ? "the second lookup fails" : "both lookups answer");
        RemoveTree(R("%P\\q"));
        CopyRun run;
        std::vector<ShellFake::Call> calls;
        {
            ShellFake shell;
            shell.answers[CSIDL_COMMON_PROGRAMS] = R("%P");
            shell.failFromCall = secondFails ? 2 : 0;
            run = RunCopy(CSIDL_COMMON_PROGRAMS, "q\\r", R("%O"), &list, COPY_LISTED_FILES);
            calls = shell.calls;
        }
        ASSERT_EQ(2u, calls.size()) << "one lookup for the chain, one for the destination";
        for (size_t k = 0; k < calls.size(); ++k) {
            EXPECT_EQ(CSIDL_COMMON_PROGRAMS, calls[k].id);
            EXPECT_EQ(static_cast<HWND>(0), calls[k].owner);
            EXPECT_EQ(FALSE, calls[k].create);
        }
        EXPECT_TRUE(IsFolder(R("%P\\q\\r"))) << "the chain exists after the first lookup";
        if (secondFails) {
            EXPECT_EQ(Hex(RC_CHAIN_UNRESOLVED), Hex(run.result));
            EXPECT_TRUE(run.copies.empty()) << "copies:" << JoinLines(run.copies);
        } else {
            EXPECT_EQ(Hex(RC_SUCCESS), Hex(run.result));
            EXPECT_EQ("a", ReadText(R("%P\\q\\r\\a.txt")));
        }
    }
}

TEST_F(CopyTest, UnresolvedIdentifierIsAChainFailure)
{
    const std::vector<std::string> list(1, "a.txt");
    const int ids[] = {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_STARTUP};
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) {
        CopyRun run;
        {
            ShellFake shell; // answers nothing
            run = RunCopy(ids[i], "q\\r", R("%O"), &list, COPY_LISTED_FILES);
        }
        EXPECT_EQ(Hex(RC_COPY_CHAIN_FAILED), Hex(run.result)) << "id " << ids[i];
        EXPECT_TRUE(run.created.empty()) << "id " << ids[i];
        EXPECT_TRUE(run.copies.empty()) << "id " << ids[i];
    }
    // An identifier the real shell does not know either.
    CopyRun run = RunCopy(0x7F, "q\\r", R("%O"), &list, COPY_LISTED_FILES);
    EXPECT_EQ(Hex(RC_COPY_CHAIN_FAILED), Hex(run.result));
}

TEST_F(CopyTest, RefusedDestinationFolderStopsTheCopy)
{
    const std::vector<std::string> list(1, "a.txt");
    const std::string destination = R("%R\\refused\\x\\y");
    std::set<std::string> refuse;
    refuse.insert(R("%R\\refused"));
    CopyRun run = RunCopy(0, destination, R("%O"), &list, COPY_LISTED_FILES, refuse);
    EXPECT_EQ(Hex(RC_COPY_CHAIN_FAILED), Hex(run.result));
    std::vector<std::string> expected;
    expected.push_back(R("%R\\refused"));
    expected.push_back(R("%R\\refused\\x"));
    expected.push_back(destination);
    EXPECT_EQ(expected, run.created) << "every deeper folder is still attempted:"
                                     << JoinLines(run.created);
    EXPECT_TRUE(run.copies.empty());
}

TEST_F(CopyTest, BothLookupsFallBackToDriveD)
{
    DriveDProgramFiles driveD;
    ASSERT_TRUE(driveD.HasDrive()) << "the test prefix maps a D: drive";
    ASSERT_TRUE(driveD.Make());
    std::vector<std::string> list;
    list.push_back("a.txt");
    list.push_back("b.txt");
    CopyRun run;
    {
        ShellFake shell;
        WindowsFolderFake windows("D:\\WINDOWS");
        run = RunCopy(CSIDL_PROGRAM_FILES, "Quenlo\\RAID", R("%O"), &list, COPY_LISTED_FILES);
    }
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(run.result));
    EXPECT_EQ("a.txt=a|b.txt=b", Tree("D:\\Program Files\\Quenlo\\RAID"));
}

TEST_F(CopyTest, WithAndWithoutLeadingBackslashGiveTheSameDestination)
{
    ProgramFilesScope scope;
    const std::string& programFiles = scope.Path();
    ASSERT_FALSE(programFiles.empty());
    const std::vector<std::string> list(1, "a.txt");
    const char* const subpaths[] = {"Quenlo\\RAID", "\\Quenlo\\RAID"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(subpaths[i]);
        RemoveTree(programFiles + "\\Quenlo");
        CopyRun run = RunCopy(CSIDL_PROGRAM_FILES, subpaths[i], R("%O"), &list, COPY_LISTED_FILES);
        EXPECT_EQ(Hex(RC_SUCCESS), Hex(run.result));
        const std::string installed = programFiles + "\\Quenlo\\RAID\\a.txt";
        EXPECT_EQ(std::vector<std::string>(1, R("%O\\a.txt > ") + StandInOf(installed)),
                  run.copies)
            << "copies:" << JoinLines(run.copies);
        EXPECT_EQ(std::vector<std::string>(1, StandInOf(installed) + " > " + installed),
                  run.moves)
            << "moves:" << JoinLines(run.moves);
        EXPECT_EQ("a.txt=a", Tree(programFiles + "\\Quenlo\\RAID"));
    }
}

// ---------------------------------------------------------------------------
// Paths at the 259/260-byte boundary. Every run also checks that no path
// longer than 259 bytes reached the system.

TEST_F(CopyTest, DestinationFolderFitsWithItsBackslashAt259Bytes)
{
    // The mode check (mode 3) comes after the destination folder is built,
    // so 0xE606F002 shows that it fitted.
    ASSERT_TRUE(MakeFolders(R("%P")));
    const std::string special = R("%P");
    for (int form = 0; form < 3; ++form) {
        for (size_t total = 258; total <= 260; ++total) {
            // total: the destination folder before its closing backslash.
            std::string subpath;
            int id = 0;
            if (form == 0) {
                subpath = R("%R\\") + "long\\";
                subpath += Repeat('d', total - subpath.size());
            } else {
                id = CSIDL_COMMON_PROGRAMS;
                subpath = form == 2 ? "\\long\\" : "long\\";
                size_t base = special.size() + (form == 2 ? 0 : 1);
                subpath += Repeat('d', total - base - subpath.size());
            }
            SCOPED_TRACE(testing::Message() << "form " << form << ": destination folder of "
                                            << total << " bytes and its backslash");
            RemoveTree(R("%R\\long"));
            RemoveTree(R("%P\\long"));
            CopyRun run;
            {
                ShellFake shell;
                shell.answers[CSIDL_COMMON_PROGRAMS] = special;
                run = RunCopy(id, subpath, R("%O"), 0, 3);
            }
            // At 260 bytes the chain step already refuses, and its refusal
            // becomes the chain failure like any of its codes.
            ResultCode expected = total == 258   ? RC_COPY_BAD_MODE
                                  : total == 259 ? RC_COPY_PATH_TOO_LONG
                                                 : RC_COPY_CHAIN_FAILED;
            EXPECT_EQ(Hex(expected), Hex(run.result));
            EXPECT_EQ(total != 260, IsFolder(form == 0 ? R("%R\\long") : R("%P\\long")))
                << "the chain is created when it fits, and not at all otherwise";
        }
    }
    RemoveTree(R("%R\\long"));
}

TEST_F(CopyTest, OriginWithNameOrPatternFitsAt259Bytes)
{
    // origin "\" name: 259 bytes copy; 260 are refused, and the file that
    // the name cut to 259 bytes would name is not copied in its place.
    const std::string origin = R("%R\\o-longer");
    const std::string destination = R("%R\\d");
    ASSERT_TRUE(MakeFolders(origin));
    const size_t nameLength = 259 - origin.size() - 1;
    const std::string name = Repeat('n', nameLength);
    ASSERT_TRUE(WriteTextFile(origin + "\\" + name, "n"));
    ASSERT_TRUE(WriteTextFile(origin + "\\a.txt", "a"));
    struct Entry {
        CopyMode mode;
        std::string entry;
        ResultCode result;
        const char* tree;
    };
    const std::string fitsTree = "a.txt=a|" + name + "=n";
    const Entry entries[] = {
        {COPY_LISTED_FILES, name, RC_SUCCESS, 0},
        {COPY_LISTED_FILES, name + "n", RC_COPY_PATH_TOO_LONG, "a.txt=a"},
        {COPY_PATTERNS, Repeat('n', nameLength - 1) + "*", RC_SUCCESS, 0},
        {COPY_PATTERNS, name + "*", RC_COPY_PATH_TOO_LONG, "a.txt=a"},
    };
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
        const Entry& e = entries[i];
        SCOPED_TRACE(testing::Message() << "mode " << e.mode << ", origin and entry of "
                                        << origin.size() + 1 + e.entry.size() << " bytes");
        RemoveTree(destination);
        std::vector<std::string> list;
        list.push_back(e.entry);
        list.push_back("a.txt"); // still tried after the refusal
        CopyRun run = RunCopy(0, destination, origin, &list, e.mode);
        EXPECT_EQ(Hex(e.result), Hex(run.result));
        EXPECT_EQ(e.tree ? e.tree : fitsTree.c_str(), Tree(destination));
    }
    RemoveTree(destination);
}

TEST_F(CopyTest, DestinationWithNameFitsAt259Bytes)
{
    // The destination folder with its backslash and a found or listed name:
    // 259 bytes copy, 260 are refused while the other names still copy. A
    // listed file is first copied beside its place under a stand-in name no
    // longer than its own, so that its destination path too fits at 259
    // bytes.
    const std::string origin = R("%R\\o");
    const std::string destination = R("%R\\") + Repeat('D', 200);
    const size_t fits = 259 - destination.size() - 1;
    const std::string fitting = Repeat('f', fits);
    const std::string overlong = Repeat('g', fits + 1);
    const std::string listedFitting = Repeat('p', fits - 4);
    const std::string listedOverlong = Repeat('q', fits - 3);
    ASSERT_TRUE(MakeFolders(origin));
    ASSERT_TRUE(WriteTextFile(origin + "\\" + fitting, "f"));
    ASSERT_TRUE(WriteTextFile(origin + "\\a.txt", "a"));
    const std::string fittingTree = "a.txt=a|" + fitting + "=f";
    struct Run {
        CopyMode mode;
        bool withOverlong;      // the origin also holds the overlong name
        bool withListedNames;   // the origin also holds the names "P" and "Q"
        const char* entries[3]; // "F": the fitting name, "G": the overlong one,
                                // "P" and "Q" listed names 4 and 3 bytes shorter than
                                // "F" (once the limits of a longer stand-in name)
        ResultCode result;
        const char* lands;      // the origin's files copied: "a", "F", "P", "Q"; 0: a and F
    };
    const Run runs[] = {
        {COPY_LISTED_FILES, true, true, {"P", "a.txt", 0}, RC_SUCCESS, "aP"},
        {COPY_LISTED_FILES, true, true, {"Q", "a.txt", 0}, RC_SUCCESS, "aQ"},
        {COPY_LISTED_FILES, true, false, {"F", "a.txt", 0}, RC_SUCCESS, "aF"},
        {COPY_LISTED_FILES, true, false, {"G", "a.txt", 0}, RC_COPY_PATH_TOO_LONG, "a"},
        {COPY_PATTERNS, false, false, {"*", 0}, RC_SUCCESS, 0},
        {COPY_PATTERNS, true, false, {"*", 0}, RC_COPY_PATH_TOO_LONG, 0},
        {COPY_FOLDER_FILES, false, false, {0}, RC_SUCCESS, 0},
        {COPY_FOLDER_FILES, true, false, {0}, RC_COPY_PATH_TOO_LONG, 0},
        {COPY_FOLDER_TREE, false, false, {0}, RC_SUCCESS, 0},
        {COPY_FOLDER_TREE, true, false, {0}, RC_COPY_PATH_TOO_LONG, 0},
    };
    for (size_t i = 0; i < sizeof runs / sizeof runs[0]; ++i) {
        const Run& r = runs[i];
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", entries "
                                        << (r.entries[0] ? r.entries[0] : "none")
                                        << (r.withOverlong ? ", with a 260-byte destination path"
                                                           : ""));
        DeleteFileA((origin + "\\" + overlong).c_str());
        DeleteFileA((origin + "\\" + listedFitting).c_str());
        DeleteFileA((origin + "\\" + listedOverlong).c_str());
        if (r.withOverlong) {
            ASSERT_TRUE(WriteTextFile(origin + "\\" + overlong, "g"));
        }
        if (r.withListedNames) {
            ASSERT_TRUE(WriteTextFile(origin + "\\" + listedFitting, "p"));
            ASSERT_TRUE(WriteTextFile(origin + "\\" + listedOverlong, "q"));
        }
        RemoveTree(destination);
        std::vector<std::string> list;
        for (const char* const* e = r.entries; *e != 0; ++e) {
            std::string entry = *e;
            list.push_back(entry == "F"   ? fitting
                           : entry == "G" ? overlong
                           : entry == "P" ? listedFitting
                           : entry == "Q" ? listedOverlong
                                          : entry);
        }
        bool listed = r.mode == COPY_LISTED_FILES || r.mode == COPY_PATTERNS;
        CopyRun run = RunCopy(0, destination, origin, listed ? &list : 0, r.mode);
        EXPECT_EQ(Hex(r.result), Hex(run.result));
        // An overlong name is never cut down to a fitting length.
        std::string expected = r.lands == 0 ? fittingTree : "";
        for (const char* land = r.lands; land != 0 && *land != '\0'; ++land) {
            expected += expected.empty() ? "" : "|";
            expected += *land == 'a'   ? "a.txt=a"
                        : *land == 'F' ? fitting + "=f"
                        : *land == 'P' ? listedFitting + "=p"
                                       : listedOverlong + "=q";
        }
        EXPECT_EQ(expected, Tree(destination));
    }
    RemoveTree(destination);
}

TEST_F(CopyTest, FolderSearchFitsAt259Bytes)
{
    // origin "\*.*": an origin of 255 bytes is searched, one of 256 is
    // refused without a search.
    const std::string destination = R("%R\\sd");
    for (size_t length = 255; length <= 256; ++length) {
        std::string origin = R("%R\\");
        origin += Repeat('o', length - origin.size());
        ASSERT_TRUE(MakeFolders(origin));
        const CopyMode modes[] = {COPY_FOLDER_FILES, COPY_FOLDER_TREE};
        for (size_t m = 0; m < 2; ++m) {
            SCOPED_TRACE(testing::Message() << "mode " << modes[m] << ", origin of " << length
                                            << " bytes");
            RemoveTree(destination);
            CopyRun run = RunCopy(0, destination, origin, 0, modes[m]);
            if (length == 255) {
                EXPECT_EQ(Hex(RC_SUCCESS), Hex(run.result));
                EXPECT_FALSE(run.finds.empty());
            } else {
                EXPECT_EQ(Hex(RC_COPY_PATH_TOO_LONG), Hex(run.result));
                EXPECT_TRUE(run.finds.empty()) << "finds:" << JoinLines(run.finds);
            }
            EXPECT_TRUE(IsFolder(destination)) << "the chain comes first";
        }
        RemoveTree(origin);
    }
    RemoveTree(destination);
}

TEST_F(CopyTest, TreeRefusalOfASubfolderIsNeverHidden)
{
    // The child destination is the destination folder and the name; its
    // own call then appends a backslash, so 258 bytes is the longest child
    // that copies. A longer one is refused, and a clean subfolder that the
    // search returns after it does not hide the refusal.
    const std::string origin = R("%R\\t");
    const std::string destination = R("%R\\") + Repeat('D', 200);
    const size_t fits = 258 - destination.size() - 1;
    for (size_t extra = 0; extra <= 2; ++extra) {
        SCOPED_TRACE(testing::Message() << "a child destination of " << 258 + extra << " bytes");
        RemoveTree(origin);
        RemoveTree(destination);
        const std::string child = Repeat('c', fits + extra);
        ASSERT_TRUE(MakeFolders(origin + "\\" + child));
        ASSERT_TRUE(MakeFolders(origin + "\\z"));
        ASSERT_TRUE(WriteTextFile(origin + "\\z\\f.txt", "z"));
        CopyRun run = RunCopy(0, destination, origin, 0, COPY_FOLDER_TREE);
        EXPECT_EQ(Hex(extra == 0 ? RC_SUCCESS : RC_COPY_PATH_TOO_LONG), Hex(run.result))
            << "subfolders in search order:" << JoinLines(ListFolderInSearchOrder(origin, true));
        EXPECT_EQ("z", ReadText(destination + "\\z\\f.txt")) << "the clean subfolder is copied";
        if (extra == 0) {
            EXPECT_TRUE(IsFolder(destination + "\\" + child));
        }
        if (extra == 2) {
            EXPECT_FALSE(PathExists(destination + "\\" + child.substr(0, fits + 1)))
                << "a cut-down child folder was made";
        }
    }
    RemoveTree(origin);
    RemoveTree(destination);
}

// ---------------------------------------------------------------------------
// Search balance across modes and error exits

TEST_F(CopyTest, EverySearchIsClosed)
{
    const std::string longDestination = R("%R\\") + Repeat('L', 225);
    ASSERT_TRUE(MakeFolders(R("%R\\long-origin")));
    ASSERT_TRUE(WriteTextFile(R("%R\\long-origin\\") + Repeat('x', 40), "x"));
    ASSERT_TRUE(MakeFolders(R("%R\\long-origin\\") + Repeat('s', 40)));
    struct Exit {
        const char* name;
        std::string destination;
        std::string origin;
        const char* list[3];
        CopyMode mode;
        std::string refuse;
        int searches; // at least
    };
    const Exit exits[] = {
        {"mode 0", R("%R\\b0"), R("%O"), {"a.txt", "none", 0}, 0, "", 0},
        {"bad mode", R("%R\\b3"), R("%O"), {0}, 3, "", 0},
        {"mode 1, patterns with and without matches", R("%R\\b1"), R("%O"),
         {"*.txt", "*.zip", 0}, 1, "", 1},
        {"mode 1, a match refused for its length", longDestination, R("%R\\long-origin"),
         {"x*", 0}, 1, "", 1},
        {"mode 2", R("%R\\b2"), R("%O"), {0}, 2, "", 1},
        {"mode 2, missing origin", R("%R\\b2m"), R("%R\\missing"), {0}, 2, "", 0},
        {"mode 2, a file refused for its length", longDestination, R("%R\\long-origin"), {0}, 2, "",
         1},
        {"mode 6", R("%R\\b6"), R("%O"), {0}, 6, "", 6},
        {"mode 6, missing origin", R("%R\\b6m"), R("%R\\missing"), {0}, 6, "", 0},
        {"mode 6, a subfolder's chain refused", R("%R\\b6r"), R("%O"), {0}, 6, R("%R\\b6r\\sub"),
         2},
        {"mode 6, a subfolder refused for its length", longDestination, R("%R\\long-origin"), {0},
         6, "", 2},
    };
    for (size_t i = 0; i < sizeof exits / sizeof exits[0]; ++i) {
        const Exit& e = exits[i];
        SCOPED_TRACE(e.name);
        RemoveTree(e.destination);
        std::vector<std::string> list = Names(e.list);
        std::set<std::string> refuse;
        if (!e.refuse.empty())
            refuse.insert(e.refuse);
        CopyRun run = RunCopy(0, e.destination, e.origin, list.empty() ? 0 : &list, e.mode, refuse);
        EXPECT_GE(run.searchesOpened, e.searches) << "result " << Hex(run.result);
        RemoveTree(e.destination);
    }
}

// ---------------------------------------------------------------------------
// Code page 932: folders whose names end in a double-byte character with a
// 0x5C trail byte

TEST_F(CopyTest, CopiesBelowAFolderEndingInA5CTrailByte)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "needs ANSI code page 932";
    const std::string table = "\x95\x5C"; // one character, trail byte 0x5C
    const std::string origin = R("%R\\") + table;
    ASSERT_TRUE(MakeFolders(origin + "\\" + table));
    ASSERT_TRUE(WriteTextFile(origin + "\\a.txt", "a"));
    ASSERT_TRUE(WriteTextFile(origin + "\\" + table + "\\b.txt", "b"));
    ASSERT_TRUE(MakeFolders(R("%P\\") + table));

    const std::vector<std::string> list(1, "a.txt");
    CopyRun listed = RunCopy(0, R("%R\\dst\\") + table, origin, &list, COPY_LISTED_FILES);
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(listed.result));
    EXPECT_EQ(table + "/|" + table + "/a.txt=a", Tree(R("%R\\dst")));

    CopyRun tree = RunCopy(0, R("%R\\tree\\") + table, origin, 0, COPY_FOLDER_TREE);
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(tree.result));
    EXPECT_EQ(table + "/|" + table + "/a.txt=a|" + table + "/" + table + "/|" + table + "/" +
                  table + "/b.txt=b",
              Tree(R("%R\\tree")));

    // Below a special folder that ends in the character.
    CopyRun below;
    {
        ShellFake shell;
        shell.answers[CSIDL_COMMON_PROGRAMS] = R("%P\\") + table;
        below = RunCopy(CSIDL_COMMON_PROGRAMS, table + "\\x", origin, &list, COPY_LISTED_FILES);
    }
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(below.result));
    EXPECT_EQ(table + "/|" + table + "/" + table + "/|" + table + "/" + table + "/x/|" + table +
                  "/" + table + "/x/a.txt=a",
              Tree(R("%P")));
}

} // namespace
