// The administrator's log (ARRAYMON_SETUP_LOG) through the shipped DLL: the
// lines of a whole install and uninstall, the bound, and logs that cannot be
// used, which change no result, no report and no step.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fstool/ResultCodes.h"
#include "testkit/Hex.h"
#include "testkit/ImportPatch.h"
#include "testkit/InstalledState.h"
#include "testkit/MediaFixture.h"
#include "testkit/SetupLog.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"

namespace {

const char DISPLAY_NAME[] = "Log Test Tool";
const char HOLDER_SWITCH[] = "--hold-log";
const size_t LOG_BOUND = 1048576;

// A copy of this program started with the holder switch holds a file open
// with no sharing, as another program may, until it is ended.
int HoldFileIfAsked()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == 0 || argc != 4 || wcscmp(argv[1], L"--hold-log") != 0)
        return 0;
    HANDLE file = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        ExitProcess(2);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    SetEvent(ready);
    Sleep(INFINITE);
    return 0;
}

const int g_holder = HoldFileIfAsked();

// Another process holding path open exclusively for the length of a scope.
class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::string& path)
    {
        ZeroMemory(&process_, sizeof process_);
        std::string event = "ArraymonLogHolder-" + std::to_string(GetCurrentProcessId());
        HANDLE ready = CreateEventA(0, TRUE, FALSE, event.c_str());
        std::string line = "\"" + ProgramPath() + "\" " + HOLDER_SWITCH + " \"" + path +
                           "\" " + event;
        if (StartProgram(line, &process_)) {
            HANDLE waits[2] = {ready, process_.hProcess};
            holding_ = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
        }
        CloseHandle(ready);
    }
    ~ExclusiveHolder()
    {
        if (process_.hProcess == 0)
            return;
        TerminateProcess(process_.hProcess, 0);
        WaitForSingleObject(process_.hProcess, 10000);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool Holding() const { return holding_; }

private:
    ExclusiveHolder(const ExclusiveHolder&);
    ExclusiveHolder& operator=(const ExclusiveHolder&);
    PROCESS_INFORMATION process_;
    bool holding_ = false;
};

// Counts the DLL's CreateFileA calls.
long g_fileOpens = 0;
ImportPatch* g_openPatch = 0;

HANDLE WINAPI CountingCreateFileA(LPCSTR path, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                  HANDLE pattern)
{
    ++g_fileOpens;
    typedef HANDLE(WINAPI * Open)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                  HANDLE);
    return g_openPatch->OriginalAs<Open>()(path, access, share, security, disposition, flags,
                                           pattern);
}

// The DLL's writes fail as on a full disk.
BOOL WINAPI FailingWriteFile(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED)
{
    if (written != 0)
        *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

class SetupLogTest : public MediaTest {
protected:
    SetupLogTest()
        : MediaTest("log-media", true, std::vector<std::string>(1, DISPLAY_NAME)),
          logs_("log-files")
    {
    }

    void TearDown() override
    {
        module_->Uninstall(0, DISPLAY_NAME);
        MediaTest::TearDown();
    }

    std::string Report() const { return ReadSetupReport(module_->Handle()); }

    ScratchFolder logs_;
};

// The sizes the log gives each copied file: the installed file's.
std::string CopiedLine(const std::string& path)
{
    std::string bytes;
    ReadWholeFile(path, &bytes);
    return "copied \"" + path + "\" " + std::to_string(bytes.size()) + " bytes";
}

// True when texts holds line.
bool Holds(const std::vector<std::string>& texts, const std::string& line)
{
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == line)
            return true;
    }
    return false;
}

TEST_F(SetupLogTest, LogsEveryStepOfAWholeInstallAndUninstall)
{
    std::string log = logs_ / "setup.log";
    SetupLogScope scope(log.c_str());
    LONG family = 0;
    ASSERT_EQ(0, module_->Install(family, DISPLAY_NAME));
    std::vector<std::string> files = InstalledFiles();
    std::vector<std::string> shortcuts = InstalledShortcuts(family, DISPLAY_NAME);
    std::vector<std::string> installed;
    for (size_t i = 0; i < files.size(); ++i)
        installed.push_back(CopiedLine(files[i]));
    ASSERT_EQ(0, module_->Uninstall(family, DISPLAY_NAME));

    std::vector<SetupLogLine> lines;
    ASSERT_EQ("", ReadSetupLog(log, &lines));
    std::vector<std::string> texts = TextsOf(lines, GetCurrentProcessId());
    ASSERT_EQ(lines.size(), texts.size()) << "lines of another process id";
    ASSERT_FALSE(texts.empty());

    // The install's begin line: the export, selector, name, the DLL's
    // version, Windows and its code page.
    std::string begin = texts.front();
    std::string expectedStart = "begin InstallArraymon selector 0 name \"" +
                                std::string(DISPLAY_NAME) + "\" dll ";
    EXPECT_EQ(expectedStart, begin.substr(0, expectedStart.size()));
    EXPECT_NE(std::string::npos, begin.find(" windows ")) << begin;
    std::string codePage = " codepage " + std::to_string(GetACP());
    EXPECT_EQ(codePage, begin.substr(begin.size() - codePage.size())) << begin;

    size_t installEnd = 0;
    while (installEnd < texts.size() && texts[installEnd].compare(0, 4, "end ") != 0)
        ++installEnd;
    ASSERT_LT(installEnd, texts.size()) << "no end line";
    EXPECT_EQ("end InstallArraymon returned 0x00000000 RC_SUCCESS", texts[installEnd]);
    std::vector<std::string> install(texts.begin(), texts.begin() + installEnd + 1);
    std::vector<std::string> uninstall(texts.begin() + installEnd + 1, texts.end());

    EXPECT_TRUE(Holds(install, "no tool window titled \"" + std::string(DISPLAY_NAME) + "\""));
    EXPECT_TRUE(Holds(install, "created folder \"" + InstallFolder() + "\""));
    for (size_t i = 0; i < installed.size(); ++i)
        EXPECT_TRUE(Holds(install, installed[i])) << installed[i];
    const std::string tool = InstallFolder() + "\\arraymon.exe";
    const std::string help = InstallFolder() + "\\arraymon.chm";
    const std::string targets[] = {tool, help, tool};
    for (size_t i = 0; i < shortcuts.size(); ++i) {
        std::string saved = "saved shortcut \"" + shortcuts[i] + "\" target \"" + targets[i] + "\"";
        EXPECT_TRUE(Holds(install, saved)) << saved;
    }

    ASSERT_FALSE(uninstall.empty());
    expectedStart = "begin UninstallArraymon selector 0 name \"" + std::string(DISPLAY_NAME) + "\"";
    EXPECT_EQ(expectedStart, uninstall.front().substr(0, expectedStart.size()));
    EXPECT_EQ("end UninstallArraymon returned 0x00000000 RC_SUCCESS", uninstall.back());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(Holds(uninstall, "deleted \"" + files[i] + "\"")) << files[i];
    for (size_t i = 0; i < shortcuts.size(); ++i)
        EXPECT_TRUE(Holds(uninstall, "deleted \"" + shortcuts[i] + "\"")) << shortcuts[i];
    EXPECT_TRUE(Holds(uninstall, "removed folder \"" + InstallFolder() + "\""));
    EXPECT_TRUE(Holds(uninstall, "removed folder \"" + MenuFolder(family) + "\""));
}

// A running tool that closes on its first command: the log says how it was
// closed, that its process ended, and how long it all took.
TEST_F(SetupLogTest, LogsHowTheRunningToolWasClosed)
{
    std::string log = logs_ / "tool.log";
    SetupLogScope scope(log.c_str());
    FakeToolOptions options;
    options.closeAfter = 1;
    FakeToolProcess tool(DISPLAY_NAME, options);
    ASSERT_TRUE(tool.Ready());
    ASSERT_EQ(0, module_->Install(0, DISPLAY_NAME));
    EXPECT_TRUE(tool.WaitForExit(5000));
    std::vector<SetupLogLine> lines;
    ASSERT_EQ("", ReadSetupLog(log, &lines));
    std::vector<std::string> texts = TextsOf(lines, GetCurrentProcessId());
    const std::string closed =
        "closed the tool window \"" + std::string(DISPLAY_NAME) + "\" 1 exit commands";
    EXPECT_TRUE(Holds(texts, closed)) << closed;
    EXPECT_TRUE(Holds(texts, "the tool's processes ended: processes 1 waited for"));
    bool timed = false;
    for (size_t i = 0; i < texts.size(); ++i)
        timed = timed || texts[i].compare(0, 22, "the tool closed after ") == 0;
    EXPECT_TRUE(timed) << "no time for the close";
}

// What a call gave the setup: its result, the error it left, its report.
struct CallOutcome {
    LONG result;
    DWORD error;
    std::string report;
};

// The log's places that cannot be used, and the plain one.
enum LogPlace {
    LOG_UNSET,
    LOG_EMPTY,
    LOG_MISSING_FOLDER,
    LOG_READ_ONLY,
    LOG_HELD,
    LOG_UNWRITABLE,
    LOG_USABLE
};

struct PlaceCase {
    const char* name;
    LogPlace place;
};

const PlaceCase PLACE_CASES[] = {
    {"the variable unset", LOG_UNSET},
    {"the variable empty", LOG_EMPTY},
    {"a folder that does not exist", LOG_MISSING_FOLDER},
    {"a read-only file", LOG_READ_ONLY},
    {"a file another process holds open exclusively", LOG_HELD},
    {"a file every write to which fails", LOG_UNWRITABLE},
    {"a usable file", LOG_USABLE},
};

TEST_F(SetupLogTest, ALogThatCannotBeUsedChangesNoResultReportOrStep)
{
    const std::string before = "a line of the administrator's own\r\n";
    std::vector<CallOutcome> reference;
    for (size_t i = 0; i < sizeof PLACE_CASES / sizeof PLACE_CASES[0]; ++i) {
        const PlaceCase& c = PLACE_CASES[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RemakeMedia(true));
        // A call that fails (a missing media file), then an uninstall.
        ASSERT_TRUE(DeleteFileA((media_ / "utility\\arraymon.chm").c_str()));
        std::string log = logs_ / ("place" + std::to_string(i) + ".log");
        if (c.place == LOG_MISSING_FOLDER)
            log = logs_ / "missing\\setup.log";
        if (c.place == LOG_READ_ONLY || c.place == LOG_HELD || c.place == LOG_UNWRITABLE) {
            ASSERT_TRUE(WriteTextFile(log, before));
        }
        if (c.place == LOG_READ_ONLY) {
            ASSERT_TRUE(SetFileAttributesA(log.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        std::unique_ptr<ExclusiveHolder> holder;
        if (c.place == LOG_HELD) {
            holder.reset(new ExclusiveHolder(log));
            ASSERT_TRUE(holder->Holding());
        }
        std::vector<CallOutcome> outcomes;
        {
            SetupLogScope scope(c.place == LOG_UNSET ? 0 : c.place == LOG_EMPTY ? "" : log.c_str());
            ImportPatch patch(module_->Handle(), "kernel32.dll", "CreateFileA",
                              reinterpret_cast<void*>(CountingCreateFileA));
            ASSERT_TRUE(patch.Active());
            g_openPatch = &patch;
            std::unique_ptr<ImportPatch> writes;
            if (c.place == LOG_UNWRITABLE) {
                writes.reset(new ImportPatch(module_->Handle(), "kernel32.dll", "WriteFile",
                                             reinterpret_cast<void*>(FailingWriteFile)));
                ASSERT_TRUE(writes->Active());
            }
            g_fileOpens = 0;
            for (int call = 0; call < 2; ++call) {
                SetLastError(0xdeadbeef);
                CallOutcome outcome;
                outcome.result = call == 0 ? module_->Install(0, DISPLAY_NAME)
                                           : module_->Uninstall(0, DISPLAY_NAME);
                outcome.error = GetLastError();
                outcome.report = Report();
                outcomes.push_back(outcome);
            }
            g_openPatch = 0;
            if (c.place == LOG_UNSET || c.place == LOG_EMPTY) {
                EXPECT_EQ(0, g_fileOpens) << "a file was opened";
            }
        }
        holder.reset();
        ASSERT_EQ(2u, outcomes.size());
        EXPECT_EQ(Hex(RC_COPY_FILE_MISSING), Hex(outcomes[0].result));
        if (reference.empty())
            reference = outcomes;
        for (size_t k = 0; k < outcomes.size(); ++k) {
            EXPECT_EQ(Hex(reference[k].result), Hex(outcomes[k].result)) << "call " << k;
            EXPECT_EQ(Hex(reference[k].error), Hex(outcomes[k].error)) << "call " << k;
            EXPECT_EQ(reference[k].report, outcomes[k].report) << "call " << k;
        }
        EXPECT_EQ("", ListInstalledItems(std::vector<std::string>(1, DISPLAY_NAME)))
            << "the uninstall left something";
        if (c.place == LOG_MISSING_FOLDER) {
            EXPECT_FALSE(PathExists(logs_ / "missing")) << "the log's folder was made";
        }
        if (c.place == LOG_READ_ONLY || c.place == LOG_HELD || c.place == LOG_UNWRITABLE) {
            EXPECT_EQ(before, ReadText(log)) << "the log was written";
            SetFileAttributesA(log.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        if (c.place == LOG_USABLE) {
            std::vector<SetupLogLine> lines;
            EXPECT_EQ("", ReadSetupLog(log, &lines));
            EXPECT_FALSE(lines.empty());
        }
    }
}

// A log filled up to a given size with lines of its own.
bool FillLog(const std::string& path, size_t size)
{
    std::string line = "2026-01-01 00:00:00.000 [1] " + std::string(70, 'f') + "\r\n";
    std::string content;
    while (content.size() + line.size() <= size)
        content += line;
    // The last line takes the rest, so that the size is exact.
    if (content.size() < size) {
        size_t rest = size - content.size();
        content += rest >= 2 ? std::string(rest - 2, 'f') + "\r\n" : std::string(rest, '\n');
    }
    return WriteTextFile(path, content);
}

struct BoundCase {
    const char* name;
    size_t size;         // of the log before the first call
    bool linesBeforeFull; // the first call still writes lines of its own
};

const BoundCase BOUND_CASES[] = {
    {"a log at the bound", LOG_BOUND, false},
    {"a log just below it", LOG_BOUND - 60, false},
    {"a log that fills during the call", LOG_BOUND - 1000, true},
    {"a log past the bound", LOG_BOUND + 5000, false},
};

TEST_F(SetupLogTest, ALogAtItsBoundGetsOneLastLineAndNoMore)
{
    for (size_t i = 0; i < sizeof BOUND_CASES / sizeof BOUND_CASES[0]; ++i) {
        const BoundCase& c = BOUND_CASES[i];
        SCOPED_TRACE(c.name);
        std::string log = logs_ / ("bound" + std::to_string(i) + ".log");
        ASSERT_TRUE(FillLog(log, c.size));
        std::string before = ReadText(log);
        ASSERT_EQ(c.size, before.size());
        SetupLogScope scope(log.c_str());
        EXPECT_EQ(0, module_->Install(0, DISPLAY_NAME));
        std::string after = ReadText(log);
        ASSERT_GT(after.size(), before.size()) << "nothing written";
        EXPECT_EQ(before, after.substr(0, before.size()));
        std::vector<SetupLogLine> lines;
        std::string added = after.substr(before.size());
        ASSERT_TRUE(WriteTextFile(log + ".added", added));
        ASSERT_EQ("", ReadSetupLog(log + ".added", &lines));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(0u, lines.back().text.find("log full")) << lines.back().text;
        EXPECT_EQ(c.linesBeforeFull, lines.size() > 1) << lines.size() << " lines added";
        // Only the full line may pass the bound.
        EXPECT_LE(after.size(), std::max(c.size, LOG_BOUND) + lines.back().text.size() + 40);
        if (c.linesBeforeFull) {
            EXPECT_LE(after.size(), LOG_BOUND) << "the log passed its bound";
        }
        // Nothing more, from any call.
        EXPECT_EQ(0, module_->Uninstall(0, DISPLAY_NAME));
        EXPECT_EQ(0, module_->Install(0, DISPLAY_NAME));
        EXPECT_EQ(after.size(), ReadText(log).size()) << "written after the full line";
    }
}

} // namespace
