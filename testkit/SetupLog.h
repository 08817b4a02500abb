// Test helpers for the administrator's log: the variable that names it, for
// the length of a scope, and its lines read back and checked for their form.
#ifndef ARRAYMON_TESTKIT_SETUPLOG_H
#define ARRAYMON_TESTKIT_SETUPLOG_H

#include <windows.h>

#include <string>
#include <vector>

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
