// Test helpers for the report and the administrator's log: the report read
// through the export, a system error as the report gives it, the variable
// that names the log for the length of a scope, and the log's lines read
// back and checked for their form.
#ifndef ARRAYMON_TESTKIT_SETUPLOG_H
#define ARRAYMON_TESTKIT_SETUPLOG_H

#include <windows.h>

#include <string>
#include <vector>

// The whole report of module's last call, read as the contract shows (its
// length first); a text in brackets when the export is missing or the
// length changes between the two reads.
std::string ReadSetupReport(HMODULE module);

// "system error N: MESSAGE" as a report line ends, with the system's own
// message (N in hex for an HRESULT); "no system error" for ERROR_SUCCESS.
std::string SystemErrorText(DWORD error);

// The environment variable ARRAYMON_SETUP_LOG set to value (null: unset) for
// the length of a scope, then put back as it was.
class SetupLogScope {
public:
    explicit SetupLogScope(const char* value);
    ~SetupLogScope();

private:
    SetupLogScope(const SetupLogScope&);
    SetupLogScope& operator=(const SetupLogScope&);
    bool had_;
    std::string old_;
};

// One line: "YYYY-MM-DD hh:mm:ss.mmm [PID] TEXT".
struct SetupLogLine {
    DWORD pid;
    std::string text;
};

// Reads the log at path into lines; "" when every line has the form and ends
// in "\r\n", else what is wrong (and lines holds those before it).
std::string ReadSetupLog(const std::string& path, std::vector<SetupLogLine>* lines);

// The texts of the lines of pid, in order.
std::vector<std::string> TextsOf(const std::vector<SetupLogLine>& lines, DWORD pid);

#endif
