// The report of the last call (GetArraymonSetupReport) and the system error
// a call leaves, through the shipped DLL loaded from scratch media: each
// failure injected through the DLL's imports names its step, its path, the
// project code and the system's code with the system's own message.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "fstool/ResultCodes.h"
#include "testkit/Hex.h"
#include "testkit/ImportPatch.h"
#include "testkit/InstalledState.h"
#include "testkit/MediaFixture.h"
#include "testkit/TestFiles.h"

namespace {

// The system's own message for error, as the report should quote it.
std::string SystemMessage(DWORD error)
{
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0,
                                  error, 0, text, sizeof text, 0);
    std::string message(text, length);
    while (!message.empty() &&
           (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\r' || message[i] == '\n')
            message[i] = ' ';
    }
    return message;
}

// The error part of a report line.
std::string ErrorText(DWORD error)
{
    if (error == ERROR_SUCCESS)
        return "no system error";
    std::string message = SystemMessage(error);
    return "system error " + std::to_string(error) + (message.empty() ? "" : ": " + message);
}

// One fault of CopyFileA: a copy from source fails with error.
struct CopyFault {
    std::string source;
    DWORD error;
};
std::vector<CopyFault> g_copyFaults;
ImportPatch* g_copyPatch = 0;

BOOL WINAPI FaultyCopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists)
{
    for (size_t i = 0; i < g_copyFaults.size(); ++i) {
        if (_stricmp(from, g_copyFaults[i].source.c_str()) == 0) {
            SetLastError(g_copyFaults[i].error);
            return FALSE;
        }
    }
    typedef BOOL(WINAPI * CopyFunction)(LPCSTR, LPCSTR, BOOL);
    return g_copyPatch->OriginalAs<CopyFunction>()(from, to, failIfExists);
}

class ReportTest : public MediaTest {
protected:
    ReportTest() : MediaTest("report-media") {}

    void TearDown() override
    {
        module_->Uninstall(0, SHIPPED_DISPLAY_NAME);
        MediaTest::TearDown();
    }

    ArraymonReportFunction ReportFunction(const LoadedModule& module) const
    {
        return reinterpret_cast<ArraymonReportFunction>(
            GetProcAddress(module.Handle(), "GetArraymonSetupReport"));
    }

    // The whole report of module's last call, read as the contract shows.
    std::string Report(const LoadedModule& module) const
    {
        ArraymonReportFunction report = ReportFunction(module);
        if (report == 0)
            return "(no GetArraymonSetupReport export)";
        DWORD length = report(0, 0);
        std::vector<char> buffer(length + 1, 'x');
        DWORD again = report(&buffer[0], length + 1);
        if (again != length)
            return "(the length changed: " + std::to_string(length) + " then " +
                   std::to_string(again) + ")";
        return std::string(&buffer[0]);
    }
};

TEST_F(ReportTest, SaysThatThereWasNoCallBeforeTheFirst)
{
    // Each test loads the DLL afresh.
    EXPECT_EQ("no call of InstallArraymon or UninstallArraymon yet\r\n", Report(*module_));
}

TEST_F(ReportTest, SaysInOneLineThatACallSucceeded)
{
    LONG result = module_->Install(0, SHIPPED_DISPLAY_NAME);
    ASSERT_EQ(0, result) << Hex(result);
    EXPECT_EQ("InstallArraymon succeeded: every step was done\r\n", Report(*module_));
    SetLastError(0xdeadbeef);
    result = module_->Uninstall(0, SHIPPED_DISPLAY_NAME);
    EXPECT_EQ(0, result);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    EXPECT_EQ("UninstallArraymon succeeded: every step was done\r\n", Report(*module_));
}

// A copy that fails as the system says: the line names the media file and
// the copy in the making beside its place.
struct CopyCase {
    const char* media; // below the media folder
    DWORD error;
};

const CopyCase COPY_CASES[] = {
    {"utility\\arraymon.exe", ERROR_DISK_FULL},
    {"utility\\arraymon.chm", ERROR_ACCESS_DENIED},
    {"utility\\win2000-xp\\ctlBridge.dll", ERROR_SHARING_VIOLATION},
};

TEST_F(ReportTest, NamesTheCopyThatFailedWithTheSystemsCodeAndMessage)
{
    for (size_t i = 0; i < sizeof COPY_CASES / sizeof COPY_CASES[0]; ++i) {
        const CopyCase& c = COPY_CASES[i];
        std::string source = media_ / c.media;
        std::string name = source.substr(source.rfind('\\') + 1);
        g_copyFaults.assign(1, CopyFault{source, c.error});
        ImportPatch patch(module_->Handle(), "kernel32.dll", "CopyFileA",
                          reinterpret_cast<void*>(FaultyCopyFileA));
        g_copyPatch = &patch;
        ASSERT_TRUE(patch.Active());
        SetLastError(0xdeadbeef);
        LONG result = module_->Install(0, SHIPPED_DISPLAY_NAME);
        DWORD error = GetLastError();
        g_copyPatch = 0;
        EXPECT_EQ(Hex(RC_COPY_FILE_FAILED), Hex(result)) << c.media;
        EXPECT_EQ(c.error, error) << c.media << ": GetLastError() after the call";
        std::string expected = "copy: could not copy \"" + source + "\" to \"" + InstallFolder() +
                               "\\" + name + ".new\": RC_COPY_FILE_FAILED (0xE606F001); " +
                               ErrorText(c.error) + "\r\n";
        EXPECT_EQ(expected, Report(*module_)) << c.media;
    }
    g_copyFaults.clear();
}

TEST_F(ReportTest, NamesAMissingMediaFile)
{
    std::string missing = media_ / "utility\\arraymon.chm";
    ASSERT_TRUE(DeleteFileA(missing.c_str()));
    SetLastError(0xdeadbeef);
    LONG result = module_->Install(0, SHIPPED_DISPLAY_NAME);
    DWORD error = GetLastError();
    EXPECT_EQ(Hex(RC_COPY_FILE_MISSING), Hex(result));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);
    EXPECT_EQ("copy: media file missing \"" + missing +
                  "\": RC_COPY_FILE_MISSING (0xE6060002); " + ErrorText(ERROR_FILE_NOT_FOUND) +
                  "\r\n",
              Report(*module_));
}

TEST_F(ReportTest, GivesTwoFailuresOfOneCallAsTwoLinesInOrder)
{
    std::string missing = media_ / "utility\\arraymon.chm";
    ASSERT_TRUE(DeleteFileA(missing.c_str()));
    std::string library = media_ / "utility\\win2000-xp\\ctlBridge.dll";
    g_copyFaults.assign(1, CopyFault{library, ERROR_DISK_FULL});
    ImportPatch patch(module_->Handle(), "kernel32.dll", "CopyFileA",
                      reinterpret_cast<void*>(FaultyCopyFileA));
    g_copyPatch = &patch;
    ASSERT_TRUE(patch.Active());
    SetLastError(0xdeadbeef);
    LONG result = module_->Install(0, SHIPPED_DISPLAY_NAME);
    DWORD error = GetLastError();
    g_copyPatch = 0;
    g_copyFaults.clear();
    // The last failing step's code and error come back.
    EXPECT_EQ(Hex(RC_COPY_FILE_FAILED), Hex(result));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), error);
    EXPECT_EQ("copy: media file missing \"" + missing +
                  "\": RC_COPY_FILE_MISSING (0xE6060002); " + ErrorText(ERROR_FILE_NOT_FOUND) +
                  "\r\n" + "copy: could not copy \"" + library + "\" to \"" + InstallFolder() +
                  "\\ctlBridge.dll.new\": RC_COPY_FILE_FAILED (0xE606F001); " +
                  ErrorText(ERROR_DISK_FULL) + "\r\n",
              Report(*module_));
}

} // namespace
