// The copy engine when a copy or a replace fails half way: a disk that
// fills during the copy (the system's copy leaves what it wrote), an older
// copy in use, a stand-in that a stopped setup left, something else at the
// stand-in's name. Mode 0 copies each file in full beside its place under
// a stand-in name and only then replaces the older copy: in one step where
// the system can, by renames alone where it answers as 98/Me (faked in the
// program's lookups; the _win98 run keeps NT's calls and reports 98's
// version, and still replaces in one step). The modes that never replace
// remove a file they cut short, and never a file that was there before.
// Every call runs under the log of the program's own file-system imports.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "fstool/tests/FsFakes.h"
#include "testkit/Hex.h"
#include "testkit/TestFiles.h"
#include "testkit/Windows98.h"
#include "testkit/Windows98Answers.h"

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
    PARTIAL_LEFT,     // a read-only stand-in ~.txt that a stopped setup left
    PARTIAL_IN_USE,   // the new ~.txt cannot be moved or deleted (in use)
    HARD_LINK,        // ~.txt is a hard link to linked.txt, outside the destination
    READ_ONLY_LINK,   // the same, linked.txt read-only
    STAND_IN_FOLDER,  // ~.txt is a folder holding kept.txt
    FOLDER_LINK,      // ~.txt is a link to the folder linked, outside, holding kept.txt
    ASIDE_LEFT,       // a read-only _.txt "left" that a stopped 98/Me setup left
    ASIDE_FAILS,      // renaming a.txt aside to _.txt fails
    MOVE_IN_FAILS,    // renaming ~.txt into a.txt's place fails
    MOVE_BACK_FAILS,  // that fails, and renaming _.txt back fails too
};

struct ReplaceCase {
    const char* what;
    int oldCopy; // the destination holds a.txt OLD_A first: 0 no, 1 plain, 2 read-only
    Fault fault;
    // The outcome where the system replaces in one step, and where it
    // answers as 98/Me. The destination afterwards: A new a.txt, a old
    // a.txt, b new b.txt, P ~.txt holding the new bytes, O _.txt holding the
    // old ones, L _.txt "left", F the folder ~.txt with kept.txt, K the
    // folder link ~.txt.
    ResultCode result;
    const char* tree;
    ResultCode result98;
    const char* tree98;
};

const ResultCode OK = RC_SUCCESS;
const ResultCode FAILED = RC_COPY_FILE_FAILED;

const ReplaceCase REPLACE_CASES[] = {
    {"over nothing", 0, NO_FAULT, OK, "Ab", OK, "Ab"},
    {"over an older copy", 1, NO_FAULT, OK, "Ab", OK, "Ab"},
    {"over a read-only older copy", 2, NO_FAULT, OK, "Ab", OK, "Ab"},
    {"cut short over nothing", 0, CUT_COPY, FAILED, "b", FAILED, "b"},
    {"cut short over an older copy", 1, CUT_COPY, FAILED, "ab", FAILED, "ab"},
    {"cut short over a read-only older copy", 2, CUT_COPY, FAILED, "ab", FAILED, "ab"},
    {"over an older copy in use", 1, OLD_IN_USE, FAILED, "ab", FAILED, "ab"},
    {"over a read-only older copy in use", 2, OLD_IN_USE, FAILED, "ab", FAILED, "ab"},
    {"over an older copy held open", 1, OLD_HELD_OPEN, FAILED, "ab", FAILED, "ab"},
    {"over a partial copy a stopped setup left", 1, PARTIAL_LEFT, OK, "Ab", OK, "Ab"},
    {"over nothing but a partial copy a stopped setup left", 0, PARTIAL_LEFT, OK, "Ab", OK,
     "Ab"},
    // The replace fails and the older copy stays (98/Me: renamed back); the
    // partial copy in use cannot be removed either, and b.txt, whose
    // stand-in it is too, is not copied.
    {"the replace fails, its partial copy in use", 1, PARTIAL_IN_USE, FAILED, "aP", FAILED,
     "aP"},
    // Whatever stands at the stand-in name is removed, never written
    // through, never descended into: the copy is made anew. A folder there
    // fails every file whose stand-in it is.
    {"a hard link at the stand-in name", 1, HARD_LINK, OK, "Ab", OK, "Ab"},
    // Its read-only bit is the linked file's too: never cleared, the link
    // stays (H: ~.txt holding the linked bytes).
    {"a read-only hard link at the stand-in name", 1, READ_ONLY_LINK, FAILED, "aH", FAILED,
     "aH"},
    {"a folder at the stand-in name", 1, STAND_IN_FOLDER, FAILED, "aF", FAILED, "aF"},
    {"a folder link at the stand-in name", 1, FOLDER_LINK, FAILED, "aK", FAILED, "aK"},
    // 98/Me renames the older copy aside, the new one in, and the older one
    // back when that fails: a working copy is always left. One step never
    // renames.
    {"an older copy set aside by a stopped setup", 1, ASIDE_LEFT, OK, "AbL", OK, "Ab"},
    {"the older copy cannot be renamed aside", 1, ASIDE_FAILS, OK, "Ab", FAILED, "ab"},
    {"the new copy cannot be renamed into place", 1, MOVE_IN_FAILS, OK, "Ab", FAILED, "ab"},
    {"the new copy cannot be renamed over a read-only older copy", 2, MOVE_IN_FAILS, OK, "Ab",
     FAILED, "ab"},
    // Both copies stay under their stand-in names, and b.txt, whose copy
    // would clear them, is not copied.
    {"neither the new copy nor the older one back", 1, MOVE_BACK_FAILS, OK, "Ab", FAILED,
     "OP"},
};

std::string ExpectedTree(const char* letters)
{
    std::vector<std::string> entries;
    for (const char* l = letters; *l != '\0'; ++l) {
        switch (*l) {
        case 'A': entries.push_back("a.txt=" + NEW_A); break;
        case 'a': entries.push_back(std::string("a.txt=") + OLD_A); break;
        case 'b': entries.push_back("b.txt=" + NEW_B); break;
        case 'P': entries.push_back("~.txt=" + NEW_A); break;
        case 'O': entries.push_back(std::string("_.txt=") + OLD_A); break;
        case 'L': entries.push_back("_.txt=left"); break;
        case 'F':
            entries.push_back("~.txt/");
            entries.push_back("~.txt/kept.txt=kept");
            break;
        case 'K': entries.push_back("~.txt/"); break;
        case 'H': entries.push_back("~.txt=linked bytes"); break;
        }
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i)
        out += (i == 0 ? "" : "|") + entries[i];
    return out;
}

// The two ways of replacing: the system's own answers (one step; in the
// _win98 run, an NT system that reports 98's version), and 98/Me's answers
// faked in the program's lookups.
struct Family {
    const char* what;
    bool answers98;
};

const Family FAMILIES[] = {
    {"the system's answers", false},
    {"98/Me's answers", true},
};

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
            if (!entry.IsLink())
                SetFileAttributesA(entry.path.c_str(), entry.IsFolder()
                                                           ? FILE_ATTRIBUTE_DIRECTORY
                                                           : FILE_ATTRIBUTE_NORMAL);
            return true;
        });
        RemoveTree(destination());
    }

    // What stands at the stand-in names before the call.
    void PlaceStandIns(Fault fault, const std::string& partial, const std::string& aside)
    {
        if (fault == PARTIAL_LEFT) {
            ASSERT_TRUE(WriteTextFile(partial, "cut"));
            ASSERT_TRUE(GiveAttributes(partial, FILE_ATTRIBUTE_READONLY));
        }
        if (fault == ASIDE_LEFT) {
            ASSERT_TRUE(WriteTextFile(aside, "left"));
            ASSERT_TRUE(GiveAttributes(aside, FILE_ATTRIBUTE_READONLY));
        }
        if (fault == HARD_LINK || fault == READ_ONLY_LINK) {
            SetFileAttributesA((root_ / "linked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
            ASSERT_TRUE(WriteTextFile(root_ / "linked.txt", "linked bytes"));
            ASSERT_TRUE(MakeUnixHardLink(root_ / "linked.txt", partial));
            ASSERT_EQ("linked bytes", ReadText(partial));
        }
        if (fault == READ_ONLY_LINK) {
            ASSERT_TRUE(GiveAttributes(root_ / "linked.txt", FILE_ATTRIBUTE_READONLY));
            ASSERT_NE(0u, ReadAttributes(partial) & FILE_ATTRIBUTE_READONLY)
                << "one file with two names";
        }
        if (fault == STAND_IN_FOLDER) {
            ASSERT_TRUE(MakeFolders(partial));
            ASSERT_TRUE(WriteTextFile(partial + "\\kept.txt", "kept"));
        }
        if (fault == FOLDER_LINK) {
            ASSERT_TRUE(MakeFolders(root_ / "linked"));
            ASSERT_TRUE(WriteTextFile(root_ / "linked\\kept.txt", "kept"));
            ASSERT_TRUE(MakeUnixSymlink(root_ / "linked", partial));
            ASSERT_TRUE(IsLinkToFolder(ReadAttributes(partial)));
        }
    }

    // What lies outside the destination after the call: the files linked
    // keep their bytes.
    void ExpectOutsideKept(Fault fault)
    {
        if (fault == HARD_LINK || fault == READ_ONLY_LINK) {
            EXPECT_EQ("linked bytes", ReadText(root_ / "linked.txt"))
                << "the copy was written through the hard link";
        }
        if (fault == READ_ONLY_LINK) {
            EXPECT_NE(0u, ReadAttributes(root_ / "linked.txt") & FILE_ATTRIBUTE_READONLY)
                << "the linked file's read-only bit was cleared";
        }
        if (fault == FOLDER_LINK) {
            EXPECT_EQ("kept.txt", JoinNames(ListFolder(root_ / "linked"), ", "));
            EXPECT_EQ("kept", ReadText(root_ / "linked\\kept.txt"));
        }
    }

    std::string destination() const { return root_ / "dest"; }
    std::string source(const std::string& name) const { return root_ / ("origin\\" + name); }

    ScratchFolder root_;
};

// The calls of one case, checked against each family's way of putting the
// new copy in place: a copy made anew beside its place, an older copy's
// attributes reset only once the new copy is complete, never deleted in
// its place; one step, or 98/Me's renames.
void ExpectReplaceCalls(const ReplaceCase& c, bool answers98,
                        const std::vector<FileCallFake::Call>& calls, const std::string& a,
                        const std::string& partial, const std::string& aside,
                        const std::string& source)
{
    bool copied = false;
    bool setAside = false;
    bool movedIn = false;
    bool replaced = false;
    for (size_t k = 0; k < calls.size(); ++k) {
        const FileCallFake::Call& call = calls[k];
        if (call.what.compare(0, 4, "copy") == 0 && call.path == source) {
            EXPECT_EQ(partial, call.second) << "a.txt is copied beside its place first";
            EXPECT_EQ("copy-keep", call.what) << "the copy is not made anew";
            copied = true;
        }
        if (call.what == "setattr" && call.path == a) {
            EXPECT_TRUE(copied) << "the older copy's attributes were reset before the copy";
            EXPECT_NE(CUT_COPY, c.fault) << "the older copy was touched after a failed copy";
        }
        EXPECT_FALSE(call.what == "delete" && call.path == a) << "the older copy deleted";
        if (call.what == "move") {
            EXPECT_TRUE(answers98) << "renamed where the system replaces in one step: "
                                   << call.path << " > " << call.second;
        }
        if (call.what == "move" && call.path == a && call.second == aside) {
            EXPECT_TRUE(copied) << "the older copy set aside before the new one was complete";
            setAside = true;
        }
        if (call.what == "move" && call.path == partial && call.second == a) {
            EXPECT_EQ(c.oldCopy != 0, setAside) << "the older copy set aside first";
            movedIn = true;
        }
        if (call.what == "delete" && call.path == aside) {
            EXPECT_FALSE(setAside && !movedIn)
                << "the older copy deleted before the new one was in place";
        }
        if (call.what == "move-replace" && call.path == partial && call.second == a)
            replaced = true;
    }
    const bool complete = c.fault != CUT_COPY && c.fault != STAND_IN_FOLDER &&
                          c.fault != FOLDER_LINK && c.fault != READ_ONLY_LINK;
    const bool asideRefused =
        c.fault == OLD_IN_USE || c.fault == OLD_HELD_OPEN || c.fault == ASIDE_FAILS;
    EXPECT_EQ(complete, replaced) << "a replace in one step asked for";
    EXPECT_EQ(complete && answers98 && (c.oldCopy == 0 || !asideRefused), movedIn)
        << "~.txt renamed into a.txt's place";
}

TEST_F(CopyReplaceTest, ListedFilesReplaceAnOlderCopyOnlyWithACompleteOne)
{
    const std::string a = destination() + "\\a.txt";
    const std::string partial = destination() + "\\~.txt";
    const std::string aside = destination() + "\\_.txt";
    for (size_t f = 0; f < sizeof FAMILIES / sizeof FAMILIES[0]; ++f) {
        const Family& family = FAMILIES[f];
        for (size_t i = 0; i < sizeof REPLACE_CASES / sizeof REPLACE_CASES[0]; ++i) {
            const ReplaceCase& c = REPLACE_CASES[i];
            SCOPED_TRACE(std::string(c.what) + ", " + family.what +
                         (RunsAsWindows98() ? ", reporting 98" : ""));
            ClearDestination();
            RemoveTree(root_ / "linked");
            ASSERT_TRUE(MakeFolders(destination()));
            if (c.oldCopy != 0) {
                ASSERT_TRUE(WriteTextFile(a, OLD_A));
                ASSERT_TRUE(GiveAttributes(a, c.oldCopy == 2 ? FILE_ATTRIBUTE_READONLY : 0));
            }
            PlaceStandIns(c.fault, partial, aside);
            if (HasFatalFailure())
                return;
            const DWORD oldAttributes = ReadAttributes(a);
            HANDLE held = INVALID_HANDLE_VALUE;
            if (c.fault == OLD_HELD_OPEN) {
                held =
                    CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
                ASSERT_NE(INVALID_HANDLE_VALUE, held);
            }
            const char* list[] = {"a.txt", "b.txt", 0};
            ResultCode result;
            std::vector<FileCallFake::Call> calls;
            {
                // 98/Me's answers first, so that the log's MoveFileExA
                // passes its calls to the stub.
                std::unique_ptr<Windows98Answers> answers;
                if (family.answers98) {
                    answers.reset(new Windows98Answers(0));
                    ASSERT_TRUE(answers->Active());
                }
                FileCallLog log;
                ASSERT_TRUE(log.Active());
                ASSERT_TRUE(log.Patched("MoveFileExA"));
                if (c.fault == CUT_COPY)
                    log.cutCopies[source("a.txt")] = 100;
                if (c.fault == OLD_IN_USE)
                    log.inUse.insert(a);
                if (c.fault == PARTIAL_IN_USE)
                    log.inUse.insert(partial);
                if (c.fault == ASIDE_FAILS)
                    log.failingMoves.insert(std::make_pair(a, aside));
                if (c.fault == MOVE_IN_FAILS || c.fault == MOVE_BACK_FAILS)
                    log.failingMoves.insert(std::make_pair(partial, a));
                if (c.fault == MOVE_BACK_FAILS)
                    log.failingMoves.insert(std::make_pair(aside, a));
                SetLastError(0xdeadbeef);
                const std::string origin = root_ / "origin";
                result =
                    CopyFileSet(0, destination().c_str(), origin.c_str(), list, COPY_LISTED_FILES);
                calls = log.calls;
                EXPECT_LE(log.longestPath, 259u);
            }
            if (held != INVALID_HANDLE_VALUE)
                CloseHandle(held);
            const ResultCode expected = family.answers98 ? c.result98 : c.result;
            const std::string tree = family.answers98 ? c.tree98 : c.tree;
            EXPECT_EQ(Hex(expected), Hex(result));
            EXPECT_EQ(ExpectedTree(tree.c_str()), Tree(destination()));
            ExpectOutsideKept(c.fault);
            // The older copy exactly as it was, or the new one as its source.
            if (tree.find('a') != std::string::npos) {
                EXPECT_EQ(Hex(oldAttributes), Hex(ReadAttributes(a)))
                    << "the older copy's attributes";
            }
            if (tree.find('A') != std::string::npos) {
                EXPECT_EQ(Hex(ReadAttributes(source("a.txt"))), Hex(ReadAttributes(a)))
                    << "the new copy's attributes";
            }
            ExpectReplaceCalls(c, family.answers98, calls, a, partial, aside, source("a.txt"));
        }
    }
    ClearDestination();
}

// The stand-in names are no longer than the file's own: a destination path
// of 259 bytes, the most a path may have, copies in mode 0, over nothing and
// over an older copy, in both ways of replacing.
TEST_F(CopyReplaceTest, ListedFilesCopyToADestinationPathOf259Bytes)
{
    const std::string base = destination() + "\\";
    const std::string folder = base + Repeat('l', 259 - base.size() - strlen("\\a.txt"));
    const std::string a = folder + "\\a.txt";
    ASSERT_EQ(259u, a.size());
    for (size_t f = 0; f < sizeof FAMILIES / sizeof FAMILIES[0]; ++f) {
        const Family& family = FAMILIES[f];
        SCOPED_TRACE(family.what);
        ClearDestination();
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "over nothing" : "over an older copy");
            if (pass == 1) {
                ASSERT_TRUE(WriteTextFile(a, OLD_A));
            }
            std::unique_ptr<Windows98Answers> answers;
            if (family.answers98) {
                answers.reset(new Windows98Answers(0));
                ASSERT_TRUE(answers->Active());
            }
            const char* list[] = {"a.txt", 0};
            const std::string origin = root_ / "origin";
            SetLastError(0xdeadbeef);
            ResultCode result =
                CopyFileSet(0, folder.c_str(), origin.c_str(), list, COPY_LISTED_FILES);
            EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
            EXPECT_EQ("a.txt", JoinNames(ListFolder(folder), ", "));
            EXPECT_EQ(NEW_A, ReadText(a));
        }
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
