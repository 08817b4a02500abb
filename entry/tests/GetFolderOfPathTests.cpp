// GetFolderOfPath: the length rule, the capacity rule, zero fill, and
// double-byte folder names under code page 932.
#include <gtest/gtest.h>

#include <windows.h>
#include <string.h>

#include <string>

#include "entry/SourceFolder.h"
#include "fstool/FsTool.h"
#include "testkit/CodePage.h"
#include "testkit/Hex.h"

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

// Two pages: the first readable, the second PAGE_NOACCESS. Text placed to
// end at the first page's end makes any read or write past it fault; the
// fault is noted, the page opened and the access let through, so a case
// reports instead of crashing the program.
class GuardedPage {
public:
    GuardedPage() : page_(PageSize()), base_(0), touched_(0)
    {
        base_ = static_cast<char*>(
            VirtualAlloc(0, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        handler_ = AddVectoredExceptionHandler(1, OnFault);
        current_ = this;
    }
    ~GuardedPage()
    {
        current_ = 0;
        RemoveVectoredExceptionHandler(handler_);
        VirtualFree(base_, 0, MEM_RELEASE);
    }
    bool Ready() const { return base_ != 0 && handler_ != 0; }
    // Copies size bytes so that the last one is the page's last; closes the
    // page behind them. Their address, 0 when the page could not be opened
    // or closed again.
    char* Place(const char* bytes, size_t size)
    {
        DWORD old;
        if (VirtualProtect(base_ + page_, page_, PAGE_READWRITE, &old) == FALSE)
            return 0;
        memset(base_, 'Z', page_);
        memset(base_ + page_, 'Z', page_);
        if (VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old) == FALSE)
            return 0;
        touched_ = 0;
        char* start = base_ + page_ - size;
        memcpy(start, bytes, size);
        return start;
    }
    // The first address past the end that was touched, 0 for none.
    ULONG_PTR Touched() const { return touched_; }

private:
    static size_t PageSize()
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
    }
    static LONG CALLBACK OnFault(EXCEPTION_POINTERS* pointers)
    {
        GuardedPage* self = current_;
        const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
        if (self == 0 || record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
            record->NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        ULONG_PTR address = record->ExceptionInformation[1];
        ULONG_PTR guard = reinterpret_cast<ULONG_PTR>(self->base_ + self->page_);
        if (address < guard || address >= guard + self->page_)
            return EXCEPTION_CONTINUE_SEARCH;
        if (self->touched_ == 0)
            self->touched_ = address;
        DWORD old;
        VirtualProtect(self->base_ + self->page_, self->page_, PAGE_READWRITE, &old);
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    static GuardedPage* current_;
    size_t page_;
    char* base_;
    void* handler_;
    volatile ULONG_PTR touched_;
};

GuardedPage* GuardedPage::current_ = 0;

// Each input ends at the guarded page's end: its terminator is the page's
// last byte, or, for the 260 bytes with none, its last byte is. The capacity
// is the room up to the page's end, so a routine that reads a byte past the
// terminator, or up to 260 bytes whatever the text, touches the guard page.
struct EdgeCase {
    const char* name;
    std::string text;
    bool terminated;
    ResultCode result;
    uint32_t capacityAfter;
    std::string after; // the text afterwards, zeros up to the end
};

const EdgeCase EDGE_CASES[] = {
    {"259 bytes fit", "C:\\" + std::string(250, 'a') + "\\b.dll", true, RC_SUCCESS, 253,
     "C:\\" + std::string(250, 'a')},
    {"260 bytes without a terminator are refused", "C:\\" + std::string(257, 'a'), false,
     RC_FOLDER_OF_PATH_TOO_LONG, 260, "C:\\" + std::string(257, 'a')},
    {"a short path", "D:\\setup\\module.dll", true, RC_SUCCESS, 8, "D:\\setup"},
    {"a name without a folder", "x.dll", true, RC_FOLDER_OF_PATH_FAILED, WRAPPED, "x.dll"},
    {"an empty path", "", true, RC_FOLDER_OF_PATH_FAILED, WRAPPED, ""},
};

// The guard fires: a read of the byte just past the text is noted at that
// address (and let through), a read of the text's own last byte is not.
TEST_F(GetFolderOfPathTest, AReadPastTheTextFaultsOnTheGuardedPage)
{
    GuardedPage guarded;
    ASSERT_TRUE(guarded.Ready());
    const char text[] = "D:\\setup\\module.dll";
    char* path = guarded.Place(text, sizeof text);
    ASSERT_TRUE(path != 0) << "VirtualProtect failed: " << GetLastError();
    volatile const char* bytes = path;
    EXPECT_EQ('\0', bytes[sizeof text - 1]);
    EXPECT_EQ(0u, guarded.Touched()) << "expected the text's own bytes to read freely";
    char past = bytes[sizeof text];
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(path + sizeof text), guarded.Touched())
        << "expected the read of the byte past the text to fault there";
    EXPECT_EQ('Z', past) << "the byte behind the guard, read once the page was opened";
}

TEST_F(GetFolderOfPathTest, NeverReadsOrWritesPastTheTextOrItsCapacity)
{
    GuardedPage guarded;
    ASSERT_TRUE(guarded.Ready());
    for (size_t i = 0; i < sizeof EDGE_CASES / sizeof EDGE_CASES[0]; ++i) {
        const EdgeCase& c = EDGE_CASES[i];
        SCOPED_TRACE(c.name);
        size_t size = c.text.size() + (c.terminated ? 1 : 0);
        char* path = guarded.Place(c.text.c_str(), size);
        ASSERT_TRUE(path != 0) << "VirtualProtect failed: " << GetLastError();
        uint32_t capacity = static_cast<uint32_t>(size);
        ResultCode result = GetFolderOfPath(path, &capacity);
        EXPECT_EQ(0u, guarded.Touched())
            << "expected no access past the end, got one at end + "
            << guarded.Touched() - reinterpret_cast<ULONG_PTR>(path + size);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.capacityAfter, capacity);
        std::string expected = c.after + std::string(size - c.after.size(), '\0');
        EXPECT_EQ(HexBytes(expected), HexBytes(std::string(path, size)));
    }
}

} // namespace
