// ArraymonSetup.dll: installs and uninstalls the Arraymon RAID management
// tool. A setup program loads the module from its media and calls the two
// exports by name, one at a time, on its own thread.
#ifndef ARRAYMON_ENTRY_ARRAYMONSETUP_H
#define ARRAYMON_ENTRY_ARRAYMONSETUP_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// OS family selector values, passed by address.
#define ARRAYMON_FAMILY_2000XP 0
#define ARRAYMON_FAMILY_98ME 1

// Closes a running Arraymon by its window title displayName, copies the
// tool and the family's driver library from the media below the module's
// folder into Program Files\Quenlo\RAID, and writes its program-menu and
// Startup shortcuts. Returns -1 when the tool would not close, the
// selector is neither 0 nor 1, or an argument or the media folder is
// unusable; otherwise 0, or the result code of the last step that failed.
// unused is never read.
LONG WINAPI InstallArraymon(DWORD unused, const LONG* selector, const char* displayName);

// Closes a running Arraymon, removes its program-menu folder, its Startup
// shortcut and its install folder. Returns -1 when the tool would not
// close or an argument is unusable, otherwise 0. unused is never read.
LONG WINAPI UninstallArraymon(DWORD unused, const LONG* selector, const char* displayName);

typedef LONG(WINAPI* ArraymonOperation)(DWORD unused, const LONG* selector, const char* displayName);

#ifdef __cplusplus
}
#endif

#endif
