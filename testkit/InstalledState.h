// Test helpers for the installed state on the prefix's real folders: where
// each family's items go, and the one clean-up of everything an install may
// leave.
#ifndef ARRAYMON_TESTKIT_INSTALLEDSTATE_H
#define ARRAYMON_TESTKIT_INSTALLEDSTATE_H

#include <windows.h>

#include <string>
#include <vector>

// The shipped tool's display name.
extern const char SHIPPED_DISPLAY_NAME[]; // "QUENLO ARRAYMON"

// The shell's Program Files followed by "\Quenlo\RAID".
std::string InstallFolder();

// A family's Programs and Startup folders (selector 1: the current user's,
// any other: all users').
struct FamilyPaths {
    std::string programs;
    std::string startup;
};
FamilyPaths FoldersOf(LONG selector);
// Programs\Quenlo\RAID of the family.
std::string MenuFolder(LONG selector);
// The family's Startup shortcut named name.
std::string StartupShortcut(LONG selector, const std::string& name);

// The three files of the install folder, and the three shortcuts an
// install with selector and name writes.
std::vector<std::string> InstalledFiles();
std::vector<std::string> InstalledShortcuts(LONG selector, const std::string& name);
// "" when every path exists; else each path with whether it exists.
std::string ListMissing(const std::vector<std::string>& paths);
// Both of the above, for an install with selector and name.
std::string ListMissingInstalled(LONG selector, const std::string& name);

// What an install left in the shell's install folder, both families'
// Programs\Quenlo and Startup shortcuts of the shipped name and of each name
// in displayNames: one path a line, "" when nothing.
std::string ListInstalledItems(const std::vector<std::string>& displayNames = std::vector<std::string>());

// Removes what any install may leave: Quenlo below the shell's Program
// Files and below C:\Program Files, both families' Programs\Quenlo, and the
// Startup shortcuts of the shipped name and of each name in displayNames.
void RemoveInstalledState(const std::vector<std::string>& displayNames = std::vector<std::string>());

#endif
