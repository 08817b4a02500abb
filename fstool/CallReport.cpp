// The report of the process's last setup call and the administrator's log.
#include <windows.h>

#include "ArraymonVersion.h"
#include "fstool/FsTool.h"

// A report or log line: text, a cut mark and "\r\n" always fit. Room for
// the longest line of a step (two 259-byte paths and a 511-byte message).
static const uint32_t LINE_CAPACITY = 1536;
static const char CUT_MARK[] = " [cut]";
static const uint32_t LINE_RESERVE = sizeof CUT_MARK - 1 + 2;

// The report's storage, with room kept for the line that counts the steps
// left out when it is full.
static const uint32_t REPORT_CAPACITY = 16384;
static const uint32_t REPORT_RESERVE = 96;
// The failures kept for the system error that the call leaves.
static const uint32_t FAILURE_CAPACITY = 64;

// The log's bound, and the room kept below it for its last line.
static const uint32_t LOG_BOUND = 1048576;
static const uint32_t LOG_FULL_RESERVE = 128;
static const char LOG_VARIABLE[] = "ARRAYMON_SETUP_LOG";
static const char LOG_FULL_TEXT[] = "log full";

struct TextLine {
    char text[LINE_CAPACITY];
    uint32_t length;
    bool cut;
};

struct StepFailure {
    ResultCode code;
    uint32_t systemError;
};

struct CallState {
    bool open;
    bool called; // a call was made in this process
    const char* operation;
    char report[REPORT_CAPACITY];
    uint32_t reportLength;
    uint32_t linesLeftOut;
    StepFailure failures[FAILURE_CAPACITY];
    uint32_t failureCount;
    HANDLE log; // INVALID_HANDLE_VALUE: no log
    bool logFull;
};

static CallState g_call = {false, false, 0, {0}, 0, 0, {{0, 0}}, 0, INVALID_HANDLE_VALUE, false};

static const char* const STEP_NAMES[] = {"call",         "setup lock", "close tool", "folder chain",
                                         "copy",         "shortcut",   "removal"};

struct CodeName {
    ResultCode code;
    const char* name;
};

#define ARRAYMON_RESULT_CODE(name, value, reach, meaning) {value##u, #name},
static const CodeName CODE_NAMES[] = {
#include "fstool/ResultCodeList.h"
};
#undef ARRAYMON_RESULT_CODE

// ---------------------------------------------------------------------------
// Lines.

static void StartLine(TextLine* line)
{
    line->length = 0;
    line->cut = false;
    line->text[0] = '\0';
}

// Appends text, cut at a whole character of the code page when it does not
// fit; the line is then marked as cut and takes nothing more. Line breaks
// become spaces.
static void AppendLineText(TextLine* line, const char* text)
{
    if (line->cut || text == 0)
        return;
    const uint32_t limit = LINE_CAPACITY - LINE_RESERVE;
    uint32_t i = 0;
    while (text[i] != '\0') {
        uint32_t width = IsDBCSLeadByte(static_cast<BYTE>(text[i])) != FALSE && text[i + 1] != '\0'
                             ? 2
                             : 1;
        if (line->length + width > limit) {
            line->cut = true;
            break;
        }
        // A line break in a display name would split the line.
        for (uint32_t k = 0; k < width; ++k, ++i)
            line->text[line->length++] = text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    line->text[line->length] = '\0';
}

static void AppendLineQuoted(TextLine* line, const char* text)
{
    AppendLineText(line, "\"");
    AppendLineText(line, text);
    AppendLineText(line, "\"");
}

static void AppendLineDecimal(TextLine* line, uint32_t value)
{
    char digits[12];
    char* p = digits + sizeof digits - 1;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    AppendLineText(line, p);
}

static void AppendLineHex(TextLine* line, uint32_t value)
{
    char digits[11] = "0x";
    for (int i = 0; i < 8; ++i)
        digits[2 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 0xFu];
    digits[10] = '\0';
    AppendLineText(line, digits);
}

// Appends value in width digits, zero-padded (width at most 7).
static void AppendLinePadded(TextLine* line, uint32_t value, uint32_t width)
{
    char digits[8];
    for (uint32_t i = 0; i < width; ++i) {
        digits[width - 1 - i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    digits[width] = '\0';
    AppendLineText(line, digits);
}

// Ends the line with its cut mark, when cut, and "\r\n"; both always fit.
static void EndLine(TextLine* line)
{
    if (line->cut) {
        for (const char* p = CUT_MARK; *p != '\0'; ++p)
            line->text[line->length++] = *p;
    }
    line->text[line->length++] = '\r';
    line->text[line->length++] = '\n';
    line->text[line->length] = '\0';
}

static const char* FindCodeName(ResultCode code)
{
    if (code == 0xFFFFFFFFu)
        return "ARRAYMON_REFUSED";
    // A refused delete carries the system's error in its low 16 bits.
    if ((code & 0xFFFF0000u) == RC_DELETE_REFUSED && code != RC_DELETE_NOT_FOUND)
        return "RC_DELETE_REFUSED";
    for (uint32_t i = 0; i < sizeof CODE_NAMES / sizeof CODE_NAMES[0]; ++i) {
        if (CODE_NAMES[i].code == code)
            return CODE_NAMES[i].name;
    }
    return "unknown code";
}

// Appends the project code by name and number.
static void AppendLineCode(TextLine* line, ResultCode code)
{
    AppendLineText(line, FindCodeName(code));
    AppendLineText(line, " (");
    AppendLineHex(line, code);
    AppendLineText(line, ")");
}

// Appends the system's error and its own message text, in the system's
// language and code page.
static void AppendLineSystemError(TextLine* line, uint32_t error)
{
    if (error == ERROR_SUCCESS) {
        AppendLineText(line, "no system error");
        return;
    }
    AppendLineText(line, "system error ");
    if (error > 0xFFFFu)
        AppendLineHex(line, error);
    else
        AppendLineDecimal(line, error);
    char message[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0,
                                  error, 0, message, sizeof message, 0);
    if (length == 0 || length >= sizeof message)
        return;
    // The system ends its text with a line break, which would split the line.
    while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' ||
                          message[length - 1] == ' '))
        --length;
    message[length] = '\0';
    AppendLineText(line, ": ");
    AppendLineText(line, message);
}

// ---------------------------------------------------------------------------
// The log.

// Opens the log the variable names; INVALID_HANDLE_VALUE when it is unset,
// empty, too long to name a file, or cannot be opened. Where the system has
// append-only access, writes land at the end whatever any program wrote
// meanwhile; the 98/Me family has no such access right and opens the file
// for writing.
static void OpenLog()
{
    g_call.log = INVALID_HANDLE_VALUE;
    g_call.logFull = false;
    char path[PATH_CAPACITY];
    DWORD length = GetEnvironmentVariableA(LOG_VARIABLE, path, PATH_CAPACITY);
    if (length == 0 || length >= PATH_CAPACITY)
        return;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (HasWideFileNames()) {
        g_call.log = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, share, 0,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
        // A system that does not know the right refuses it as a parameter.
        if (g_call.log != INVALID_HANDLE_VALUE || GetLastError() != ERROR_INVALID_PARAMETER)
            return;
    }
    g_call.log = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, 0, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, 0);
}

static void CloseLog()
{
    if (g_call.log != INVALID_HANDLE_VALUE)
        CloseHandle(g_call.log);
    g_call.log = INVALID_HANDLE_VALUE;
}

// True when the log's last line is the one that says it is full.
static bool EndsWithFullLine(DWORD size)
{
    char tail[LOG_FULL_RESERVE + 1];
    DWORD start = size > LOG_FULL_RESERVE ? size - LOG_FULL_RESERVE : 0;
    DWORD read = 0;
    if (SetFilePointer(g_call.log, static_cast<LONG>(start), 0, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER ||
        ReadFile(g_call.log, tail, size - start, &read, 0) == FALSE)
        return false;
    tail[read] = '\0';
    while (read > 0 && (tail[read - 1] == '\r' || tail[read - 1] == '\n'))
        tail[--read] = '\0';
    uint32_t lineStart = read;
    while (lineStart > 0 && tail[lineStart - 1] != '\n')
        --lineStart;
    const char marker[] = "] log full";
    for (uint32_t i = lineStart; i + sizeof marker - 1 <= read; ++i) {
        uint32_t k = 0;
        while (k < sizeof marker - 1 && tail[i + k] == marker[k])
            ++k;
        if (k == sizeof marker - 1)
            return true;
    }
    return false;
}

// Each line is written at the end under a lock of one byte far past any
// log's end, which every setup takes alike: the 98/Me family has no
// append-only access, and an emulation may write an append-only handle at
// its own position, so the seek to the end and the write are made one step
// here. A lock held by another setup for longer than the wait costs the
// line, never another's; a file system without locks gets the line
// unlocked.
static const DWORD LOG_LOCK_OFFSET = 0x7FFFFFFFu;
static const int LOG_LOCK_TRIES = 200;
static const DWORD LOG_LOCK_PAUSE_MS = 5;

enum LogLock { LOCK_TAKEN, LOCK_NONE, LOCK_BUSY };

static LogLock LockLogEnd()
{
    for (int i = 0; i < LOG_LOCK_TRIES; ++i) {
        if (LockFile(g_call.log, LOG_LOCK_OFFSET, 0, 1, 0) != FALSE)
            return LOCK_TAKEN;
        if (GetLastError() != ERROR_LOCK_VIOLATION)
            return LOCK_NONE;
        Sleep(LOG_LOCK_PAUSE_MS);
    }
    return LOCK_BUSY;
}

static bool WriteLogBytes(const char* text, uint32_t length)
{
    LogLock lock = LockLogEnd();
    if (lock == LOCK_BUSY)
        return false;
    DWORD written = 0;
    bool ok = SetFilePointer(g_call.log, 0, 0, FILE_END) != INVALID_SET_FILE_POINTER &&
              WriteFile(g_call.log, text, length, &written, 0) != FALSE && written == length;
    if (lock == LOCK_TAKEN)
        UnlockFile(g_call.log, LOG_LOCK_OFFSET, 0, 1, 0);
    return ok;
}

static void StartLogLine(TextLine* line)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    StartLine(line);
    AppendLinePadded(line, now.wYear, 4);
    AppendLineText(line, "-");
    AppendLinePadded(line, now.wMonth, 2);
    AppendLineText(line, "-");
    AppendLinePadded(line, now.wDay, 2);
    AppendLineText(line, " ");
    AppendLinePadded(line, now.wHour, 2);
    AppendLineText(line, ":");
    AppendLinePadded(line, now.wMinute, 2);
    AppendLineText(line, ":");
    AppendLinePadded(line, now.wSecond, 2);
    AppendLineText(line, ".");
    AppendLinePadded(line, now.wMilliseconds, 3);
    AppendLineText(line, " [");
    AppendLineDecimal(line, GetCurrentProcessId());
    AppendLineText(line, "] ");
}

// Writes one whole line of text to the log, if there is one and it is not
// full. Near the bound the log's last line tells whether a setup already
// wrote the full line; the line that would pass the bound becomes that line.
// A failed write changes nothing else.
static void WriteLogLine(const char* text)
{
    if (g_call.log == INVALID_HANDLE_VALUE || g_call.logFull)
        return;
    TextLine line;
    StartLogLine(&line);
    AppendLineText(&line, text);
    EndLine(&line);
    DWORD size = GetFileSize(g_call.log, 0);
    if (size == INVALID_FILE_SIZE)
        return;
    if (size + LINE_CAPACITY + LOG_FULL_RESERVE > LOG_BOUND && EndsWithFullLine(size)) {
        g_call.logFull = true;
        return;
    }
    if (size + line.length + LOG_FULL_RESERVE <= LOG_BOUND) {
        WriteLogBytes(line.text, line.length);
        return;
    }
    g_call.logFull = true;
    StartLogLine(&line);
    AppendLineText(&line, LOG_FULL_TEXT);
    AppendLineText(&line, ": bound of ");
    AppendLineDecimal(&line, LOG_BOUND);
    AppendLineText(&line, " bytes reached, nothing more is written");
    EndLine(&line);
    WriteLogBytes(line.text, line.length);
}

// ---------------------------------------------------------------------------
// The report.

// Adds a whole line to the report; a line that no longer fits is counted
// instead, and the report ends with their number.
static void AddReportLine(const TextLine* line)
{
    if (g_call.reportLength + line->length + REPORT_RESERVE > REPORT_CAPACITY) {
        ++g_call.linesLeftOut;
        return;
    }
    CopyMemory(g_call.report + g_call.reportLength, line->text, line->length);
    g_call.reportLength += line->length;
    g_call.report[g_call.reportLength] = '\0';
}

// Writes a line's text without its "\r\n" to the log.
static void WriteLogText(const TextLine* line)
{
    char text[LINE_CAPACITY];
    uint32_t length = line->length >= 2 ? line->length - 2 : 0;
    CopyMemory(text, line->text, length);
    text[length] = '\0';
    WriteLogLine(text);
}

static void AppendWindowsVersion(TextLine* line)
{
    DWORD version = GetVersion();
    AppendLineText(line, " windows ");
    AppendLineDecimal(line, version & 0xFFu);
    AppendLineText(line, ".");
    AppendLineDecimal(line, (version >> 8) & 0xFFu);
    if ((version & 0x80000000u) == 0) {
        AppendLineText(line, " build ");
        AppendLineDecimal(line, (version >> 16) & 0x7FFFu);
        AppendLineText(line, " (NT family)");
    } else {
        AppendLineText(line, " (98/Me family)");
    }
    AppendLineText(line, " codepage ");
    AppendLineDecimal(line, GetACP());
}

void OpenCallReport(const char* operation, const long* selector, const char* displayName)
{
    g_call.open = true;
    g_call.called = true;
    g_call.operation = operation;
    g_call.reportLength = 0;
    g_call.report[0] = '\0';
    g_call.linesLeftOut = 0;
    g_call.failureCount = 0;
    OpenLog();
    if (g_call.log == INVALID_HANDLE_VALUE)
        return;
    TextLine line;
    StartLine(&line);
    AppendLineText(&line, "begin ");
    AppendLineText(&line, operation);
    AppendLineText(&line, " selector ");
    if (selector == 0) {
        AppendLineText(&line, "none");
    } else {
        AppendLineDecimal(&line, static_cast<uint32_t>(*selector));
    }
    AppendLineText(&line, " name ");
    if (displayName == 0)
        AppendLineText(&line, "none");
    else
        AppendLineQuoted(&line, displayName);
    AppendLineText(&line, " dll " ARRAYMON_VERSION_TEXT);
    AppendWindowsVersion(&line);
    WriteLogLine(line.text);
}

// The system error of the step whose code the call returns: the last
// failure recorded with that code, else the last failure recorded (a code
// that reports an inner step's failure under its own name).
static uint32_t FindReturnedError(uint32_t result)
{
    for (uint32_t i = g_call.failureCount; i > 0; --i) {
        if (g_call.failures[i - 1].code == result)
            return g_call.failures[i - 1].systemError;
    }
    return g_call.failureCount > 0 ? g_call.failures[g_call.failureCount - 1].systemError
                                   : ERROR_SUCCESS;
}

void CloseCallReport(uint32_t result)
{
    if (!g_call.open)
        return;
    TextLine line;
    StartLine(&line);
    if (g_call.reportLength == 0 && g_call.linesLeftOut == 0 && result == 0) {
        AppendLineText(&line, g_call.operation);
        AppendLineText(&line, " succeeded: every step was done");
        EndLine(&line);
        AddReportLine(&line);
    } else if (g_call.failureCount == 0 && result != 0) {
        // Every failing step records itself; should one not, the report
        // still never says that a failed call succeeded.
        RecordStepFailure(STEP_CALL, g_call.operation, 0, 0, 0, result, ERROR_SUCCESS);
    }
    if (g_call.log != INVALID_HANDLE_VALUE) {
        StartLine(&line);
        AppendLineText(&line, "end ");
        AppendLineText(&line, g_call.operation);
        AppendLineText(&line, " returned ");
        AppendLineHex(&line, result);
        AppendLineText(&line, " ");
        AppendLineText(&line, FindCodeName(result));
        WriteLogLine(line.text);
        CloseLog();
    }
    g_call.open = false;
    SetLastError(result == 0 ? ERROR_SUCCESS : FindReturnedError(result));
}

// Appends what a step concerned, each part that is given: the quoted path,
// the joiner and the quoted other path.
static void AppendStepPaths(TextLine* line, const char* path, const char* joiner,
                            const char* otherPath)
{
    if (path != 0) {
        AppendLineText(line, " ");
        AppendLineQuoted(line, path);
    }
    if (joiner != 0) {
        AppendLineText(line, " ");
        AppendLineText(line, joiner);
    }
    if (otherPath != 0) {
        AppendLineText(line, " ");
        AppendLineQuoted(line, otherPath);
    }
}

void RecordStepFailure(ReportStep step, const char* what, const char* path, const char* joiner,
                       const char* otherPath, ResultCode code, uint32_t systemError)
{
    if (!g_call.open)
        return;
    if (g_call.failureCount < FAILURE_CAPACITY) {
        ++g_call.failureCount;
    } else {
        // The oldest go first: only the last failures decide the error.
        MoveMemory(g_call.failures, g_call.failures + 1,
                   sizeof g_call.failures[0] * (FAILURE_CAPACITY - 1));
    }
    g_call.failures[g_call.failureCount - 1].code = code;
    g_call.failures[g_call.failureCount - 1].systemError = systemError;

    TextLine line;
    StartLine(&line);
    AppendLineText(&line, STEP_NAMES[step < sizeof STEP_NAMES / sizeof STEP_NAMES[0] ? step : 0]);
    AppendLineText(&line, ": ");
    AppendLineText(&line, what);
    AppendStepPaths(&line, path, otherPath != 0 ? joiner : 0, otherPath);
    AppendLineText(&line, ": ");
    AppendLineCode(&line, code);
    AppendLineText(&line, "; ");
    AppendLineSystemError(&line, systemError);
    EndLine(&line);
    AddReportLine(&line);
    WriteLogText(&line);
}

void LogStepOutcome(const char* text, const char* path, const char* joiner, const char* otherPath)
{
    if (!IsCallLogged())
        return;
    TextLine line;
    StartLine(&line);
    AppendLineText(&line, text);
    AppendStepPaths(&line, path, joiner, otherPath);
    WriteLogLine(line.text);
}

void LogStepNumber(const char* text, const char* path, uint32_t number, const char* unit)
{
    if (!IsCallLogged())
        return;
    TextLine line;
    StartLine(&line);
    AppendLineText(&line, text);
    if (path != 0) {
        AppendLineText(&line, " ");
        AppendLineQuoted(&line, path);
    }
    AppendLineText(&line, " ");
    AppendLineDecimal(&line, number);
    AppendLineText(&line, " ");
    AppendLineText(&line, unit);
    WriteLogLine(line.text);
}

void LogCopiedFile(const char* path)
{
    if (!IsCallLogged())
        return;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == FALSE)
        LogStepOutcome("copied", path, "(size unknown)", 0);
    else
        LogStepNumber("copied", path, data.nFileSizeLow, "bytes");
}

bool IsCallLogged()
{
    return g_call.open && g_call.log != INVALID_HANDLE_VALUE && !g_call.logFull;
}

uint32_t CopyCallReport(char* buffer, uint32_t size)
{
    TextLine extra;
    StartLine(&extra);
    if (!g_call.called) {
        AppendLineText(&extra, "no call of InstallArraymon or UninstallArraymon yet");
        EndLine(&extra);
    } else if (g_call.linesLeftOut != 0) {
        AppendLineDecimal(&extra, g_call.linesLeftOut);
        AppendLineText(&extra, " more steps failed or left something (the report is full)");
        EndLine(&extra);
    }
    const char* parts[2] = {g_call.called ? g_call.report : "", extra.text};
    uint32_t lengths[2] = {g_call.called ? g_call.reportLength : 0, extra.length};
    uint32_t total = lengths[0] + lengths[1];
    if (buffer == 0 || size == 0)
        return total;
    // Copied whole characters at a time, so that a cut text ends on one.
    uint32_t out = 0;
    bool stopped = false;
    for (int p = 0; p < 2 && !stopped; ++p) {
        const char* text = parts[p];
        uint32_t i = 0;
        while (i < lengths[p]) {
            uint32_t width =
                IsDBCSLeadByte(static_cast<BYTE>(text[i])) != FALSE && i + 1 < lengths[p] ? 2 : 1;
            if (out + width > size - 1) {
                stopped = true;
                break;
            }
            for (uint32_t k = 0; k < width; ++k)
                buffer[out++] = text[i++];
        }
    }
    buffer[out] = '\0';
    return total;
}
