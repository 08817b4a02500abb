// GetFolderOfPath: the length rule, the capacity rule, zero fill, and
// double-byte folder names under code page 932.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "entry/SourceFolder.h"
#include "fstool/FsTool.h"
#include "testkit/CodePage.h"

namespace {

struct FolderCase {
    const char* path;
    uint32_t capacity;
    ResultCode result;
    uint32_t capacityAfter;
    const char* folder; // the path afterwards
    UINT codePage;      // 0: any code page
};

const uint32_t WRAPPED = 0xFFFFFFFFu;

// 0x95 0x5C is a double-byte character of code page 932 whose trail byte is
// a backslash; 0x95 0x41 one whose trail byte is "A".
const FolderCase FOLDER_CASES[] = {
    {"D:\\setup\\module.dll", 260, RC_SUCCESS, 8, "D:\\setup", 0},
    {"C:\\x.dll", 260, RC_SUCCESS, 2, "C:", 0},
    {"x.dll", 260, RC_FOLDER_OF_PATH_FAILED, WRAPPED, "x.dll", 0},
    {"", 260, RC_FOLDER_OF_PATH_FAILED, WRAPPED, "", 0},
    {"\\\\\\", 260, RC_FOLDER_OF_PATH_FAILED, WRAPPED, "\\\\\\", 0},
    {"\\", 260, RC_FOLDER_OF_PATH_FAILED, WRAPPED, "\\", 0},
    {"C:\\dir\\", 260, RC_SUCCESS, 3, "C:\\", 0},
    {"C:\\dir\\\\x.dll", 260, RC_SUCCESS, 7, "C:\\dir\\", 0},
    {"\\\\server\\share\\x.dll", 260, RC_SUCCESS, 14, "\\\\server\\share", 0},
    {"\\x.dll", 260, RC_SUCCESS, 0, "", 0},
    {"D:\\setup\\module.dll", 9, RC_SUCCESS, 8, "D:\\setup", 0},
    {"D:\\setup\\module.dll", 8, RC_FOLDER_OF_PATH_FAILED, 8, "D:\\setup\\module.dll", 0},
    {"D:\\setup\\module.dll", 0, RC_FOLDER_OF_PATH_FAILED, 8, "D:\\setup\\module.dll", 0},
    {"x.dll", 0xFFFFFFFFu, RC_FOLDER_OF_PATH_FAILED, WRAPPED, "x.dll", 0},
    // A folder whose last character has 0x5C as its trail byte stays whole.
    {"C:\\\x95\x5C\\x.dll", 260, RC_SUCCESS, 5, "C:\\\x95\x5C", 0},
    {"C:\\\x95\x5Cx.dll", 260, RC_SUCCESS, 2, "C:", 932},
    {"C:\\\x95\x5Cx.dll", 260, RC_SUCCESS, 4, "C:\\\x95", 1252},
    {"C:\\\x95\x5C", 260, RC_SUCCESS, 2, "C:", 932},
    {"C:\\\x95\x5C", 260, RC_SUCCESS, 3, "C:\\", 1252},
    // The length rule would cut a character in half: its lead byte becomes
    // the terminator.
    {"C:\\\x95\x41\\\\", 260, RC_SUCCESS, 4, "C:\\", 932},
    {"C:\\\x95\x41\\\\", 260, RC_SUCCESS, 4, "C:\\\x95", 1252},
};

class GetFolderOfPathTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ExpectedCodePage(), GetACP()); }
};

TEST_F(GetFolderOfPathTest, FollowsTheLengthRule)
{
    for (size_t i = 0; i < sizeof FOLDER_CASES / sizeof FOLDER_CASES[0]; ++i) {
        const FolderCase& c = FOLDER_CASES[i];
        if (c.codePage != 0 && c.codePage != GetACP())
            continue;
        SCOPED_TRACE(testing::Message() << "\"" << c.path << "\" capacity " << c.capacity);
        char path[260];
        memset(path, 'Z', sizeof path);
        strcpy(path, c.path);
        uint32_t capacity = c.capacity;
        ResultCode result = GetFolderOfPath(path, &capacity);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.capacityAfter, capacity);
        EXPECT_STREQ(c.folder, path);
    }
}

// On success the folder is followed by zeros up to the capacity, and
// nothing past the capacity is written.
struct FillCase {
    const char* path;
    uint32_t capacity;
    const char* folder;
};

const FillCase FILL_CASES[] = {
    {"D:\\setup\\module.dll", 260, "D:\\setup"},
    {"C:\\ab\\c.dll", 20, "C:\\ab"},
};

TEST_F(GetFolderOfPathTest, SuccessZeroFillsUpToTheCapacityAndWritesNothingPastIt)
{
    for (size_t i = 0; i < sizeof FILL_CASES / sizeof FILL_CASES[0]; ++i) {
        const FillCase& c = FILL_CASES[i];
        SCOPED_TRACE(testing::Message() << "\"" << c.path << "\" capacity " << c.capacity);
        char buffer[280];
        memset(buffer, 'Z', sizeof buffer);
        strcpy(buffer, c.path);
        uint32_t capacity = c.capacity;
        ASSERT_EQ(RC_SUCCESS, GetFolderOfPath(buffer, &capacity));
        EXPECT_STREQ(c.folder, buffer);
        for (uint32_t b = static_cast<uint32_t>(strlen(c.folder)); b < c.capacity; ++b)
            ASSERT_EQ('\0', buffer[b]) << "byte " << b << ", below the capacity";
        for (uint32_t b = c.capacity; b < sizeof buffer; ++b)
            ASSERT_EQ('Z', buffer[b]) << "byte " << b << ", past the capacity";
    }
}

TEST_F(GetFolderOfPathTest, RefusesANullPath)
{
    uint32_t capacity = 260;
    EXPECT_EQ(RC_FOLDER_OF_PATH_FAILED, GetFolderOfPath(0, &capacity));
}

TEST_F(GetFolderOfPathTest, RefusesPathsLongerThan259Bytes)
{
    // 259 bytes fit; 260 without a terminator inside the buffer are refused
    // and never read past.
    std::string fits = "C:\\" + std::string(250, 'a') + "\\b.dll";
    ASSERT_EQ(259u, fits.size());
    char path[300];
    strcpy(path, fits.c_str());
    uint32_t capacity = 260;
    EXPECT_EQ(RC_SUCCESS, GetFolderOfPath(path, &capacity));
    EXPECT_EQ(253u, capacity);

    char overlong[300];
    memset(overlong, 'a', sizeof overlong);
    memcpy(overlong, "C:\\", 3);
    overlong[260] = '\0';
    capacity = 260;
    EXPECT_EQ(RC_FOLDER_OF_PATH_TOO_LONG, GetFolderOfPath(overlong, &capacity));
    EXPECT_EQ(260u, capacity);
    EXPECT_EQ(260u, strlen(overlong));
}

} // namespace
