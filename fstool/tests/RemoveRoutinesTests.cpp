// The removal routines: one file, an empty folder, a folder tree. Each case
// builds its files in a scratch folder and checks what is left on disk.
// Heap blocks and searches are counted, and failures injected, by the
// import counter on the test program's own kernel32 imports, which the
// statically linked toolkit calls through.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "testkit/CodePage.h"
#include "testkit/FileCallFake.h"
#include "testkit/Hex.h"
#include "testkit/ImportCounter.h"
#include "testkit/ImportPatch.h"
#include "testkit/TestFiles.h"

namespace {

// The counts of one call under the import counter; failAlloc makes that
// LocalAlloc call (and with failAll every later one) return no block.
typedef CountedCall<ResultCode> Counted;

template <typename Call>
Counted CountCalls(Call call, long failAlloc = 0, bool failAll = false)
{
    ImportFaults faults;
    faults.failLocalAllocAt = failAlloc;
    faults.failLocalAllocOnward = failAll;
    Counted counted = CountCall(0, COUNT_BLOCKS | COUNT_SEARCHES, call, faults);
    EXPECT_TRUE(counted.complete) << "imports not patched: " << counted.missing;
    return counted;
}

// The scratch folder's name carries the process id, so the code-page
// variants, which run side by side in one prefix, each have their own.
class RemoveRoutinesTest : public ::testing::Test {
protected:
    RemoveRoutinesTest() : scratch_("remove-routines") {}
    void SetUp() override
    {
        ASSERT_EQ(ExpectedCodePage(), GetACP());
        ASSERT_TRUE(IsFolder(scratch_.Path()));
    }
    // A fresh folder for one case, below the scratch folder.
    std::string CaseFolder(size_t i)
    {
        char name[32];
        sprintf(name, "case%u", static_cast<unsigned>(i));
        std::string folder = scratch_ / name;
        RemoveTree(folder);
        EXPECT_TRUE(MakeFolders(folder)) << folder;
        return folder;
    }
    ScratchFolder scratch_;
};

// ---------------------------------------------------------------------------
// DeleteFileForced

struct DeleteCase {
    const char* description;
    const char* tree;      // built below the case folder, lines split at '|'
    const char* target;    // relative to the case folder
    ResultCode expected;
    const char* left;      // ListTree of the case folder afterwards
};

const DeleteCase DELETE_CASES[] = {
    {"a plain file", "f a.txt|f b.txt", "a.txt", RC_SUCCESS, "b.txt "},
    {"a read-only file", "r a.txt", "a.txt", RC_SUCCESS, ""},
    {"a read-only hidden system file", "s a.txt", "a.txt", RC_SUCCESS, ""},
    {"a read-only file in a subfolder", "d sub|r sub\\a.txt", "sub\\a.txt", RC_SUCCESS, "sub\\ "},
    {"nothing at the path", "f b.txt", "a.txt", RC_DELETE_NOT_FOUND, "b.txt "},
    {"nothing at the path nor its folder", "", "none\\a.txt", RC_DELETE_NOT_FOUND, ""},
    {"a folder: access denied", "d sub|f sub\\a.txt", "sub", 0xE6010005u, "sub\\ sub\\a.txt "},
};

// The documented codes of refused deletes for the system errors the cases
// meet: the low 16 bits of the error the failing call leaves as the
// thread's last error.
struct KnownRefusal {
    DWORD error;
    ResultCode code;
    const char* name;
};

const KnownRefusal KNOWN_REFUSALS[] = {
    {ERROR_ACCESS_DENIED, 0xE6010005u, "access denied"},
    {ERROR_SHARING_VIOLATION, 0xE6010020u, "a sharing violation"},
};

// A refused delete's code is the documented one for the error the system
// reported (lastError, read right after the call).
void ExpectErrorCarried(ResultCode result, DWORD lastError, const std::string& what)
{
    if ((result & 0xFFFF0000u) != RC_DELETE_REFUSED || result == RC_DELETE_NOT_FOUND)
        return;
    for (size_t i = 0; i < sizeof KNOWN_REFUSALS / sizeof KNOWN_REFUSALS[0]; ++i) {
        if (KNOWN_REFUSALS[i].error == lastError) {
            EXPECT_EQ(Hex(KNOWN_REFUSALS[i].code), Hex(result))
                << what << ": expected the code documented for " << KNOWN_REFUSALS[i].name;
            return;
        }
    }
    ADD_FAILURE() << what << ": refused with " << Hex(result) << ", but the system reported "
                  << Hex(lastError) << ", which no documented refusal names";
}

std::vector<std::string> SplitLines(const char* text)
{
    std::vector<std::string> lines;
    std::string all = text;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('|', start);
        if (end == std::string::npos)
            end = all.size();
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(RemoveRoutinesTest, DeleteFileForcedDeletesFilesAndReportsTheRest)
{
    for (size_t i = 0; i < sizeof DELETE_CASES / sizeof DELETE_CASES[0]; ++i) {
        const DeleteCase& c = DELETE_CASES[i];
        std::string folder = CaseFolder(i);
        ASSERT_TRUE(BuildTree(folder, SplitLines(c.tree))) << c.description;
        SetLastError(0xdeadbeef);
        ResultCode result = DeleteFileForced((folder + "\\" + c.target).c_str());
        DWORD error = GetLastError();
        EXPECT_EQ(Hex(c.expected), Hex(result)) << c.description;
        ExpectErrorCarried(result, error, c.description);
        EXPECT_EQ(c.left, ListTree(folder)) << c.description << ": what is left";
    }
}

TEST_F(RemoveRoutinesTest, DeleteFileForcedReportsASharingViolationAndKeepsTheBitCleared)
{
    std::string path = scratch_ / "held.txt";
    ASSERT_TRUE(WriteTextFile(path, "held"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    DWORD before = ReadAttributes(path);
    SetLastError(0xdeadbeef);
    ResultCode result = DeleteFileForced(path.c_str());
    ExpectErrorCarried(result, GetLastError(), "a held file");
    DWORD attributes = ReadAttributes(path);
    CloseHandle(held);
    EXPECT_EQ(Hex(0xE6010020u), Hex(result)) << "a file open without delete sharing";
    EXPECT_EQ("held", ReadText(path));
    EXPECT_EQ(0u, attributes & FILE_ATTRIBUTE_READONLY)
        << "the read-only bit stays cleared; got " << Hex(attributes);
    EXPECT_EQ(Hex(before & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)), Hex(attributes))
        << "every other bit is kept";
}

BOOL WINAPI RefuseSetFileAttributes(const char*, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(RemoveRoutinesTest, DeleteFileForcedGoesOnWhenTheBitCannotBeCleared)
{
    std::string path = scratch_ / "locked.txt";
    ASSERT_TRUE(WriteTextFile(path, "locked"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    ResultCode result;
    {
        ImportPatch refuse(0, "kernel32.dll", "SetFileAttributesA",
                           reinterpret_cast<void*>(RefuseSetFileAttributes));
        ASSERT_TRUE(refuse.Active());
        SetLastError(0xdeadbeef);
        result = DeleteFileForced(path.c_str());
        ExpectErrorCarried(result, GetLastError(), "a read-only file");
    }
    EXPECT_EQ(Hex(0xE6010005u), Hex(result)) << "a read-only file: access denied";
    EXPECT_EQ("locked", ReadText(path));
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---------------------------------------------------------------------------
// RemoveFolderIfEmpty and RemoveFolderTree on the same kinds of folders

struct FolderCase {
    const char* description;
    const char* tree;
    const char* target;
    ResultCode ifEmpty;     // RemoveFolderIfEmpty's result
    const char* leftIfEmpty;
    ResultCode tree_;       // RemoveFolderTree's result
    const char* leftTree;
};

const FolderCase FOLDER_CASES[] = {
    {"an empty folder", "d x|f other.txt", "x", RC_SUCCESS, "other.txt ", RC_SUCCESS,
     "other.txt "},
    {"a folder holding one empty subfolder", "d x\\sub", "x", RC_EMPTY_NOT_EMPTY, "x\\ x\\sub\\ ",
     RC_SUCCESS, ""},
    {"a folder holding one hidden file", "d x|h x\\h.txt", "x", RC_EMPTY_NOT_EMPTY,
     "x\\ x\\h.txt ", RC_SUCCESS, ""},
    {"a folder holding one file", "d x|f x\\a", "x", RC_EMPTY_NOT_EMPTY, "x\\ x\\a ", RC_SUCCESS,
     ""},
    {"read-only files at several depths",
     "d x\\a\\b\\c|r x\\1.txt|r x\\a\\2.txt|s x\\a\\b\\3.txt|r x\\a\\b\\c\\4.txt|f x\\a\\b\\c\\5|"
     "h x\\a\\6|d x\\e\\f|r x\\e\\f\\7",
     "x", RC_EMPTY_NOT_EMPTY,
     "x\\ x\\1.txt x\\a\\ x\\a\\2.txt x\\a\\6 x\\a\\b\\ x\\a\\b\\3.txt x\\a\\b\\c\\ "
     "x\\a\\b\\c\\4.txt x\\a\\b\\c\\5 x\\e\\ x\\e\\f\\ x\\e\\f\\7 ",
     RC_SUCCESS, ""},
    {"nothing at the path", "f other.txt", "x", RC_EMPTY_NOT_FOUND, "other.txt ",
     RC_TREE_NOT_FOUND, "other.txt "},
    {"nothing at the path nor its folder", "", "x\\y", RC_EMPTY_NOT_FOUND, "",
     RC_TREE_NOT_FOUND, ""},
    {"a path that names a file", "f x", "x", RC_SUCCESS, "x ", RC_SUCCESS, "x "},
    {"a path that names a read-only file", "r x", "x", RC_SUCCESS, "x ", RC_SUCCESS, "x "},
};

TEST_F(RemoveRoutinesTest, FolderRoutinesRemoveWhatTheyMay)
{
    const size_t count = sizeof FOLDER_CASES / sizeof FOLDER_CASES[0];
    for (size_t i = 0; i < count; ++i) {
        const FolderCase& c = FOLDER_CASES[i];
        for (int routine = 0; routine < 2; ++routine) {
            std::string folder = CaseFolder(i);
            ASSERT_TRUE(BuildTree(folder, SplitLines(c.tree))) << c.description;
            std::string target = folder + "\\" + c.target;
            ResultCode result =
                routine == 0 ? RemoveFolderIfEmpty(target.c_str()) : RemoveFolderTree(target.c_str());
            const char* name = routine == 0 ? "RemoveFolderIfEmpty" : "RemoveFolderTree";
            EXPECT_EQ(Hex(routine == 0 ? c.ifEmpty : c.tree_), Hex(result))
                << name << ", " << c.description;
            EXPECT_EQ(routine == 0 ? c.leftIfEmpty : c.leftTree, ListTree(folder))
                << name << ", " << c.description << ": what is left";
            if (IsFile(target)) {
                EXPECT_EQ("content of " + std::string(c.target), ReadText(target))
                    << name << ", " << c.description;
            }
        }
    }
}

TEST_F(RemoveRoutinesTest, TreeKeepsAHeldFileAndTheFoldersAboveIt)
{
    std::string root = scratch_ / "tree";
    ASSERT_TRUE(BuildTree(root, SplitLines("d a\\b|d a\\c|d e\\f|r a\\b\\held.txt|f a\\b\\other|"
                                           "r a\\c\\x|f a\\y|f d.txt|r e\\f\\g")));
    std::string heldPath = root + "\\a\\b\\held.txt";
    HANDLE held =
        CreateFileA(heldPath.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ResultCode result = RemoveFolderTree(root.c_str());
    std::string left = ListTree(root);
    CloseHandle(held);
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
    EXPECT_TRUE(IsFolder(root)) << "the given folder stays above the held file";
    EXPECT_EQ("a\\ a\\b\\ a\\b\\held.txt ", left);
    EXPECT_EQ("content of a\\b\\held.txt", ReadText(heldPath));
}

// Links to folders outside the tree: neither they nor anything behind them
// is removed. Under Wine a removal of a link to an empty folder would take
// the target, so an empty target is among them.
TEST_F(RemoveRoutinesTest, TreeLeavesLinksToFoldersOutsideAlone)
{
    // The scratch clean-up takes the links before their targets, which it
    // could not see once dangling.
    std::string outside = scratch_ / "z-outside";
    std::string root = scratch_ / "tree";
    ASSERT_TRUE(BuildTree(outside, SplitLines("d full\\deep|d empty|r full\\a.txt|f full\\b|"
                                              "r full\\deep\\c")));
    ASSERT_TRUE(BuildTree(root, SplitLines("d sub|f sub\\x|r top.txt")));
    ASSERT_TRUE(MakeUnixSymlink(outside + "\\full", root + "\\sub\\to-full"));
    ASSERT_TRUE(MakeUnixSymlink(outside + "\\empty", root + "\\to-empty"));
    DWORD linkAttributes = ReadAttributes(root + "\\to-empty");
    ASSERT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              linkAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        << "a Unix link to a folder shows as " << Hex(linkAttributes);
    const std::string outsideListing =
        "empty\\ full\\ full\\a.txt full\\b full\\deep\\ full\\deep\\c ";
    ASSERT_EQ(outsideListing, ListTree(outside));

    EXPECT_EQ(Hex(RC_SUCCESS), Hex(RemoveFolderTree(root.c_str())));
    EXPECT_EQ(outsideListing, ListTree(outside)) << "nothing outside the tree is removed";
    EXPECT_NE(0u, ReadAttributes(outside + "\\full\\a.txt") & FILE_ATTRIBUTE_READONLY)
        << "nor changed";
    EXPECT_EQ("sub\\ sub\\to-full@ to-empty@ ", ListTree(root))
        << "the links stay, with the folders above them";

    // Given a link itself: nothing is removed through it.
    const char* links[] = {"\\to-empty", "\\sub\\to-full"};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Hex(RC_SUCCESS), Hex(RemoveFolderTree((root + links[i]).c_str()))) << links[i];
        EXPECT_EQ(outsideListing, ListTree(outside)) << "given the link " << links[i];
        EXPECT_TRUE(PathExists(root + links[i])) << links[i];
    }
    for (size_t i = 0; i < 2; ++i)
        RemoveTree(root + links[i]);
}

// ---------------------------------------------------------------------------
// Paths at the 260-byte limit. Blocks are 261 bytes: a search pattern fits
// for a folder of up to 256 bytes, a child path of up to 260.

// Makes a folder of exactly length bytes below base, made of 'd' runs;
// its path, or "" when it could not be made.
std::string MakeNestedFolder(const std::string& base, size_t length)
{
    std::string path = base;
    while (path.size() < length) {
        // Steps of 51 bytes leave more than 10 for the last one.
        size_t room = length - path.size() - 1;
        path += "\\" + Repeat('d', room > 60 ? 50 : room);
    }
    return path.size() == length && MakeFolders(path) ? path : "";
}

// Files past 259 bytes, made and removed by the wide-character calls.
bool MakeLongFile(const std::string& path)
{
    return WriteTextFile(path, "");
}

void DeleteLongFile(const std::string& path)
{
    RemoveTree(path);
}

// Below root: an empty folder whose search pattern does not fit its block
// (257 bytes), and a folder of 255 bytes holding a file whose child path
// (261 bytes) does not fit. The long file is the caller's to delete.
struct UnfitPaths {
    std::string tooDeep;
    std::string edge;
    std::string tooLong; // edge\abcde
};

bool MakeUnfitPaths(const std::string& root, UnfitPaths* paths)
{
    paths->tooDeep = MakeNestedFolder(root + "\\p", 257);
    paths->edge = MakeNestedFolder(root + "\\q", 255);
    paths->tooLong = paths->edge + "\\abcde";
    return paths->tooDeep != "" && paths->edge != "" && MakeLongFile(paths->tooLong);
}

TEST_F(RemoveRoutinesTest, TreeRemovesPathsThatFitTheirBlocks)
{
    std::string root = scratch_ / "deep";
    std::string deepest = MakeNestedFolder(root, 256);
    ASSERT_NE("", deepest);
    std::string file = deepest + "\\abc";
    ASSERT_EQ(260u, file.size());
    ASSERT_TRUE(WriteTextFile(file, "deep")) << file;
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(RemoveFolderTree(root.c_str())));
    EXPECT_FALSE(PathExists(root)) << "left: " << ListTree(root);
}

TEST_F(RemoveRoutinesTest, TreeRefusesPathsThatDoNotFitAndGoesOn)
{
    std::string root = scratch_ / "deep";
    // The unfit paths, with a file inside the folder whose pattern does not
    // fit, and beside the 261-byte child path one of 260.
    UnfitPaths unfit;
    ASSERT_TRUE(MakeUnfitPaths(root, &unfit));
    const std::string& tooDeep = unfit.tooDeep;
    const std::string& edge = unfit.edge;
    const std::string& tooLong = unfit.tooLong;
    std::string inTooDeep = tooDeep + "\\kept";
    std::string fits = edge + "\\abcd";
    ASSERT_TRUE(MakeLongFile(inTooDeep));
    ASSERT_TRUE(WriteTextFile(fits, "fits"));
    ASSERT_TRUE(BuildTree(root, SplitLines("d r\\s|r r\\s\\x|f z.txt")));

    ResultCode result = RemoveFolderTree(root.c_str());
    EXPECT_EQ(Hex(RC_TREE_PATH_TOO_LONG), Hex(result));
    EXPECT_TRUE(PathExists(inTooDeep)) << "a folder whose pattern does not fit is left alone";
    EXPECT_TRUE(IsFolder(tooDeep));
    EXPECT_TRUE(PathExists(tooLong)) << "a child path that does not fit is left alone";
    EXPECT_FALSE(PathExists(fits)) << "the rest of the folder is still processed";
    EXPECT_FALSE(PathExists(root + "\\r")) << "the rest of the tree is still processed";
    EXPECT_FALSE(PathExists(root + "\\z.txt"));

    // The folders given directly.
    EXPECT_EQ(Hex(RC_TREE_PATH_TOO_LONG), Hex(RemoveFolderTree(tooDeep.c_str())));
    EXPECT_TRUE(PathExists(inTooDeep));
    EXPECT_EQ(Hex(RC_TREE_PATH_TOO_LONG), Hex(RemoveFolderTree(edge.c_str())));
    EXPECT_TRUE(PathExists(tooLong));

    DeleteLongFile(inTooDeep);
    DeleteLongFile(tooLong);
}

TEST_F(RemoveRoutinesTest, IfEmptyRefusesAPatternThatDoesNotFit)
{
    std::string root = scratch_ / "deep";
    std::string fits = MakeNestedFolder(root + "\\a", 256);
    std::string tooLong = MakeNestedFolder(root + "\\b", 257);
    ASSERT_NE("", fits);
    ASSERT_NE("", tooLong);
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(RemoveFolderIfEmpty(fits.c_str())));
    EXPECT_FALSE(PathExists(fits)) << "an empty folder of 256 bytes is removed";
    EXPECT_EQ(Hex(RC_EMPTY_PATH_TOO_LONG), Hex(RemoveFolderIfEmpty(tooLong.c_str())));
    EXPECT_TRUE(IsFolder(tooLong)) << "an empty folder of 257 bytes is left alone";
}

// ---------------------------------------------------------------------------
// Blocks and searches

struct BalanceCase {
    const char* description;
    int routine;        // 0 DeleteFileForced, 1 RemoveFolderIfEmpty, 2 RemoveFolderTree
    const char* tree;
    const char* target; // relative, "" for the case folder itself
    ResultCode expected;
    long blocks;        // LocalAlloc calls
    long searches;      // searches opened
};

const BalanceCase BALANCE_CASES[] = {
    {"DeleteFileForced on a file", 0, "r a", "a", RC_SUCCESS, 0, 0},
    {"DeleteFileForced on nothing", 0, "", "a", RC_DELETE_NOT_FOUND, 0, 0},
    {"RemoveFolderIfEmpty on nothing", 1, "", "x", RC_EMPTY_NOT_FOUND, 0, 0},
    {"RemoveFolderIfEmpty on an empty folder", 1, "d x", "x", RC_SUCCESS, 1, 1},
    {"RemoveFolderIfEmpty on a full folder", 1, "d x\\y|f x\\z", "x", RC_EMPTY_NOT_EMPTY, 1, 1},
    {"RemoveFolderIfEmpty on a file", 1, "f x", "x", RC_SUCCESS, 1, 0},
    {"RemoveFolderTree on nothing", 2, "", "x", RC_TREE_NOT_FOUND, 0, 0},
    {"RemoveFolderTree on an empty folder", 2, "d x", "x", RC_SUCCESS, 2, 1},
    {"RemoveFolderTree on a file", 2, "f x", "x", RC_SUCCESS, 2, 0},
    {"RemoveFolderTree on four levels", 2, "d x\\a\\b|d x\\c|f x\\a\\b\\f|r x\\c\\g|f x\\h", "x",
     RC_SUCCESS, 8, 4},
};

TEST_F(RemoveRoutinesTest, BlocksAndSearchesBalanceOnEveryPath)
{
    for (size_t i = 0; i < sizeof BALANCE_CASES / sizeof BALANCE_CASES[0]; ++i) {
        const BalanceCase& c = BALANCE_CASES[i];
        std::string folder = CaseFolder(i);
        ASSERT_TRUE(BuildTree(folder, SplitLines(c.tree))) << c.description;
        std::string target = folder + "\\" + c.target;
        Counted counted = CountCalls([&] {
            return c.routine == 0   ? DeleteFileForced(target.c_str())
                   : c.routine == 1 ? RemoveFolderIfEmpty(target.c_str())
                                    : RemoveFolderTree(target.c_str());
        });
        const ImportTally& t = counted.tally;
        EXPECT_EQ(Hex(c.expected), Hex(counted.result)) << c.description;
        EXPECT_EQ(c.blocks, t.blockRequests) << c.description << ": blocks taken";
        EXPECT_EQ(t.blockRequests, t.blocksFreed) << c.description << ": blocks freed";
        EXPECT_EQ(0, t.blocksNotZeroFilled261)
            << c.description << ": every block zero-filled, 261 bytes";
        EXPECT_EQ(c.searches, t.searchesOpened) << c.description << ": searches opened";
        EXPECT_EQ(t.searchesOpened, t.searchesClosed) << c.description << ": searches closed";
        EXPECT_EQ("", DescribeImbalance(t)) << c.description;
    }
}

// Paths that do not fit, and links, balance too.
TEST_F(RemoveRoutinesTest, BlocksAndSearchesBalanceOnRefusals)
{
    std::string root = scratch_ / "deep";
    UnfitPaths unfit;
    ASSERT_TRUE(MakeUnfitPaths(root, &unfit));
    std::string target = scratch_ / "target";
    ASSERT_TRUE(MakeFolders(target));
    ASSERT_TRUE(MakeUnixSymlink(target, root + "\\link"));

    struct Call {
        const char* description;
        std::string path;
        bool ifEmpty;
        ResultCode expected;
    } calls[] = {
        {"RemoveFolderIfEmpty on a 257-byte folder", unfit.tooDeep, true, RC_EMPTY_PATH_TOO_LONG},
        {"RemoveFolderTree on a 257-byte folder", unfit.tooDeep, false, RC_TREE_PATH_TOO_LONG},
        {"RemoveFolderTree on a link", root + "\\link", false, RC_SUCCESS},
        {"RemoveFolderTree on a tree with refusals and a link", root, false,
         RC_TREE_PATH_TOO_LONG},
    };
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        const Call& call = calls[i];
        Counted counted = CountCalls([&] {
            return call.ifEmpty ? RemoveFolderIfEmpty(call.path.c_str())
                                : RemoveFolderTree(call.path.c_str());
        });
        const ImportTally& t = counted.tally;
        EXPECT_EQ(Hex(call.expected), Hex(counted.result)) << call.description;
        EXPECT_EQ(t.blockRequests, t.blocksFreed) << call.description << ": blocks freed";
        EXPECT_EQ(t.searchesOpened, t.searchesClosed) << call.description << ": searches closed";
        EXPECT_EQ("", DescribeImbalance(t)) << call.description;
    }
    EXPECT_TRUE(IsFolder(target));
    RemoveTree(root + "\\link");
    DeleteLongFile(unfit.tooLong);
}

struct NoMemoryCase {
    const char* description;
    int routine;       // 1 RemoveFolderIfEmpty, 2 RemoveFolderTree
    const char* tree;
    long failAlloc;    // the failing LocalAlloc call
    bool failAll;
    ResultCode expected;
    const char* left;  // ListTree of the case folder
    long searches;
};

const NoMemoryCase NO_MEMORY_CASES[] = {
    {"RemoveFolderIfEmpty without its block", 1, "d x", 1, false, RC_EMPTY_NO_MEMORY, "x\\ ", 0},
    {"RemoveFolderTree without its child block", 2, "d x\\a|f x\\b", 1, false, RC_TREE_NO_MEMORY,
     "x\\ x\\a\\ x\\b ", 0},
    {"RemoveFolderTree without its pattern block", 2, "d x\\a|f x\\b", 2, false,
     RC_TREE_NO_MEMORY, "x\\ x\\a\\ x\\b ", 0},
    {"RemoveFolderTree without a subfolder's child block", 2, "d x\\a|f x\\a\\c|f x\\b", 3, false,
     RC_TREE_NO_MEMORY, "x\\ x\\a\\ x\\a\\c ", 1},
    {"RemoveFolderTree without a subfolder's pattern block", 2, "d x\\a|f x\\a\\c|f x\\b", 4,
     false, RC_TREE_NO_MEMORY, "x\\ x\\a\\ x\\a\\c ", 1},
    {"RemoveFolderTree without any block", 2, "d x\\a|f x\\b", 1, true, RC_TREE_NO_MEMORY,
     "x\\ x\\a\\ x\\b ", 0},
};

TEST_F(RemoveRoutinesTest, ABlockThatCannotBeHadIsNeverWrittenThrough)
{
    for (size_t i = 0; i < sizeof NO_MEMORY_CASES / sizeof NO_MEMORY_CASES[0]; ++i) {
        const NoMemoryCase& c = NO_MEMORY_CASES[i];
        std::string folder = CaseFolder(i);
        ASSERT_TRUE(BuildTree(folder, SplitLines(c.tree))) << c.description;
        std::string target = folder + "\\x";
        Counted counted = CountCalls(
            [&] {
                return c.routine == 1 ? RemoveFolderIfEmpty(target.c_str())
                                      : RemoveFolderTree(target.c_str());
            },
            c.failAlloc, c.failAll);
        const ImportTally& t = counted.tally;
        EXPECT_EQ(Hex(c.expected), Hex(counted.result)) << c.description;
        EXPECT_EQ(c.left, ListTree(folder)) << c.description << ": what is left";
        EXPECT_LE(1, t.blocksRefused) << c.description << ": the failure was injected";
        EXPECT_EQ(t.blockRequests - t.blocksRefused, t.blocksFreed)
            << c.description << ": every block that was had is freed";
        EXPECT_EQ(c.searches, t.searchesOpened) << c.description << ": searches opened";
        EXPECT_EQ(t.searchesOpened, t.searchesClosed) << c.description << ": searches closed";
    }
}

// ---------------------------------------------------------------------------
// Searches that return their entries in other orders. The search runs on a
// real folder; its entries are replaced by a script (the kit's file-call
// fake on this program's imports).

struct CountingCase {
    const char* entries; // the search's entries, split at '|'
    ResultCode expected;
};

// The first entry never counts, whatever its name; a later ".." never
// does; everything else later counts, a "." among them.
const CountingCase COUNTING_CASES[] = {
    {".|..", RC_SUCCESS},
    {".", RC_SUCCESS},
    {"x", RC_SUCCESS},
    {"..", RC_SUCCESS},
    {".|..|..", RC_SUCCESS},
    {"..|.", RC_EMPTY_NOT_EMPTY},
    {".|..|.", RC_EMPTY_NOT_EMPTY},
    {".|..|x", RC_EMPTY_NOT_EMPTY},
    {".|...", RC_EMPTY_NOT_EMPTY},
    {".|..x", RC_EMPTY_NOT_EMPTY},
    {".|.. ", RC_EMPTY_NOT_EMPTY},
    {"x|y|..", RC_EMPTY_NOT_EMPTY},
};

TEST_F(RemoveRoutinesTest, IfEmptyCountsByTheSearchOrder)
{
    for (size_t i = 0; i < sizeof COUNTING_CASES / sizeof COUNTING_CASES[0]; ++i) {
        const CountingCase& c = COUNTING_CASES[i];
        std::string folder = CaseFolder(i) + "\\x";
        ASSERT_TRUE(MakeFolders(folder));
        ResultCode result;
        {
            FileCallFake scripted(0);
            ASSERT_TRUE(scripted.Patched("FindFirstFileA FindNextFileA"));
            scripted.script = SplitLines(c.entries);
            result = RemoveFolderIfEmpty(folder.c_str());
        }
        EXPECT_EQ(Hex(c.expected), Hex(result)) << "entries \"" << c.entries << "\"";
        EXPECT_EQ(c.expected != RC_SUCCESS, PathExists(folder))
            << "entries \"" << c.entries << "\": a folder counted empty is removed, else kept";
    }
}

TEST_F(RemoveRoutinesTest, TreeNeverDescendsIntoDotEntries)
{
    std::string root = scratch_ / "tree";
    ASSERT_TRUE(BuildTree(root, SplitLines("d a\\b|d c|r a\\b\\f|f a\\g|f h")));
    ResultCode result;
    long searches;
    {
        FileCallFake scripted(0);
        ASSERT_TRUE(scripted.Patched("FindFirstFileA FindNextFileA"));
        scripted.injectDots = true;
        // Counted above the script, which it calls through.
        ImportCounter counter(0, COUNT_SEARCHES);
        ASSERT_TRUE(counter.Complete());
        result = RemoveFolderTree(root.c_str());
        searches = counter.Tally().searchesOpened;
    }
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
    EXPECT_FALSE(PathExists(root)) << "left: " << ListTree(root);
    EXPECT_EQ(4, searches) << "one search for each of the four folders, none for \".\" or \"..\"";
}

// Under code page 932 a name's trail byte may be 0x5C; such names are
// joined and removed whole.
TEST_F(RemoveRoutinesTest, TreeRemovesDoubleByteNames)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "double-byte names need code page 932";
    std::string root = scratch_ / "tree";
    ASSERT_TRUE(BuildTree(root, SplitLines("d \x95\x5C|r \x95\x5C\\\x95\x5C.txt|f \x83\x5C")));
    ASSERT_EQ("\x83\x5C \x95\x5C\\ \x95\x5C\\\x95\x5C.txt ", ListTree(root));
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(RemoveFolderTree(root.c_str())));
    EXPECT_FALSE(PathExists(root)) << "left: " << ListTree(root);
}

// Names in Greek letters, made by wide calls. Code page 1252 lacks them: its
// search records give best-fit look-alikes ("Fases.txt") or question marks,
// with the short names the system made. Code page 932 has them.
const wchar_t GREEK_FILE[] = L"\x03A6\x03B1\x03C3\x03B5\x03C3.txt";
const wchar_t GREEK_FOLDER[] = L"\x03BE\x03BB";
const wchar_t GREEK_LINK[] = L"\x03A6\x03B1\x03C3\x03B5\x03C3-link";

// True when the code page has an exact form of text.
bool HasAnsiForm(const std::wstring& text)
{
    char out[MAX_PATH];
    BOOL usedDefault = FALSE;
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, out, sizeof out, 0,
                               &usedDefault) != 0 &&
           usedDefault == FALSE;
}

std::string JoinWide(const std::vector<std::wstring>& names)
{
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        char utf8[4 * MAX_PATH];
        WideCharToMultiByte(CP_UTF8, 0, names[i].c_str(), -1, utf8, sizeof utf8, 0, 0);
        joined += std::string(utf8) + " ";
    }
    return joined;
}

struct GreekTreeCase {
    const char* what;
    bool shortNames; // false: the search records carry none (8.3 off)
};

const GreekTreeCase GREEK_TREE_CASES[] = {
    {"with short names", true},
    {"without short names", false},
};

// A tree holding a Greek-named read-only file, a Greek-named folder with a
// file in it, the look-alike of that file and a Greek-named link to a folder
// outside. Each entry whose name the code page lacks is taken by its short
// name; without short names it stays, and only what the look-alike names is
// removed in its place. The link stays with what it points at.
TEST_F(RemoveRoutinesTest, TreeTakesNamesTheCodePageLacksByTheirShortNames)
{
    const bool greekFits = HasAnsiForm(GREEK_FILE);
    for (size_t i = 0; i < sizeof GREEK_TREE_CASES / sizeof GREEK_TREE_CASES[0]; ++i) {
        const GreekTreeCase& c = GREEK_TREE_CASES[i];
        SCOPED_TRACE(c.what);
        std::string outside = scratch_ / "z-outside";
        std::string root = CaseFolder(i);
        ASSERT_TRUE(BuildTree(outside, SplitLines("d target|r target\\kept.txt")));
        const std::wstring wideRoot = Wide(root);
        const std::wstring file = wideRoot + L"\\" + GREEK_FILE;
        const std::wstring folder = wideRoot + L"\\" + GREEK_FOLDER;
        ASSERT_TRUE(WriteFileWide(file, "Greek"));
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), 0));
        ASSERT_TRUE(WriteFileWide(folder + L"\\" + GREEK_FILE, "Greek in a folder"));
        ASSERT_TRUE(WriteTextFile(root + "\\Fases.txt", "look-alike"));
        ASSERT_TRUE(MakeUnixSymlinkWide(Wide(outside + "\\target"), wideRoot + L"\\" + GREEK_LINK));
        const std::string outsideBefore = ListTree(outside);

        ResultCode result;
        {
            FileCallFake records(0);
            ASSERT_TRUE(records.Patched("FindFirstFileA FindNextFileA"));
            records.dropShortNames = !c.shortNames;
            result = RemoveFolderTree(root.c_str());
        }
        EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
        EXPECT_EQ(outsideBefore, ListTree(outside)) << "behind the link";
        std::vector<std::wstring> expected;
        std::vector<std::wstring> expectedInFolder;
        if (c.shortNames || greekFits) {
            expected.push_back(GREEK_LINK);
        } else {
            // Question marks name nothing; the file's look-alike is the other
            // file, removed in its place.
            expected.push_back(GREEK_FILE);
            expected.push_back(GREEK_LINK);
            expected.push_back(GREEK_FOLDER);
            expectedInFolder.push_back(GREEK_FILE);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(JoinWide(expected), JoinWide(ListFolderWide(root))) << "left in the tree";
        if (!expectedInFolder.empty()) {
            WCHAR shortPath[MAX_PATH];
            ASSERT_NE(0u, GetShortPathNameW(folder.c_str(), shortPath, MAX_PATH));
            char ansi[MAX_PATH];
            WideCharToMultiByte(CP_ACP, 0, shortPath, -1, ansi, sizeof ansi, 0, 0);
            EXPECT_EQ(JoinWide(expectedInFolder), JoinWide(ListFolderWide(ansi)))
                << "left in the Greek folder";
        }
        RemoveTreeWide(wideRoot + L"\\" + GREEK_LINK);
        RemoveTreeWide(wideRoot);
        RemoveTree(outside);
    }
}

// A character that the code page's search records turn into a backslash (a
// best-fit look-alike), 0 when it has none among these.
wchar_t FindBackslashLookAlike()
{
    const wchar_t candidates[] = {0xFF3C, 0x00A5, 0x2216};
    for (size_t i = 0; i < sizeof candidates / sizeof candidates[0]; ++i) {
        char out[8] = "";
        if (WideCharToMultiByte(CP_ACP, 0, &candidates[i], 1, out, sizeof out, 0, 0) == 1 &&
            out[0] == '\\')
            return candidates[i];
    }
    return 0;
}

// An entry whose look-alike holds a backslash ("..\\z-sibling" for
// "..\xFF3Cz-sibling"): joined to the folder it would name the folder's
// sibling. With a short name the entry is taken by that; without one it is
// left alone, and the sibling is never touched.
TEST_F(RemoveRoutinesTest, TreeNeverFollowsALookAlikeThatHoldsASeparator)
{
    const wchar_t backslash = FindBackslashLookAlike();
    if (backslash == 0)
        GTEST_SKIP() << "no look-alike of a backslash under code page " << GetACP();
    for (size_t i = 0; i < sizeof GREEK_TREE_CASES / sizeof GREEK_TREE_CASES[0]; ++i) {
        const GreekTreeCase& c = GREEK_TREE_CASES[i];
        SCOPED_TRACE(c.what);
        std::string sibling = scratch_ / "z-sibling";
        ASSERT_TRUE(BuildTree(sibling, SplitLines("d inner|f inner\\kept.txt|r kept.txt")));
        const std::string siblingBefore = ListTree(sibling);
        std::string root = scratch_ / "tree";
        ASSERT_TRUE(MakeFolders(root));
        const std::wstring escape = Wide(root) + L"\\.." + backslash + L"z-sibling";
        ASSERT_TRUE(CreateDirectoryW(escape.c_str(), 0));
        ASSERT_TRUE(WriteFileWide(escape + L"\\inside.txt", "inside"));
        ResultCode result;
        {
            FileCallFake records(0);
            ASSERT_TRUE(records.Patched("FindFirstFileA FindNextFileA"));
            records.dropShortNames = !c.shortNames;
            result = RemoveFolderTree(root.c_str());
        }
        EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
        EXPECT_EQ(siblingBefore, ListTree(sibling)) << "the folder's sibling";
        EXPECT_EQ(c.shortNames ? 0u : 1u, ListFolderWide(root).size()) << "left in the tree";
        RemoveTreeWide(Wide(root));
        RemoveTree(sibling);
    }
}

} // namespace
