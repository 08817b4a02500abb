// The call's report on its own, with the toolkit linked in: nothing is kept
// with no call open, a line too long for its buffer is cut at a whole
// character and marked, a full report counts the lines it left out, and the
// error a call leaves is that of the step whose code it returns. Under
// code pages 1252 and 932.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "testkit/CodePage.h"
#include "testkit/Hex.h"
#include "testkit/SetupLog.h"
#include "testkit/TestFiles.h"

namespace {

const char WRITER_SWITCH[] = "--write-log-lines";
const int WRITER_LINES = 1500;

// The events of one test's writers: each says it is ready, then all start.
std::string WriterEvent(DWORD testPid, const char* what, int index)
{
    return "ArraymonLogWriters-" + std::to_string(testPid) + "-" + what + std::to_string(index);
}

// A copy of this program started with the writer switch (and the test's
// process id and its index) makes one call's worth of log lines as fast as
// it can, into the log its environment names, once both writers are ready.
int WriteLogLinesIfAsked()
{
    const char* line = strstr(GetCommandLineA(), WRITER_SWITCH);
    if (line == 0)
        return 0;
    unsigned long testPid = 0;
    int index = 0;
    if (sscanf(line + sizeof WRITER_SWITCH - 1, "%lu %d", &testPid, &index) != 2)
        ExitProcess(2);
    OpenCallReport("InstallArraymon", 0, "writer");
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, WriterEvent(testPid, "ready", index).c_str());
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, WriterEvent(testPid, "go", 0).c_str());
    if (ready == 0 || go == 0)
        ExitProcess(3);
    SetEvent(ready);
    WaitForSingleObject(go, 60000);
    for (int i = 0; i < WRITER_LINES; ++i)
        LogStepNumber("line", 0, static_cast<uint32_t>(i), "of the writer");
    CloseCallReport(0);
    ExitProcess(0);
    return 0;
}

const int g_writer = WriteLogLinesIfAsked();

std::string CopyReport()
{
    std::vector<char> buffer(CopyCallReport(0, 0) + 1);
    CopyCallReport(&buffer[0], static_cast<uint32_t>(buffer.size()));
    return &buffer[0];
}

// The report's lines, each with its "\r\n"; a text that does not end in one
// gives a last line without it.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        end = end == std::string::npos ? text.size() : end + 2;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// True when text ends on a whole character of the code page.
bool EndsOnWholeCharacter(const std::string& text)
{
    size_t i = 0;
    while (i < text.size())
        i += IsDBCSLeadByte(static_cast<BYTE>(text[i])) != FALSE ? 2 : 1;
    return i == text.size();
}

class CallReportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ExpectedCodePage(), GetACP()); }
};

// First: the process has made no call yet.
TEST_F(CallReportTest, KeepsNothingWithNoCallOpen)
{
    RecordStepFailure(STEP_COPY, "could not copy", "C:\\a", "to", "C:\\b", RC_COPY_FILE_FAILED,
                      ERROR_DISK_FULL);
    LogStepOutcome("copied", "C:\\b", 0, 0);
    EXPECT_FALSE(IsCallLogged());
    EXPECT_EQ("no call of InstallArraymon or UninstallArraymon yet\r\n", CopyReport());
    SetLastError(0xdeadbeef);
    CloseCallReport(RC_COPY_FILE_FAILED);
    EXPECT_EQ(0xdeadbeefu, GetLastError()) << "a close with no call open set the error";
}

TEST_F(CallReportTest, CutsALineThatDoesNotFitAtAWholeCharacterAndMarksIt)
{
    // Double-byte characters under 932 (Latin letters under 1252), behind
    // one or two bytes, so that the line's end falls inside a character in
    // one of them.
    std::string pairs;
    for (int i = 0; i < 1200; ++i)
        pairs += "\x83\x65";
    for (int shift = 0; shift < 2; ++shift) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        std::string what = std::string(1 + shift, 'w') + pairs;
        OpenCallReport("InstallArraymon", 0, "name");
        RecordStepFailure(STEP_SHORTCUT, what.c_str(), "C:\\folder", 0, 0, RC_SHORTCUT_SAVE_FAILED,
                          ERROR_ACCESS_DENIED);
        CloseCallReport(RC_SHORTCUT_SAVE_FAILED);
        std::string report = CopyReport();
        std::vector<std::string> lines = SplitLines(report);
        ASSERT_EQ(1u, lines.size()) << report;
        const std::string mark = " [cut]\r\n";
        ASSERT_GT(report.size(), mark.size());
        EXPECT_EQ(mark, report.substr(report.size() - mark.size()));
        std::string kept = report.substr(0, report.size() - mark.size());
        std::string whole = "shortcut: " + what;
        EXPECT_EQ(whole.substr(0, kept.size()), kept) << "the kept text is no start of the line";
        EXPECT_TRUE(EndsOnWholeCharacter(kept)) << "cut inside a character";
        EXPECT_LT(kept.size(), whole.size());
        // Never more than a character short of the line's room.
        EXPECT_GE(kept.size() + mark.size() + 2, 1536u - 8u);
    }
}

TEST_F(CallReportTest, CountsTheLinesAFullReportLeftOut)
{
    const std::string path = "C:\\Program Files\\Quenlo\\RAID\\" + std::string(200, 'p');
    const int steps = 300;
    OpenCallReport("UninstallArraymon", 0, "name");
    for (int i = 0; i < steps; ++i)
        RecordStepFailure(STEP_REMOVAL, "could not delete", path.c_str(), 0, 0,
                          MakeDeleteRefusedCode(ERROR_SHARING_VIOLATION), ERROR_SHARING_VIOLATION);
    CloseCallReport(0);
    std::string report = CopyReport();
    EXPECT_EQ(report.size(), CopyCallReport(0, 0)) << "the length is not the text's";
    std::vector<std::string> lines = SplitLines(report);
    ASSERT_GT(lines.size(), 2u);
    const std::string line = lines[0];
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(line, lines[i]) << "line " << i;
    size_t kept = lines.size() - 1;
    EXPECT_EQ(std::to_string(steps - kept) +
                  " more steps failed or left something (the report is full)\r\n",
              lines.back());
    EXPECT_LE(report.size(), 16384u);
}

// A display name is text of the caller's: a line break in it never splits a
// line of the report or the log.
TEST_F(CallReportTest, KeepsALineBreakInANameFromSplittingTheLine)
{
    OpenCallReport("InstallArraymon", 0, "Tool\r\nName");
    RecordStepFailure(STEP_CLOSE_TOOL, "the window stayed after 1001 exit commands:",
                      "Tool\r\nName", 0, 0, 0xFFFFFFFFu, ERROR_SUCCESS);
    CloseCallReport(0xFFFFFFFFu);
    EXPECT_EQ("close tool: the window stayed after 1001 exit commands: \"Tool  Name\": "
              "ARRAYMON_REFUSED (0xFFFFFFFF); no system error\r\n",
              CopyReport());
}

// A failed call whose steps recorded nothing still gets a line, never the
// success line.
TEST_F(CallReportTest, NeverSaysThatAFailedCallSucceeded)
{
    OpenCallReport("InstallArraymon", 0, "name");
    CloseCallReport(RC_COPY_CHAIN_FAILED);
    EXPECT_EQ("call: InstallArraymon: RC_COPY_CHAIN_FAILED (0xE606F010); no system error\r\n",
              CopyReport());
    OpenCallReport("UninstallArraymon", 0, "name");
    CloseCallReport(0);
    EXPECT_EQ("UninstallArraymon succeeded: every step was done\r\n", CopyReport());
}

// Two processes that write at once each leave every line whole and none
// is lost or written over.
TEST_F(CallReportTest, TwoProcessesWritingAtOnceLeaveEveryLineWhole)
{
    ScratchFolder logs("call-report-log");
    const std::string log = logs / "writers.log";
    SetupLogScope scope(log.c_str());
    const std::string program = ProgramPath();
    PROCESS_INFORMATION writers[2];
    const DWORD self = GetCurrentProcessId();
    HANDLE go = CreateEventA(0, TRUE, FALSE, WriterEvent(self, "go", 0).c_str());
    HANDLE ready[2];
    for (int i = 0; i < 2; ++i) {
        ready[i] = CreateEventA(0, TRUE, FALSE, WriterEvent(self, "ready", i).c_str());
        std::string line = "\"" + program + "\" " + WRITER_SWITCH + " " +
                           std::to_string(self) + " " + std::to_string(i);
        ASSERT_TRUE(StartProgram(line, &writers[i]));
    }
    // Both write at once.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, ready, TRUE, 60000));
    SetEvent(go);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(writers[i].hProcess, 60000));
        CloseHandle(ready[i]);
        CloseHandle(writers[i].hThread);
        CloseHandle(writers[i].hProcess);
    }
    CloseHandle(go);
    std::vector<SetupLogLine> lines;
    ASSERT_EQ("", ReadSetupLog(log, &lines));
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> texts = TextsOf(lines, writers[i].dwProcessId);
        ASSERT_EQ(static_cast<size_t>(WRITER_LINES + 2), texts.size()) << "writer " << i;
        for (int k = 0; k < WRITER_LINES; ++k)
            EXPECT_EQ("line " + std::to_string(k) + " of the writer", texts[k + 1]);
    }
}

struct ErrorCase {
    const char* name;
    uint32_t result;
    DWORD expected;
};

// Two failures recorded: a copy's (ERROR_DISK_FULL) and then a chain's
// (ERROR_ACCESS_DENIED).
const ErrorCase ERROR_CASES[] = {
    {"the code of the first step", RC_COPY_FILE_FAILED, ERROR_DISK_FULL},
    {"the code of the second step", RC_CHAIN_CREATE_FAILED, ERROR_ACCESS_DENIED},
    {"a code that names the inner step's failure", RC_COPY_CHAIN_FAILED, ERROR_ACCESS_DENIED},
    {"success", 0, ERROR_SUCCESS},
};

TEST_F(CallReportTest, LeavesTheErrorOfTheStepWhoseCodeTheCallReturns)
{
    for (size_t i = 0; i < sizeof ERROR_CASES / sizeof ERROR_CASES[0]; ++i) {
        const ErrorCase& c = ERROR_CASES[i];
        OpenCallReport("InstallArraymon", 0, "name");
        RecordStepFailure(STEP_COPY, "could not copy", "C:\\a", "to", "C:\\~b",
                          RC_COPY_FILE_FAILED, ERROR_DISK_FULL);
        RecordStepFailure(STEP_FOLDER_CHAIN, "could not create folder", "C:\\c", 0, 0,
                          RC_CHAIN_CREATE_FAILED, ERROR_ACCESS_DENIED);
        SetLastError(0xdeadbeef);
        CloseCallReport(c.result);
        EXPECT_EQ(Hex(c.expected), Hex(GetLastError())) << c.name;
    }
    // A refusal with no step recorded.
    OpenCallReport("InstallArraymon", 0, "name");
    SetLastError(0xdeadbeef);
    CloseCallReport(0xFFFFFFFFu);
    EXPECT_EQ(Hex(ERROR_SUCCESS), Hex(GetLastError())) << "a refusal with no step";
}

} // namespace
