#include "testkit/SetupLog.h"

#include <stdlib.h>

#include "entry/ArraymonSetup.h"
#include "testkit/Hex.h"
#include "testkit/TestFiles.h"

static const char VARIABLE[] = "ARRAYMON_SETUP_LOG";

std::string ReadSetupReport(HMODULE module)
{
    ArraymonReportFunction report = reinterpret_cast<ArraymonReportFunction>(
        GetProcAddress(module, "GetArraymonSetupReport"));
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

std::string SystemErrorText(DWORD error)
{
    if (error == ERROR_SUCCESS)
        return "no system error";
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0,
                                  error, 0, text, sizeof text, 0);
    std::string message(length < sizeof text ? length : 0, ' ');
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    while (!message.empty() && message[message.size() - 1] == ' ')
        message.erase(message.size() - 1);
    std::string number = error > 0xFFFF ? Hex(error) : std::to_string(error);
    return "system error " + number + (message.empty() ? "" : ": " + message);
}

SetupLogScope::SetupLogScope(const char* value) : had_(false)
{
    char old[1024];
    DWORD length = GetEnvironmentVariableA(VARIABLE, old, sizeof old);
    had_ = length != 0 && length < sizeof old;
    if (had_)
        old_ = old;
    SetEnvironmentVariableA(VARIABLE, value);
}

SetupLogScope::~SetupLogScope()
{
    SetEnvironmentVariableA(VARIABLE, had_ ? old_.c_str() : 0);
}

// True when text[at..] holds count digits.
static bool HasDigits(const std::string& text, size_t at, size_t count)
{
    if (text.size() < at + count)
        return false;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// Parses "YYYY-MM-DD hh:mm:ss.mmm [PID] TEXT".
static bool ParseLine(const std::string& line, SetupLogLine* parsed)
{
    const char form[] = "0000-00-00 00:00:00.000 [";
    for (size_t i = 0; i + 1 < sizeof form; ++i) {
        if (form[i] == '0' ? !HasDigits(line, i, 1) : line.size() <= i || line[i] != form[i])
            return false;
    }
    size_t close = line.find("] ", sizeof form - 1);
    if (close == std::string::npos || close == sizeof form - 1)
        return false;
    std::string pid = line.substr(sizeof form - 1, close - (sizeof form - 1));
    if (!HasDigits(pid, 0, pid.size()))
        return false;
    parsed->pid = static_cast<DWORD>(strtoul(pid.c_str(), 0, 10));
    parsed->text = line.substr(close + 2);
    return !parsed->text.empty();
}

std::string ReadSetupLog(const std::string& path, std::vector<SetupLogLine>* lines)
{
    lines->clear();
    std::string content;
    if (!ReadWholeFile(path, &content))
        return "the log " + path + " cannot be read";
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find("\r\n", start);
        if (end == std::string::npos)
            return "a line without its \"\\r\\n\" at the end: " + content.substr(start);
        std::string line = content.substr(start, end - start);
        SetupLogLine parsed;
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos ||
            !ParseLine(line, &parsed))
            return "a line of another form: " + line;
        lines->push_back(parsed);
        start = end + 2;
    }
    return "";
}

std::vector<std::string> TextsOf(const std::vector<SetupLogLine>& lines, DWORD pid)
{
    std::vector<std::string> texts;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].pid == pid)
            texts.push_back(lines[i].text);
    }
    return texts;
}
