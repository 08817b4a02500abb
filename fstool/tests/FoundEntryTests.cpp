// The one rule by which the tree removal and the tree copy (mode 6) name an
// entry that a search found: a short name only when it can stand as one
// entry and a wide search for it confirms that it names the entry found; a long name only when it can stand as one entry. The
// search records are scripted (every search of a real folder answers
// them), the files they may name are real: a record that names a sibling,
// the folder above, or nothing sure has nothing removed or copied through
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "testkit/CodePage.h"
#include "testkit/FileCallFake.h"
#include "testkit/Hex.h"
#include "testkit/ProcAddressFake.h"
#include "testkit/TestFiles.h"

namespace {

// Greek letters: code page 1252 writes them as the look-alike "Fases", 932
// has them.
const wchar_t GREEK[] = L"\x03A6\x03B1\x03C3\x03B5\x03C3";

HANDLE WINAPI FailWideSearch(LPCWSTR, LPWIN32_FIND_DATAW)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

// The name the search records write for a UTF-16 name: its best-fit form.
std::string SearchForm(const std::wstring& wide)
{
    char out[MAX_PATH] = "";
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out, sizeof out, 0, 0);
    return out;
}

// The last component of the system's short path for wide, in ANSI.
std::string ShortNameOf(const std::wstring& wide)
{
    WCHAR shortPath[MAX_PATH];
    if (GetShortPathNameW(wide.c_str(), shortPath, MAX_PATH) == 0)
        return "";
    std::string ansi = SearchForm(shortPath);
    return ansi.substr(ansi.rfind('\\') + 1);
}

// Placeholders in a case's record: S the short name of "sibling folder", G
// that of the Greek folder, L the Greek folder's search form.
struct RecordCase {
    const char* what;
    const char* longName;
    const char* shortName;
    bool lookupFails;   // the system's wide search for the short name fails
    bool takesGreek;    // the Greek folder is the entry, removed or copied
};

const RecordCase RECORD_CASES[] = {
    {"a best-fitted short name that names a sibling", "Fases", "S", false, false},
    {"a short name that joins as ..", "Fases", "..", false, false},
    {"a short name that joins as a path above", "Fases", "..\\o.txt", false, false},
    {"a short name whose wide search fails", "Fases", "G", true, false},
    {"a long name that joins as a path above, no short name", "..\\outside", "", false, false},
    {"a look-alike taken by its own short name", "L", "G", false, true},
};

class FoundEntryTest : public ::testing::Test {
protected:
    FoundEntryTest() : root_("found-entry") {}

    void SetUp() override
    {
        ASSERT_EQ(ExpectedCodePage(), GetACP());
        tree_ = root_ / "tree";
        greek_ = Wide(tree_) + L"\\" + GREEK;
    }

    // The tree: the look-alike's namesake "Fases", the empty "sibling
    // folder" and the empty Greek folder; beside it o.txt and the folder outside.
    void BuildFixture()
    {
        RemoveTreeWide(greek_);
        RemoveTree(tree_);
        RemoveTree(root_ / "dest");
        // "sibling folder" is empty, so that a removal through the record
        // would take it (the search records hide what folders hold).
        ASSERT_TRUE(BuildTree(tree_, {"d Fases", "f Fases\\kept.txt", "d sibling folder"}));
        // Empty: its own entries are scripted away too, and the removal
        // takes it only when it is empty.
        ASSERT_TRUE(CreateDirectoryW(greek_.c_str(), 0));
        ASSERT_TRUE(BuildTree(root_.Path(), {"f o.txt", "d outside", "f outside\\kept.txt"}));
        shortSibling_ = ShortNameOf(Wide(tree_ + "\\sibling folder"));
        shortGreek_ = ShortNameOf(greek_);
        ASSERT_NE("", shortSibling_);
        ASSERT_NE("", shortGreek_);
        before_ = ListTree(root_.Path());
    }

    std::string Expand(const char* text) const
    {
        std::string t = text;
        return t == "S" ? shortSibling_ : t == "G" ? shortGreek_ : t == "L" ? SearchForm(GREEK) : t;
    }

    // The search records of every search: the folder's own "." first.
    std::vector<std::string> Records(const RecordCase& c) const
    {
        std::vector<std::string> records;
        records.push_back(".");
        std::string record = Expand(c.longName);
        if (c.shortName[0] != '\0')
            record += "|" + Expand(c.shortName);
        records.push_back(record);
        return records;
    }

    // The name the Greek folder is reached by: its ANSI form where the code
    // page has its letters, else its short name.
    std::string GreekName() const
    {
        std::string form = SearchForm(GREEK);
        return Wide(form) == GREEK ? form : shortGreek_;
    }

    // Runs call with every search answering the case's records (and the
    // wide search failing where the case says); *copies: the sources
    // of its copies. An unpatched import fails the case, 0xFFFFFFFF.
    ResultCode RunUnderRecords(const RecordCase& c, const std::function<ResultCode()>& call,
                               std::vector<std::string>* copies)
    {
        FileCallFake records(0);
        EXPECT_TRUE(records.Patched("FindFirstFileA FindNextFileA CopyFileA"));
        records.script = Records(c);
        std::unique_ptr<ProcAddressFake> failing;
        if (c.lookupFails) {
            failing.reset(new ProcAddressFake(0, "kernel32.dll", "FindFirstFileW",
                                              reinterpret_cast<void*>(FailWideSearch)));
            EXPECT_TRUE(failing->Active());
        }
        SetLastError(0xdeadbeef);
        ResultCode result = call();
        *copies = records.PathsOf("copy-keep");
        return result;
    }

    ScratchFolder root_;
    std::string tree_;
    std::wstring greek_;
    std::string shortSibling_;
    std::string shortGreek_;
    std::string before_;
};

TEST_F(FoundEntryTest, TreeRemovalRemovesOnlyWhatARecordSurelyNames)
{
    for (size_t i = 0; i < sizeof RECORD_CASES / sizeof RECORD_CASES[0]; ++i) {
        const RecordCase& c = RECORD_CASES[i];
        SCOPED_TRACE(c.what);
        BuildFixture();
        if (HasFatalFailure())
            return;
        std::vector<std::string> copies;
        ResultCode result = RunUnderRecords(c, [&] { return RemoveFolderTree(tree_.c_str()); },
                                            &copies);
        EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
        EXPECT_TRUE(copies.empty()) << "files copied";
        if (c.takesGreek) {
            EXPECT_FALSE(PathExists(tree_ + "\\" + GreekName())) << "the entry the record names";
        } else {
            EXPECT_EQ(before_, ListTree(root_.Path())) << "removed through the record";
        }
        EXPECT_EQ("kept.txt", JoinNames(ListFolder(tree_ + "\\Fases"), ", "));
        EXPECT_TRUE(IsFolder(tree_ + "\\sibling folder"));
        EXPECT_TRUE(IsFile(root_ / "o.txt"));
        EXPECT_EQ("kept.txt", JoinNames(ListFolder(root_ / "outside"), ", "));
    }
    RemoveTreeWide(greek_);
}

TEST_F(FoundEntryTest, TreeCopyCopiesOnlyWhatARecordSurelyNames)
{
    const std::string destination = root_ / "dest";
    for (size_t i = 0; i < sizeof RECORD_CASES / sizeof RECORD_CASES[0]; ++i) {
        const RecordCase& c = RECORD_CASES[i];
        SCOPED_TRACE(c.what);
        BuildFixture();
        if (HasFatalFailure())
            return;
        std::vector<std::string> copies;
        ResultCode result = RunUnderRecords(
            c, [&] { return CopyFileSet(0, destination.c_str(), tree_.c_str(), 0, COPY_FOLDER_TREE); },
            &copies);
        EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
        // The scripted records are folders: only folders are made.
        EXPECT_TRUE(copies.empty()) << "files copied";
        EXPECT_EQ(c.takesGreek ? GreekName() : "", JoinNames(ListFolder(destination), ", "))
            << "made in the destination";
        std::vector<std::string> beside = ListFolder(root_.Path());
        EXPECT_EQ("dest, o.txt, outside, tree", JoinNames(beside, ", "))
            << "made beside the destination";
        EXPECT_EQ("kept.txt", JoinNames(ListFolder(root_ / "outside"), ", "));
    }
    RemoveTree(destination);
    RemoveTreeWide(greek_);
}

} // namespace
