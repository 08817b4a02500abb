// The copy engine when a copy or a replace fails half way: a disk that
// fills during the copy (the system's copy leaves what it wrote), an older
// copy in use, a partial copy that a stopped setup left. Mode 0 copies each
// file in full beside its place and only then replaces the older copy: in
// one step on the 2000/XP family, by delete and rename on 98/Me (this
// program's _win98 run). The modes that never replace remove a file they
// cut short, and never a file that was there before. Every call runs under
// the log of the program's own file-system imports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "fstool/tests/FsFakes.h"
#include "testkit/Hex.h"
#include "testkit/TestFiles.h"
#include "testkit/Windows98.h"

namespace {

const char OLD_A[] = "old a";
// Long enough that a cut copy is visibly cut.
const std::string NEW_A = "new a " + Repeat('x', 3000);
const std::string NEW_B = "new b";

// What goes wrong in a case.
enum Fault {
    NO_FAULT,
    CUT_COPY,         // the copy of a.txt writes 100 bytes, then the disk is full
    OLD_IN_USE,       // the older a.txt is in use (the fake refuses its delete and moves)
    OLD_HELD_OPEN,    // the older a.txt is held open by this program, without delete sharing
    PARTIAL_LEFT,     // a read-only a.txt.new that a stopped setup left
    PARTIAL_IN_USE,   // the new a.txt.new cannot be moved or deleted (in use)
};

// Which family's way of replacing a case is for.
enum Families { BOTH, ONLY_98, ONLY_2000 };

struct ReplaceCase {
    const char* what;
    int oldCopy; // the destination holds a.txt OLD_A first: 0 no, 1 plain, 2 read-only
    Fault fault;
    Families families;
    ResultCode result;
    const char* tree; // the destination afterwards: A new a.txt, a old a.txt, P a.txt.new
                      // holding the new bytes, b new b.txt
};

const ReplaceCase REPLACE_CASES[] = {
    {"over nothing", 0, NO_FAULT, BOTH, RC_SUCCESS, "Ab"},
    {"over an older copy", 1, NO_FAULT, BOTH, RC_SUCCESS, "Ab"},
    {"over a read-only older copy", 2, NO_FAULT, BOTH, RC_SUCCESS, "Ab"},
    {"cut short over nothing", 0, CUT_COPY, BOTH, RC_COPY_FILE_FAILED, "b"},
    {"cut short over an older copy", 1, CUT_COPY, BOTH, RC_COPY_FILE_FAILED, "ab"},
    {"cut short over a read-only older copy", 2, CUT_COPY, BOTH, RC_COPY_FILE_FAILED, "ab"},
    {"over an older copy in use", 1, OLD_IN_USE, BOTH, RC_COPY_FILE_FAILED, "ab"},
    {"over a read-only older copy in use", 2, OLD_IN_USE, BOTH, RC_COPY_FILE_FAILED, "ab"},
    {"over an older copy held open", 1, OLD_HELD_OPEN, BOTH, RC_COPY_FILE_FAILED, "ab"},
    {"over a partial copy a stopped setup left", 1, PARTIAL_LEFT, BOTH, RC_SUCCESS, "Ab"},
    {"over nothing but a partial copy a stopped setup left", 0, PARTIAL_LEFT, BOTH, RC_SUCCESS,
     "Ab"},
    // 98/Me: the older copy is deleted before the rename, which then fails:
    // the complete new copy stays under its partial name for the next install.
    {"the rename after the delete fails", 1, PARTIAL_IN_USE, ONLY_98, RC_COPY_FILE_FAILED, "Pb"},
    // 2000/XP: the replace fails and the older copy stays; the partial copy
    // in use cannot be removed either.
    {"the replace fails, its partial copy in use", 1, PARTIAL_IN_USE, ONLY_2000,
     RC_COPY_FILE_FAILED, "aPb"},
};

std::string ExpectedTree(const char* letters)
{
    std::string out;
    for (const char* l = letters; *l != '\0'; ++l) {
        out += out.empty() ? "" : "|";
        out += *l == 'A'   ? "a.txt=" + NEW_A
               : *l == 'a' ? std::string("a.txt=") + OLD_A
               : *l == 'P' ? "a.txt.new=" + NEW_A
                           : "b.txt=" + NEW_B;
    }
    return out;
}

class CopyReplaceTest : public ::testing::Test {
protected:
    CopyReplaceTest() : root_("copy-replace") {}

    void SetUp() override
    {
        ASSERT_EQ(StartedForWindows98(), RunsAsWindows98());
        ASSERT_TRUE(MakeFolders(root_ / "origin"));
        ASSERT_TRUE(WriteTextFile(root_ / "origin\\a.txt", NEW_A));
        ASSERT_TRUE(WriteTextFile(root_ / "origin\\b.txt", NEW_B));
        ASSERT_TRUE(MakeFolders(root_ / "origin\\sub"));
        ASSERT_TRUE(WriteTextFile(root_ / "origin\\sub\\a.txt", NEW_A));
    }

    // Removes what a case left, read-only files included.
    void ClearDestination()
    {
        VisitTree(destination(), [](const TreeEntry& entry) {
            SetFileAttributesA(entry.path.c_str(), entry.IsFolder() ? FILE_ATTRIBUTE_DIRECTORY
                                                                      : FILE_ATTRIBUTE_NORMAL);
            return true;
        });
        RemoveTree(destination());
    }

    std::string destination() const { return root_ / "dest"; }
    std::string source(const std::string& name) const { return root_ / ("origin\\" + name); }

    ScratchFolder root_;
};

TEST_F(CopyReplaceTest, ListedFilesReplaceAnOlderCopyOnlyWithACompleteOne)
{
    const bool win98 = RunsAsWindows98();
    const std::string a = destination() + "\\a.txt";
    const std::string partial = a + ".new";
    for (size_t i = 0; i < sizeof REPLACE_CASES / sizeof REPLACE_CASES[0]; ++i) {
        const ReplaceCase& c = REPLACE_CASES[i];
        if ((c.families == ONLY_98 && !win98) || (c.families == ONLY_2000 && win98))
            continue;
        SCOPED_TRACE(std::string(c.what) + (win98 ? ", 98/Me" : ", 2000/XP"));
        ClearDestination();
        ASSERT_TRUE(MakeFolders(destination()));
        if (c.oldCopy != 0) {
            ASSERT_TRUE(WriteTextFile(a, OLD_A));
            ASSERT_TRUE(GiveAttributes(a, c.oldCopy == 2 ? FILE_ATTRIBUTE_READONLY : 0));
        }
        if (c.fault == PARTIAL_LEFT) {
            ASSERT_TRUE(WriteTextFile(partial, "cut"));
            ASSERT_TRUE(GiveAttributes(partial, FILE_ATTRIBUTE_READONLY));
        }
        const DWORD oldAttributes = ReadAttributes(a);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.fault == OLD_HELD_OPEN) {
            held = CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
        }
        const char* list[] = {"a.txt", "b.txt", 0};
        ResultCode result;
        std::vector<FileCallFake::Call> calls;
        {
            FileCallLog log;
            ASSERT_TRUE(log.Active());
            if (!win98) {
                ASSERT_TRUE(log.Patched("MoveFileExA"));
            }
            if (c.fault == CUT_COPY)
                log.cutCopies[source("a.txt")] = 100;
            if (c.fault == OLD_IN_USE)
                log.inUse.insert(a);
            if (c.fault == PARTIAL_IN_USE)
                log.inUse.insert(partial);
            SetLastError(0xdeadbeef);
            const std::string origin = root_ / "origin";
            result = CopyFileSet(0, destination().c_str(), origin.c_str(), list, COPY_LISTED_FILES);
            calls = log.calls;
            EXPECT_LE(log.longestPath, 259u);
        }
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(Hex(c.result), Hex(result));
        EXPECT_EQ(ExpectedTree(c.tree), Tree(destination()));
        // The older copy exactly as it was, or the new one as its source.
        std::string tree = c.tree;
        if (tree.find('a') != std::string::npos) {
            EXPECT_EQ(Hex(oldAttributes), Hex(ReadAttributes(a))) << "the older copy's attributes";
        }
        if (tree.find('A') != std::string::npos) {
            EXPECT_EQ(Hex(ReadAttributes(source("a.txt"))), Hex(ReadAttributes(a)))
                << "the new copy's attributes";
        }
        // The way each family puts the new copy in place; an older copy's
        // attributes are reset only once the new copy is complete.
        bool copied = false;
        bool deleted = false;
        bool replaced = false;
        for (size_t k = 0; k < calls.size(); ++k) {
            const FileCallFake::Call& call = calls[k];
            if (call.what.compare(0, 4, "copy") == 0 && call.path == source("a.txt")) {
                EXPECT_EQ(partial, call.second) << "a.txt is copied beside its place first";
                copied = true;
            }
            if (call.what == "setattr" && call.path == a) {
                EXPECT_TRUE(copied) << "the older copy's attributes were reset before the copy";
                EXPECT_NE(CUT_COPY, c.fault) << "the older copy was touched after a failed copy";
            }
            if (call.what == "delete" && call.path == a) {
                EXPECT_TRUE(win98 && copied) << "the older copy deleted, not replaced";
                deleted = true;
            }
            if (call.path == partial && call.second == a) {
                EXPECT_EQ(win98 ? "move" : "move-replace", call.what);
                EXPECT_EQ(win98 && c.oldCopy != 0, deleted) << "the older copy deleted first";
                replaced = true;
            }
        }
        // 98/Me renames only once the older copy is deleted.
        bool oldStays = c.fault == OLD_IN_USE || c.fault == OLD_HELD_OPEN;
        EXPECT_EQ(c.fault != CUT_COPY && !(win98 && oldStays), replaced)
            << "a.txt.new put in a.txt's place";
        EXPECT_EQ(win98 && c.oldCopy != 0 && c.fault != CUT_COPY, deleted)
            << "the older copy was deleted";
    }
    ClearDestination();
}

// Modes 1, 2 and 6 with the copy of a.txt (and of sub\a.txt) cut short by a
// full disk: the cut files are removed, the result is as if nothing failed,
// and a file that was there before stays as it was.
struct KeepCase {
    const char* what;
    CopyMode mode;
    bool oldCopy;     // a.txt OLD_A is at the destination first
    bool sourceHeld;  // the source a.txt is held open without sharing: the copy
                      // fails before it writes anything
    const char* tree;
};

const KeepCase KEEP_CASES[] = {
    {"mode 1, cut short", COPY_PATTERNS, false, false, "b.txt=new b"},
    {"mode 1, over an older copy", COPY_PATTERNS, true, false, "a.txt=old a|b.txt=new b"},
    {"mode 2, cut short", COPY_FOLDER_FILES, false, false, "b.txt=new b"},
    {"mode 2, over an older copy", COPY_FOLDER_FILES, true, false, "a.txt=old a|b.txt=new b"},
    {"mode 2, a source in use over an older copy", COPY_FOLDER_FILES, true, true,
     "a.txt=old a|b.txt=new b"},
    {"mode 6, cut short here and below", COPY_FOLDER_TREE, false, false, "b.txt=new b|sub/"},
    {"mode 6, over an older copy", COPY_FOLDER_TREE, true, false,
     "a.txt=old a|b.txt=new b|sub/"},
};

TEST_F(CopyReplaceTest, NeverReplacingModesLeaveNoCutFile)
{
    const std::string a = destination() + "\\a.txt";
    for (size_t i = 0; i < sizeof KEEP_CASES / sizeof KEEP_CASES[0]; ++i) {
        const KeepCase& c = KEEP_CASES[i];
        SCOPED_TRACE(c.what);
        ClearDestination();
        if (c.oldCopy) {
            ASSERT_TRUE(MakeFolders(destination()));
            ASSERT_TRUE(WriteTextFile(a, OLD_A));
        }
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.sourceHeld) {
            held = CreateFileA(source("a.txt").c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
        }
        const char* patterns[] = {"*.txt", 0};
        ResultCode result;
        {
            FileCallLog log;
            ASSERT_TRUE(log.Active());
            if (!c.sourceHeld) {
                log.cutCopies[source("a.txt")] = 100;
                log.cutCopies[source("sub\\a.txt")] = 100;
            }
            SetLastError(0xdeadbeef);
            const std::string origin = root_ / "origin";
            result = CopyFileSet(0, destination().c_str(), origin.c_str(),
                                 c.mode == COPY_PATTERNS ? patterns : 0, c.mode);
            EXPECT_LE(log.longestPath, 259u);
        }
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(Hex(RC_SUCCESS), Hex(result)) << "a failed copy in these modes is not reported";
        EXPECT_EQ(c.tree, Tree(destination()));
    }
    ClearDestination();
}

} // namespace
