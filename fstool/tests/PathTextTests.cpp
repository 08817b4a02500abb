// The shared path helpers: the multibyte-aware splitter, the byte-count
// copy and the bounded joins, under code pages 1252 and 932. The file-name
// check has its table in NameRuleTests.cpp.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "fstool/FsTool.h"
#include "testkit/CodePage.h"

namespace {

class PathTextTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running. The tables below pick their rows
    // by GetACP(), so under an unexpected code page they would pass with the intended rows
    // silently skipped.
    void SetUp() override { ASSERT_EQ(ExpectedCodePage(), GetACP()); }
};

// Runs the splitter to its end and puts brackets around each component, so that an empty one would
// show up as "[]" instead of vanishing from the joined text.
std::string Split(const char* path)
{
    // The splitter takes a char**, so a literal needs a writable copy. strcpy checks no bounds: a
    // table path may have at most 299 bytes.
    char copy[300];
    strcpy(copy, path);
    std::string joined;
    char* cursor = copy;
    for (char* c = SplitNextComponent(&cursor); c != 0; c = SplitNextComponent(&cursor))
        joined += std::string("[") + c + "]";
    return joined;
}

struct SplitCase {
    const char* path;
    const char* components;
    // 0 runs the row under every code page, any other value only when that one is active.
    UINT codePage;
};

// The bytes 95 5C are one character in 932, whose trail byte equals a backslash, but two
// characters in 1252. So 95 5C 5C 78 splits after the pair in 932, while in 1252 both 5C bytes
// form one separator run and leave 95 alone. The last row ends in a lead byte with no trail byte,
// which must come back as it is.
const SplitCase SPLIT_CASES[] = {
    {"", "", 0},
    {"\\\\\\", "", 0},
    {"Quenlo\\RAID", "[Quenlo][RAID]", 0},
    {"\\Quenlo\\RAID", "[Quenlo][RAID]", 0},
    {"\\\\Quenlo\\\\\\RAID\\\\", "[Quenlo][RAID]", 0},
    {"C:\\a\\b", "[C:][a][b]", 0},
    {"a/b", "[a/b]", 0},
    {"C:\\\x95\x5C\\x", "[C:][\x95\x5C][x]", 932},
    {"C:\\\x95\x5C\\x", "[C:][\x95][x]", 1252},
    {"\x95\x5C\x95\x5C", "[\x95\x5C\x95\x5C]", 932},
    {"\x95", "[\x95]", 0},
};

TEST_F(PathTextTest, SplitsAtBackslashRunsOnly)
{
    for (size_t i = 0; i < sizeof SPLIT_CASES / sizeof SPLIT_CASES[0]; ++i) {
        const SplitCase& c = SPLIT_CASES[i];
        if (c.codePage != 0 && c.codePage != GetACP())
            continue;
        EXPECT_EQ(c.components, Split(c.path)) << "path \"" << c.path << "\"";
    }
}

// The position lives in each caller's cursor. A splitter with one hidden static position, like
// strtok, would mix up these alternating calls.
TEST_F(PathTextTest, TwoSplitsDoNotInterfere)
{
    char first[] = "a\\b\\c";
    char second[] = "x\\y";
    char* one = first;
    char* two = second;
    EXPECT_STREQ("a", SplitNextComponent(&one));
    EXPECT_STREQ("x", SplitNextComponent(&two));
    EXPECT_STREQ("b", SplitNextComponent(&one));
    EXPECT_STREQ("y", SplitNextComponent(&two));
    EXPECT_STREQ("c", SplitNextComponent(&one));
    EXPECT_EQ(nullptr, SplitNextComponent(&two));
    EXPECT_EQ(nullptr, SplitNextComponent(&one));
}

struct CopyCase {
    const char* source;
    uint32_t count;
    const char* expected; // as bytes, count of them
    UINT codePage;
};

// A short source is padded with zeros up to count, and a source that fills count gets no
// terminator. In 932 a count of 2 would keep only the lead byte 95, so a zero takes its place; a
// count of 3 holds the whole pair. The literals are broken before "b" because it would otherwise
// be read as another hex digit of \x5C.
const CopyCase COPY_CASES[] = {
    {"abc", 5, "abc\0\0", 0},
    {"abcdef", 3, "abc", 0},
    {"", 2, "\0\0", 0},
    {"ab", 0, "", 0},
    {"a\x95\x5C" "b", 2, "a\0", 932},
    {"a\x95\x5C" "b", 2, "a\x95", 1252},
    {"a\x95\x5C" "b", 3, "a\x95\x5C", 0},
};

TEST_F(PathTextTest, ByteCountCopyNeverCutsACharacter)
{
    for (size_t i = 0; i < sizeof COPY_CASES / sizeof COPY_CASES[0]; ++i) {
        const CopyCase& c = COPY_CASES[i];
        if (c.codePage != 0 && c.codePage != GetACP())
            continue;
        char dest[16];
        // The filler makes missing padding and a write past the end visible. Counts must stay
        // below 16, since dest[c.count] is read as well.
        memset(dest, 'Z', sizeof dest);
        CopyBytesMultibyte(dest, c.source, c.count);
        // memcmp, because the expected bytes contain zeros at which a string comparison would
        // stop.
        EXPECT_EQ(0, memcmp(c.expected, dest, c.count))
            << "\"" << c.source << "\", " << c.count << " bytes";
        EXPECT_EQ('Z', dest[c.count])
            << "\"" << c.source << "\", " << c.count << " bytes: wrote past the count";
    }
}

TEST_F(PathTextTest, FormatPathFitsAt259AndRefusesAt260)
{
    char out[PATH_CAPACITY + 8];
    // 250 + 1 + 8 gives 259 characters plus the terminator; the nine-byte second part below makes
    // it 260.
    std::string first(250, 'a');
    std::string second(8, 'b');
    memset(out, 'Z', sizeof out);
    ASSERT_TRUE(FormatPath(out, PATH_CAPACITY, first.c_str(), "\\", second.c_str()));
    EXPECT_EQ(259u, strlen(out));

    memset(out, 'Z', sizeof out);
    // Byte 0 differs from both the filler and the 'a' a join would write first, so even a partial
    // write shows.
    out[0] = '\0';
    std::string longer(9, 'b');
    EXPECT_FALSE(FormatPath(out, PATH_CAPACITY, first.c_str(), "\\", longer.c_str()));
    EXPECT_EQ('\0', out[0]) << "a refused join must leave its buffer as it was";
    for (uint32_t i = 1; i < sizeof out; ++i)
        ASSERT_EQ('Z', out[i]) << "byte " << i;
}

TEST_F(PathTextTest, ShortcutPathFitsAt259AndRefusesAt260Untouched)
{
    const std::string folder(250, 'a');
    struct Case {
        const char* name;
        bool fits;
    };
    // folder, backslash, name and ".lnk": 259 and 260 bytes.
    const Case cases[] = {{"bcde", true}, {"bcdef", false}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        char out[PATH_CAPACITY + 8];
        memset(out, 'Z', sizeof out);
        out[0] = '\0';
        bool made = FormatShortcutPath(out, PATH_CAPACITY, folder.c_str(), c.name);
        EXPECT_EQ(c.fits, made) << "name \"" << c.name << "\"";
        if (c.fits) {
            EXPECT_EQ(folder + "\\" + c.name + ".lnk", std::string(out));
            continue;
        }
        EXPECT_EQ('\0', out[0]) << "name \"" << c.name << "\": a refusal changed the buffer";
        for (uint32_t b = 1; b < sizeof out; ++b)
            ASSERT_EQ('Z', out[b]) << "name \"" << c.name << "\": byte " << b << " written";
    }
    // Onto the folder itself, as a caller appends in place.
    char buffer[PATH_CAPACITY];
    strcpy(buffer, "C:\\Startup");
    // Output and folder are the same buffer here, so the folder text must survive until the result
    // is complete.
    ASSERT_TRUE(FormatShortcutPath(buffer, PATH_CAPACITY, buffer, "Disk Monitor"));
    EXPECT_STREQ("C:\\Startup\\Disk Monitor.lnk", buffer);
}

TEST_F(PathTextTest, AppendRefusesWithoutTouchingTheBuffer)
{
    char buffer[PATH_CAPACITY + 8];
    memset(buffer, 'Z', sizeof buffer);
    // AppendPath adds no separator: 255 + 4 gives exactly 259, and one more byte is refused.
    std::string start(255, 'a');
    strcpy(buffer, start.c_str());
    EXPECT_TRUE(AppendPath(buffer, PATH_CAPACITY, "bbbb"));
    EXPECT_EQ(259u, strlen(buffer));
    EXPECT_FALSE(AppendPath(buffer, PATH_CAPACITY, "c"));
    EXPECT_EQ(259u, strlen(buffer));
    for (uint32_t i = PATH_CAPACITY; i < sizeof buffer; ++i)
        ASSERT_EQ('Z', buffer[i]) << "byte " << i;
}

TEST_F(PathTextTest, TextLengthStopsAtItsLimit)
{
    char unterminated[8];
    memset(unterminated, 'a', sizeof unterminated);
    // With no terminator in the array, only the limit ends the scan. In the next check the
    // terminator must end it at 3, as the literal has just 4 bytes.
    EXPECT_EQ(8u, GetTextLength(unterminated, 8));
    EXPECT_EQ(3u, GetTextLength("abc", 8));
}

} // namespace
