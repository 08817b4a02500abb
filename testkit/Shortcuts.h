// Reads a written shortcut back through the shell-link object: for the
// tests and for the setup host's status report.
#ifndef ARRAYMON_TESTKIT_SHORTCUTS_H
#define ARRAYMON_TESTKIT_SHORTCUTS_H

#include <string>

struct ShortcutFields {
    std::string target;
    std::string workingFolder;
    std::string description;
};

// Loads the .lnk at path; false when it cannot be read.
bool ReadShortcut(const std::string& path, ShortcutFields* fields);

#endif
