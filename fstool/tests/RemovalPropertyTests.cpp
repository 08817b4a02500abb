// The removal routines never act outside the folder they are given. Links
// to files are deleted as links, with no attribute written through them; a
// link to a folder given to RemoveFolderIfEmpty removes nothing; and over a
// seeded sample of random trees, RemoveFolderTree and UninstallArraymon
// leave everything outside byte for byte as it was, take everything inside
// that the system lets go, and give back every block and search.
//
// Links to folders are Unix symbolic links, made from the host side. Links
// to files cannot be made under Wine (it shows them as plain files, and a
// delete removes the target), so the import table reports the bit for
// them.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "testkit/CodePage.h"
#include "testkit/DeviceNames.h"
#include "testkit/FileCallFake.h"
#include "testkit/Hex.h"
#include "testkit/ImportCounter.h"
#include "testkit/InstalledState.h"
#include "testkit/MediaFixture.h"
#include "testkit/PropertySample.h"
#include "testkit/TestFiles.h"

namespace {

// The lines as a list for BuildTree.
template <size_t N>
std::vector<std::string> Lines(const char* const (&lines)[N])
{
    return std::vector<std::string>(lines, lines + N);
}

// A file's attributes and bytes, a folder's attributes, or "missing".
std::string RecordOf(const std::string& path, DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "missing";
    char bits[16];
    sprintf(bits, "%08lX ", attributes);
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? bits + ReadText(path) : bits;
}

// What is at path and, for a folder that is no link, everything below it:
// the record that must not change outside the folder being removed.
void SnapshotInto(const std::string& path, std::map<std::string, std::string>* snapshot)
{
    DWORD attributes = ReadAttributes(path);
    (*snapshot)[path] = RecordOf(path, attributes);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        IsLinkToFolder(attributes))
        return;
    VisitTree(path, [&](const TreeEntry& entry) {
        (*snapshot)[entry.path] = RecordOf(entry.path, entry.attributes);
        return true;
    });
}

// The listing of ListTreeEntries as a set, to compare with a model's.
std::set<std::string> ListTreeSet(const std::string& root)
{
    std::vector<std::string> listing = ListTreeEntries(root);
    return std::set<std::string>(listing.begin(), listing.end());
}

std::string JoinListing(const std::set<std::string>& listing)
{
    return JoinNames(std::vector<std::string>(listing.begin(), listing.end()), " ");
}

class RemovalPropertyTest : public ::testing::Test {
protected:
    // The scratch folder's name carries the process id, which keeps the
    // code-page variants apart.
    RemovalPropertyTest() : scratch_("removal_property") {}
    void SetUp() override
    {
        ASSERT_EQ(ExpectedCodePage(), GetACP());
        ASSERT_TRUE(IsFolder(scratch_.Path()));
    }
    ScratchFolder scratch_;
};

// ---------------------------------------------------------------------------
// Links to files, reported through the import table

// The kit's file-call fake on this program (which links the toolkit)
// reports the paths in fileLinks as links to files; these are the calls it
// must have patched.
const char LINK_REPORT_CALLS[] =
    "GetFileAttributesA FindFirstFileA FindNextFileA SetFileAttributesA";

// The attribute writes made through any of the links, "" for none.
std::string WritesThroughLinks(const std::vector<std::string>& writes,
                               const std::set<std::string>& links)
{
    std::string through;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (links.count(writes[i]) != 0)
            through += writes[i] + "; ";
    }
    return through;
}

bool WasWritten(const std::vector<std::string>& writes, const std::string& path)
{
    return std::find(writes.begin(), writes.end(), path) != writes.end();
}

TEST_F(RemovalPropertyTest, TreeDeletesLinksToFilesAsLinks)
{
    std::string root = scratch_ / "tree";
    const char* const lines[] = {"d sub",         "f link-plain",   "r link-read-only",
                                 "r sub\\link-ro", "s sub\\link-sys", "f sub\\link-deep",
                                 "r file-ro",     "f file-plain",   "s sub\\file-sys"};
    ASSERT_TRUE(BuildTree(root, Lines(lines)));
    std::set<std::string> links;
    const char* const linkNames[] = {"link-plain", "link-read-only", "sub\\link-ro",
                                     "sub\\link-sys", "sub\\link-deep"};
    for (size_t i = 0; i < sizeof linkNames / sizeof linkNames[0]; ++i)
        links.insert(root + "\\" + linkNames[i]);
    ResultCode result;
    std::vector<std::string> writes;
    {
        FileCallFake report(0);
        ASSERT_TRUE(report.Patched(LINK_REPORT_CALLS));
        report.fileLinks = links;
        ASSERT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY),
                  GetFileAttributesA((root + "\\link-read-only").c_str()) &
                      (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
            << "the patched read reports a read-only link to a file";
        result = RemoveFolderTree(root.c_str());
        writes = report.PathsOf("setattr");
    }
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
    EXPECT_EQ("", WritesThroughLinks(writes, links))
        << "attributes written through links to files";
    EXPECT_TRUE(WasWritten(writes, root + "\\file-ro")) << "a read-only file's bit is still cleared";
    EXPECT_TRUE(WasWritten(writes, root + "\\sub\\file-sys"));
    // The delete takes a link that is not read-only; a read-only one stays
    // with its bit, and with it the folders above it.
    EXPECT_EQ("link-read-only sub\\ sub\\link-ro sub\\link-sys ", ListTree(root));
    const char* const kept[] = {"link-read-only", "sub\\link-ro", "sub\\link-sys"};
    for (size_t i = 0; i < sizeof kept / sizeof kept[0]; ++i) {
        std::string path = root + "\\" + kept[i];
        EXPECT_NE(0u, ReadAttributes(path) & FILE_ATTRIBUTE_READONLY) << kept[i];
        EXPECT_EQ(std::string("content of ") + kept[i], ReadText(path)) << kept[i];
    }
}

struct ForcedLinkCase {
    const char* description;
    const char* line;   // the entry built
    ResultCode expected;
    bool left;
};

const ForcedLinkCase FORCED_LINK_CASES[] = {
    {"a link to a file", "f link", RC_SUCCESS, false},
    {"a read-only link to a file", "r link", 0xE6010005u, true},
    {"a read-only hidden system link to a file", "s link", 0xE6010005u, true},
};

TEST_F(RemovalPropertyTest, DeleteFileForcedWritesNoAttributeThroughALink)
{
    for (size_t i = 0; i < sizeof FORCED_LINK_CASES / sizeof FORCED_LINK_CASES[0]; ++i) {
        const ForcedLinkCase& c = FORCED_LINK_CASES[i];
        std::string folder = scratch_ / "forced";
        RemoveTree(folder);
        ASSERT_TRUE(BuildTree(folder, std::vector<std::string>(1, c.line))) << c.description;
        std::string link = folder + "\\link";
        DWORD before = ReadAttributes(link);
        std::set<std::string> links;
        links.insert(link);
        ResultCode result;
        std::vector<std::string> writes;
        {
            FileCallFake report(0);
            ASSERT_TRUE(report.Patched(LINK_REPORT_CALLS));
            report.fileLinks = links;
            result = DeleteFileForced(link.c_str());
            writes = report.PathsOf("setattr");
        }
        EXPECT_EQ(Hex(c.expected), Hex(result)) << c.description;
        EXPECT_EQ("", WritesThroughLinks(writes, links)) << c.description;
        EXPECT_EQ(c.left, PathExists(link)) << c.description;
        if (c.left) {
            EXPECT_EQ(Hex(before), Hex(ReadAttributes(link))) << c.description << ": bits kept";
        }
    }
    RemoveTree(scratch_ / "forced");
}

// ---------------------------------------------------------------------------
// RemoveFolderIfEmpty given a link to a folder

TEST_F(RemovalPropertyTest, IfEmptyRemovesNothingThroughALinkToAFolder)
{
    // Links first in the scratch clean-up, which could not see a dangling
    // one's target.
    std::string outside = scratch_ / "z-outside";
    const char* const targets[] = {"d empty", "d full", "r full\\a.txt", "d holds-folder\\inner"};
    ASSERT_TRUE(BuildTree(outside, Lines(targets)));
    const char* const linked[] = {"empty", "full", "holds-folder"};
    std::map<std::string, std::string> before;
    SnapshotInto(outside, &before);
    for (size_t i = 0; i < sizeof linked / sizeof linked[0]; ++i) {
        std::string link = scratch_ / (std::string("link-to-") + linked[i]);
        ASSERT_TRUE(MakeUnixSymlink(outside + "\\" + linked[i], link)) << linked[i];
        ASSERT_TRUE(IsLinkToFolder(ReadAttributes(link))) << "a Unix link shows as "
                                                          << Hex(ReadAttributes(link));
        CountedCall<ResultCode> counted = CountCall(0, COUNT_SEARCHES | COUNT_BLOCKS, [&] {
            return RemoveFolderIfEmpty(link.c_str());
        });
        ASSERT_TRUE(counted.complete) << "not counted: " << counted.missing;
        const ImportTally& tally = counted.tally;
        EXPECT_EQ(Hex(RC_SUCCESS), Hex(counted.result)) << "a link to " << linked[i];
        EXPECT_TRUE(IsLinkToFolder(ReadAttributes(link))) << "the link to " << linked[i]
                                                          << " stays";
        EXPECT_EQ(0, tally.searchesOpened) << "searches through the link to " << linked[i];
        EXPECT_EQ(0, tally.blocksAllocated) << "blocks for the link to " << linked[i];
        std::map<std::string, std::string> after;
        SnapshotInto(outside, &after);
        EXPECT_EQ("", CompareRecords(before, after)) << "given the link to " << linked[i];
        // A dangling link would be out of the clean-up's sight.
        MakeFolders(outside + "\\" + linked[i]);
        RemoveTree(link);
    }
}

// ---------------------------------------------------------------------------
// Random trees

// Folders outside the trees that links point at, each with a small tree.
const char* const SENTINEL_LINES[] = {
    "d s0\\sub\\deep", "r s0\\read-only.txt", "f s0\\plain.txt", "s s0\\sub\\system.dat",
    "f s0\\sub\\deep\\file", "d s0\\empty", "d s1", "d s2", "s s2\\only.sys", "d s3\\a\\b",
    "r s3\\a\\b\\leaf",
};
const char* const SENTINEL_TARGETS[] = {"s0", "s1", "s2", "s3", "s0\\sub", "s3\\a"};

// One entry of a random tree.
struct TreeItem {
    std::string path;  // below the root
    char kind;         // 'd' folder, 'f' file, 'l' link to a folder outside
    DWORD attributes;  // what the file was given
    size_t parent;     // index of its folder, NO_PARENT for the root
    bool held;         // a file the test holds open without delete sharing
};

const size_t NO_PARENT = static_cast<size_t>(-1);
// The longest folder whose search pattern still fits its block, and the
// longest file path.
const size_t FOLDER_LIMIT = 256;
const size_t FILE_LIMIT = 259;

// The key under which the file system compares names: without regard to
// case, also of non-ASCII letters.
std::wstring NameKey(const std::string& name)
{
    std::wstring wide = Wide(name);
    if (!wide.empty())
        CharUpperBuffW(&wide[0], static_cast<DWORD>(wide.size()));
    return wide;
}

// A double-byte character of the code page (932, 936, 949 or 950) that
// converts to one character and back to the same bytes; trail byte 0x5C
// often (949 has none: those draws are drawn again).
std::string DoubleByteCharacter(SampleRandom* random)
{
    for (;;) {
        char pair[3];
        if (GetACP() == 932)
            pair[0] = static_cast<char>(random->Chance(80) ? random->Between(0x88, 0x9F)
                                                           : random->Between(0xE0, 0xEA));
        else
            pair[0] = static_cast<char>(random->Between(0x81, 0xFE));
        pair[1] = static_cast<char>(random->Chance(35) ? 0x5C : random->Between(0x40, 0xFC));
        pair[2] = '\0';
        if (static_cast<unsigned char>(pair[1]) == 0x7F)
            continue;
        WCHAR wide[4];
        if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pair, 2, wide, 4) != 1 ||
            wide[0] == 0x30FB)
            continue;
        char back[8];
        BOOL lossy = FALSE;
        int length = WideCharToMultiByte(CP_ACP, 0, wide, 1, back, sizeof back, 0, &lossy);
        if (length == 2 && !lossy && back[0] == pair[0] && back[1] == pair[1])
            return std::string(pair, 2);
    }
}

const char NAME_BYTES[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";

// A random name that fits room bytes (at least 1).
std::string RandomEntryName(SampleRandom* random, size_t room)
{
    uint32_t style = random->Below(100);
    std::string name;
    if (style < 5 && room >= 1 && room <= 200) {
        // At the limit: the whole path is as long as it may be.
        name = Repeat('m', room);
        name[0] = NAME_BYTES[random->Below(sizeof NAME_BYTES - 1)];
        return name;
    }
    uint32_t characters = random->Between(1, 12);
    for (uint32_t i = 0; i < characters; ++i) {
        if (style >= 80 && random->Chance(50)) {
            if (RunsUnderDoubleByteCodePage())
                name += DoubleByteCharacter(random);
            else
                name += static_cast<char>(random->Between(0xC0, 0xFE));
        } else if (style >= 70 && i > 0 && i + 1 < characters && random->Chance(30)) {
            name += random->Chance(50) ? ' ' : '.';
        } else {
            name += NAME_BYTES[random->Below(sizeof NAME_BYTES - 1)];
        }
    }
    if (random->Chance(30))
        name += random->Chance(50) ? ".txt" : ".lnk";
    // Names that Windows opens as devices ("nul", "com1.txt") are no entries
    // of a tree.
    if (name.size() > room || IsDeviceName(Wide(name)))
        return "";
    return name;
}

// A random tree below an existing, empty root, built while it is drawn:
// an entry that cannot be made (a name taken, a link the host would not
// make) is drawn again or left out, so that the model holds what is on
// disk.
class RandomTree {
public:
    RandomTree(const std::string& root, const std::string& outside, uint32_t seed)
        : root_(root), outside_(outside), random_(seed)
    {
    }
    ~RandomTree() { ReleaseHeldFiles(); }

    bool Build(uint32_t maxEntries, bool links)
    {
        uint32_t size = random_.Below(100);
        uint32_t entries = size < 60   ? random_.Between(1, 25)
                           : size < 90 ? random_.Between(26, 100)
                                       : random_.Between(101, 300);
        if (entries > maxEntries)
            entries = maxEntries;
        uint32_t linkCount = links && random_.Chance(40) ? random_.Between(1, 2) : 0;
        folders_.push_back(NO_PARENT);
        keys_[NO_PARENT] = std::set<std::wstring>();
        for (uint32_t i = 0; i < entries; ++i) {
            uint32_t kind = random_.Below(100);
            if (linkCount > 0 && kind < 6) {
                if (!AddLink())
                    return false;
                --linkCount;
            } else if (kind < 30) {
                AddFolder();
            } else if (!AddFile()) {
                return false;
            }
        }
        return true;
    }

    // Why Build failed.
    const std::string& Failure() const { return failure_; }

    // Folders that RemoveFolderTree searches: the root and its real
    // subfolders.
    long FolderCount() const
    {
        long count = 1;
        for (size_t i = 0; i < entries_.size(); ++i)
            count += entries_[i].kind == 'd' ? 1 : 0;
        return count;
    }

    // What must be left: held files and links, with every folder above
    // them. The root itself is listed as "".
    std::set<std::string> ExpectedListing(bool* rootLeft) const
    {
        std::vector<bool> left(entries_.size(), false);
        *rootLeft = false;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i].held && entries_[i].kind != 'l')
                continue;
            *rootLeft = true;
            for (size_t at = i; at != NO_PARENT; at = entries_[at].parent)
                left[at] = true;
        }
        std::set<std::string> listing;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (!left[i])
                continue;
            const TreeItem& e = entries_[i];
            listing.insert(e.path + (e.kind == 'd' ? "\\" : e.kind == 'l' ? "@" : ""));
        }
        return listing;
    }

    // Held files: still there with their bytes, the read-only bit cleared
    // and every other bit kept. "" when they are.
    std::string CheckHeldFiles() const
    {
        std::string wrong;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const TreeItem& e = entries_[i];
            if (!e.held)
                continue;
            std::string path = root_ + "\\" + e.path;
            DWORD expected = e.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
            DWORD got = ReadAttributes(path) &
                        (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            if (ReadText(path) != Content(e.path))
                wrong += "held file " + e.path + " lost its bytes; ";
            else if (got != expected)
                wrong += "held file " + e.path + " has attributes " + Hex(got) + ", not " +
                         Hex(expected) + "; ";
        }
        return wrong;
    }

    void ReleaseHeldFiles()
    {
        for (size_t i = 0; i < held_.size(); ++i)
            CloseHandle(held_[i]);
        held_.clear();
    }

    // The tree as lines, to show with a failure.
    std::string Describe() const
    {
        std::string text;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const TreeItem& e = entries_[i];
            char line[32];
            sprintf(line, "  %c %s%s", e.kind, e.held ? "held " : "",
                    e.kind == 'f' ? Hex(e.attributes).c_str() : "");
            text += std::string(line) + " " + e.path + " [" + HexBytes(e.path) + "]\n";
        }
        return text;
    }

private:
    static std::string Content(const std::string& path) { return "inside: " + path; }

    bool Fail(const std::string& why)
    {
        failure_ = why;
        return false;
    }

    std::string FullPath(size_t parent) const
    {
        return parent == NO_PARENT ? root_ : root_ + "\\" + entries_[parent].path;
    }

    // Draws a free name below a random folder, for a path of at most limit
    // bytes, and of ASCII only when asked; false when no name could be
    // drawn.
    bool DrawPlace(size_t limit, bool asciiOnly, size_t* parent, std::string* name)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            *parent = folders_[random_.Below(static_cast<uint32_t>(folders_.size()))];
            std::string folder = FullPath(*parent);
            size_t used = folder.size() + 1;
            if (used >= limit)
                continue;
            *name = RandomEntryName(&random_, limit - used);
            if (name->empty() || keys_[*parent].count(NameKey(*name)) != 0)
                continue;
            if (asciiOnly && !IsAscii(folder + *name))
                continue;
            return true;
        }
        return false;
    }

    static bool IsAscii(const std::string& text)
    {
        for (size_t i = 0; i < text.size(); ++i) {
            if (static_cast<unsigned char>(text[i]) >= 0x80)
                return false;
        }
        return true;
    }

    void Record(size_t parent, const std::string& name, char kind, DWORD attributes, bool held)
    {
        TreeItem e;
        e.path = parent == NO_PARENT ? name : entries_[parent].path + "\\" + name;
        e.kind = kind;
        e.attributes = attributes;
        e.parent = parent;
        e.held = held;
        keys_[parent].insert(NameKey(name));
        entries_.push_back(e);
        if (kind == 'd') {
            folders_.push_back(entries_.size() - 1);
            keys_[entries_.size() - 1] = std::set<std::wstring>();
        }
    }

    void AddFolder()
    {
        size_t parent;
        std::string name;
        if (!DrawPlace(FOLDER_LIMIT, false, &parent, &name))
            return;
        std::string path = FullPath(parent) + "\\" + name;
        if (CreateDirectoryA(path.c_str(), 0) != FALSE)
            Record(parent, name, 'd', FILE_ATTRIBUTE_DIRECTORY, false);
    }

    bool AddFile()
    {
        size_t parent;
        std::string name;
        if (!DrawPlace(FILE_LIMIT, false, &parent, &name))
            return true;
        std::string relative = parent == NO_PARENT ? name : entries_[parent].path + "\\" + name;
        std::string path = FullPath(parent) + "\\" + name;
        uint32_t pick = random_.Below(100);
        DWORD attributes = pick < 50   ? 0
                           : pick < 65 ? FILE_ATTRIBUTE_READONLY
                           : pick < 75 ? FILE_ATTRIBUTE_HIDDEN
                           : pick < 85 ? FILE_ATTRIBUTE_SYSTEM
                                       : FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                             FILE_ATTRIBUTE_SYSTEM;
        if (!WriteTextFile(path, Content(relative)))
            return Fail("cannot write " + path);
        if (!GiveAttributes(path, attributes))
            return Fail("cannot give " + Hex(attributes) + " to " + path);
        bool held = held_.size() < 3 && random_.Chance(4);
        if (held) {
            HANDLE handle =
                CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
            if (handle == INVALID_HANDLE_VALUE)
                return Fail("cannot hold " + path);
            held_.push_back(handle);
        }
        Record(parent, name, 'f', attributes, held);
        return true;
    }

    // The host makes the link from a command line, which carries ASCII
    // paths only.
    bool AddLink()
    {
        size_t parent;
        std::string name;
        if (!DrawPlace(FILE_LIMIT, true, &parent, &name))
            return true;
        std::string target = outside_ + "\\" + random_.Pick(SENTINEL_TARGETS);
        std::string path = FullPath(parent) + "\\" + name;
        if (!MakeUnixSymlink(target, path) || !IsLinkToFolder(ReadAttributes(path)))
            return Fail("cannot link " + path + " to " + target);
        Record(parent, name, 'l', FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, false);
        return true;
    }

    std::string root_;
    std::string outside_;
    SampleRandom random_;
    std::vector<TreeItem> entries_;
    std::vector<size_t> folders_;
    std::map<size_t, std::set<std::wstring> > keys_;
    std::vector<HANDLE> held_;
    std::string failure_;
};

std::string ReplayHint(const TreeSample& sample, uint32_t index, const char* test)
{
    char text[200];
    sprintf(text, "seed 0x%08X, tree %u (replay: ARRAYMON_PROPERTY_SEED=0x%08X "
                  "ARRAYMON_TREE_REPLAY=%u, --gtest_filter=*%s)",
            static_cast<unsigned>(sample.seed), static_cast<unsigned>(index),
            static_cast<unsigned>(sample.seed), static_cast<unsigned>(index), test);
    return text;
}

// The problems with the tree at root after a removal, "" for none.
std::string CheckTreeAfterRemoval(const RandomTree& tree, const std::string& root)
{
    bool rootLeft = false;
    std::set<std::string> expected = tree.ExpectedListing(&rootLeft);
    std::string problems;
    if (rootLeft != IsFolder(root))
        problems += rootLeft ? "the folder above a held file or a link is gone; "
                             : "the folder stays though nothing inside had to; ";
    std::set<std::string> left = ListTreeSet(root);
    if (left != expected)
        problems += "left " + JoinListing(left) + "instead of " + JoinListing(expected) + "; ";
    return problems + tree.CheckHeldFiles();
}

// The block and search balance of one call, "" when balanced.
std::string CheckBalance(const ImportTally& tally)
{
    std::string problems;
    if (tally.searchesOpen != 0 || tally.unknownSearchUses != 0)
        problems += "searches not closed once each: " + DescribeImbalance(tally);
    if (tally.blocksHeld != 0 || tally.unknownFrees != 0)
        problems += "blocks not freed once each: " + DescribeImbalance(tally);
    return problems;
}

// The sentinel trees outside the folders removed, that the random trees'
// links point at.
class Sentinels {
public:
    explicit Sentinels(const std::string& folder) : folder_(folder) {}
    const std::string& Folder() const { return folder_; }
    bool Build() const { return BuildTree(folder_, Lines(SENTINEL_LINES)); }
    // Makes the sentinel folders again where a removal took them, so that
    // no link left behind dangles out of the clean-up's sight.
    void RestoreLinkTargets() const
    {
        for (size_t i = 0; i < sizeof SENTINEL_LINES / sizeof SENTINEL_LINES[0]; ++i) {
            if (SENTINEL_LINES[i][0] == 'd')
                MakeFolders(folder_ + "\\" + (SENTINEL_LINES[i] + 2));
        }
    }
    // Sentinels and bystanders: everything outside the folders removed.
    void TakeSnapshot(const std::vector<std::string>& places,
                      std::map<std::string, std::string>* snapshot) const
    {
        snapshot->clear();
        SnapshotInto(folder_, snapshot);
        for (size_t i = 0; i < places.size(); ++i)
            SnapshotInto(places[i], snapshot);
    }

private:
    std::string folder_;
};

class TreePropertyTest : public RemovalPropertyTest {
protected:
    TreePropertyTest() : outside_(scratch_ / "outside"), failures_(5) {}
    void SetUp() override
    {
        RemovalPropertyTest::SetUp();
        ASSERT_TRUE(outside_.Build());
    }
    Sentinels outside_;
    SampleFailures failures_;
};

TEST_F(TreePropertyTest, RemoveFolderTreeNeverLeavesItsFolder)
{
    TreeSample sample = ReadTreeSample(240);
    std::string trees = scratch_ / "trees";
    std::string root = trees + "\\t";
    // Bystanders beside the root, some named like it.
    const char* const beside[] = {"f t.bak", "d t-x", "f t-x\\keep.txt", "r tt", "d t0\\t"};
    ASSERT_TRUE(BuildTree(trees, Lines(beside)));
    std::vector<std::string> places(1, trees);
    std::map<std::string, std::string> before;
    outside_.TakeSnapshot(places, &before);
    ASSERT_LT(20u, before.size()) << "sentinels and bystanders";

    uint32_t first = sample.replay ? sample.replayIndex : 0;
    uint32_t end = sample.replay ? sample.replayIndex + 1 : sample.count;
    for (uint32_t index = first; index < end; ++index) {
        std::string hint = ReplayHint(sample, index, "RemoveFolderTreeNeverLeavesItsFolder");
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), 0)) << hint;
        RandomTree tree(root, outside_.Folder(), MixSeed(sample.seed, index));
        ASSERT_TRUE(tree.Build(300, true)) << hint << ": " << tree.Failure() << "\n"
                                           << tree.Describe();
        CountedCall<ResultCode> counted = CountCall(0, COUNT_SEARCHES | COUNT_BLOCKS, [&] {
            return RemoveFolderTree(root.c_str());
        });
        ASSERT_TRUE(counted.complete) << "not counted: " << counted.missing;
        const ImportTally& tally = counted.tally;
        std::string problems;
        if (counted.result != RC_SUCCESS)
            problems += "returned " + Hex(counted.result) + "; ";
        problems += CheckTreeAfterRemoval(tree, root) + CheckBalance(tally);
        // Each folder of the tree, the root too, takes two work blocks (its
        // search pattern and its child paths), a file or a link none, and
        // each folder is searched once; every block comes back.
        if (tally.blocksAllocated != 2 * tree.FolderCount() ||
            tally.blocksFreed != tally.blocksAllocated ||
            tally.searchesOpened != tree.FolderCount()) {
            char text[200];
            sprintf(text, "%ld blocks taken and %ld given back for %ld folders (expected two a "
                          "folder, all given back), %ld searches (expected one a folder); ",
                    tally.blocksAllocated, tally.blocksFreed, tree.FolderCount(),
                    tally.searchesOpened);
            problems += text;
        }
        tree.ReleaseHeldFiles();
        std::map<std::string, std::string> after;
        outside_.TakeSnapshot(places, &after);
        // The root is inside trees: only what is beside it counts.
        for (std::map<std::string, std::string>::iterator i = after.begin(); i != after.end();) {
            if (i->first == root || i->first.compare(0, root.size() + 1, root + "\\") == 0)
                after.erase(i++);
            else
                ++i;
        }
        problems += CompareRecords(before, after);
        outside_.RestoreLinkTargets();
        RemoveTree(root);
        if (!problems.empty() &&
            !failures_.Report(hint + ": " + problems + "\n" + tree.Describe()))
            return;
        ASSERT_FALSE(PathExists(root)) << hint << ": the test could not clean up";
    }
}

// The Startup shortcut the uninstall property leaves beside the installed
// state, as a bystander.
const char BYSTANDER_NAME[] = "Bystander Tool";

// The installed state and the bystanders beside it.
void CleanMachine()
{
    RemoveInstalledState(std::vector<std::string>(1, BYSTANDER_NAME));
    for (LONG selector = 0; selector < 2; ++selector)
        RemoveTree(FoldersOf(selector).programs + "\\QuenloRAID");
}

// The shipped DLL loaded from its media folder, which also holds the
// sentinel trees.
class UninstallPropertyTest : public MediaTest {
protected:
    UninstallPropertyTest()
        : MediaTest("removal_property-media", true, std::vector<std::string>(1, BYSTANDER_NAME)),
          outside_(media_ / "outside"), failures_(5)
    {
    }
    void SetUp() override
    {
        ASSERT_EQ(ExpectedCodePage(), GetACP());
        MediaTest::SetUp();
        ASSERT_TRUE(outside_.Build());
        CleanMachine();
    }
    void TearDown() override
    {
        outside_.RestoreLinkTargets();
        CleanMachine();
        MediaTest::TearDown();
    }
    Sentinels outside_;
    SampleFailures failures_;
};

TEST_F(UninstallPropertyTest, UninstallNeverLeavesItsFolders)
{
    TreeSample sample = ReadTreeSample(300);
    sample.count /= 5;
    const LONG selectors[] = {0, 1, 7};
    const std::string programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    const std::string installFolder = InstallFolder();
    uint32_t first = sample.replay ? sample.replayIndex : 0;
    uint32_t end = sample.replay ? sample.replayIndex + 1 : sample.count;
    for (uint32_t index = first; index < end; ++index) {
        std::string hint = ReplayHint(sample, index, "UninstallNeverLeavesItsFolders");
        SampleRandom pick(MixSeed(sample.seed ^ 0xA5A5A5A5u, index));
        LONG selector = pick.Pick(selectors);
        // Any selector but 1 is the all-users family's.
        FamilyPaths family = FoldersOf(selector);
        std::string menuFolder = MenuFolder(selector);
        // Bystanders: beside the install folder, one named like it, beside
        // the Programs menu's Quenlo folder, and in the Startup folder.
        std::vector<std::string> places;
        places.push_back(programFiles + "\\Quenlo\\RAID2");
        places.push_back(programFiles + "\\Quenlo\\keep.txt");
        places.push_back(family.programs + "\\QuenloRAID");
        places.push_back(StartupShortcut(selector, BYSTANDER_NAME));
        ASSERT_TRUE(MakeFolders(places[0]) && MakeFolders(places[2])) << hint;
        ASSERT_TRUE(WriteTextFile(places[0] + "\\tool.exe", "beside") &&
                    WriteTextFile(places[1], "keep") &&
                    WriteTextFile(places[2] + "\\other.lnk", "other") &&
                    WriteTextFile(places[3], "bystander"))
            << hint;
        std::map<std::string, std::string> before;
        outside_.TakeSnapshot(places, &before);

        ASSERT_TRUE(MakeFolders(installFolder)) << hint;
        RandomTree installed(installFolder, outside_.Folder(), MixSeed(sample.seed, index));
        ASSERT_TRUE(installed.Build(200, true))
            << hint << ": " << installed.Failure() << "\n" << installed.Describe();
        // The program menu gets a tree too; it is removed only for
        // selectors 0 and 1.
        ASSERT_TRUE(MakeFolders(menuFolder)) << hint;
        RandomTree menu(menuFolder, outside_.Folder(), MixSeed(sample.seed ^ 0x5A5A5A5Au, index));
        ASSERT_TRUE(menu.Build(40, true)) << hint << ": " << menu.Failure() << "\n"
                                          << menu.Describe();
        std::vector<std::string> menuBefore = ListTreeEntries(menuFolder);

        CountedCall<LONG> counted = CountCall(module_->Handle(), COUNT_SEARCHES | COUNT_BLOCKS,
                                              [&] {
            return module_->Uninstall(selector, SHIPPED_DISPLAY_NAME);
        });
        ASSERT_TRUE(counted.complete) << "not counted: " << counted.missing;
        std::string problems;
        if (counted.result != 0)
            problems += "returned " + Hex(static_cast<uint32_t>(counted.result)) + "; ";
        problems += CheckTreeAfterRemoval(installed, installFolder);
        if (selector == 7) {
            if (ListTreeEntries(menuFolder) != menuBefore)
                problems += "selector 7 changed the program menu; ";
        } else {
            problems += CheckTreeAfterRemoval(menu, menuFolder);
            // The Quenlo folder of the menu goes when the tree went.
            if (IsFolder(menuFolder) != IsFolder(family.programs + "\\Quenlo"))
                problems += "the menu's Quenlo folder does not follow its RAID folder; ";
        }
        problems += CheckBalance(counted.tally);
        installed.ReleaseHeldFiles();
        menu.ReleaseHeldFiles();
        std::map<std::string, std::string> after;
        outside_.TakeSnapshot(places, &after);
        problems += CompareRecords(before, after);
        if (!IsFolder(programFiles + "\\Quenlo"))
            problems += "Program Files\\Quenlo is gone; ";
        outside_.RestoreLinkTargets();
        CleanMachine();
        char selectorText[32];
        sprintf(selectorText, " (selector %ld)", static_cast<long>(selector));
        if (!problems.empty() &&
            !failures_.Report(hint + selectorText + ": " + problems + "\ninstall folder:\n" +
                              installed.Describe() + "program menu:\n" + menu.Describe()))
            return;
    }
}

// Uninstall removes the Programs menu's Quenlo folder only when it is
// empty: a link there to an empty folder outside stays, and so does the
// folder it points at.
TEST_F(UninstallPropertyTest, UninstallLeavesAMenuFolderLinkAndWhatItPointsAt)
{
    const LONG selectors[] = {0, 1};
    for (size_t i = 0; i < sizeof selectors / sizeof selectors[0]; ++i) {
        std::string quenlo = FoldersOf(selectors[i]).programs + "\\Quenlo";
        std::string target = outside_.Folder() + "\\s1";
        ASSERT_TRUE(MakeUnixSymlink(target, quenlo)) << quenlo;
        ASSERT_TRUE(IsLinkToFolder(ReadAttributes(quenlo))) << Hex(ReadAttributes(quenlo));
        std::map<std::string, std::string> before;
        outside_.TakeSnapshot(std::vector<std::string>(), &before);
        EXPECT_EQ(0, module_->Uninstall(selectors[i], SHIPPED_DISPLAY_NAME)) << selectors[i];
        std::map<std::string, std::string> after;
        outside_.TakeSnapshot(std::vector<std::string>(), &after);
        EXPECT_EQ("", CompareRecords(before, after)) << "selector " << selectors[i];
        EXPECT_TRUE(IsFolder(target)) << "selector " << selectors[i];
        EXPECT_TRUE(IsLinkToFolder(ReadAttributes(quenlo))) << "selector " << selectors[i];
        outside_.RestoreLinkTargets();
        CleanMachine();
    }
}

} // namespace
