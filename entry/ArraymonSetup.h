/* ArraymonSetup.dll: installs and uninstalls the Arraymon RAID management
 * tool. A setup program loads the module from its media and calls the two
 * exports by name, one at a time, on its own thread.
 *
 * The declarations between the two markers below are the ones setup
 * programs get: the build copies them, as they stand, into the public
 * header (cmake/PublicHeader.cmake), so they are C and written once. */
#ifndef ARRAYMON_ENTRY_ARRAYMONSETUP_H
#define ARRAYMON_ENTRY_ARRAYMONSETUP_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* public declarations: begin */
/* OS family selector values, passed by address. */
#define ARRAYMON_FAMILY_2000XP 0
#define ARRAYMON_FAMILY_98ME 1

/* Ordinal 1. Closes a running Arraymon by its window title displayName,
 * copies the tool and the family's driver library from the media below
 * the DLL's folder into Program Files\Quenlo\RAID and writes its
 * program-menu and Startup shortcuts. Returns ARRAYMON_REFUSED when the
 * tool would not close, the selector is neither 0 nor 1, or an argument
 * or the media folder is unusable; otherwise RC_SUCCESS, or the result
 * code of the last step that failed. unused is never read. */
LONG WINAPI InstallArraymon(DWORD unused, const LONG* selector, const char* displayName);

/* Ordinal 2. Closes a running Arraymon, removes its program-menu folder,
 * its Startup shortcut and its install folder. Returns ARRAYMON_REFUSED
 * when the tool would not close or an argument is unusable, otherwise
 * RC_SUCCESS: whatever cannot be removed stays without a report. unused is
 * never read. */
LONG WINAPI UninstallArraymon(DWORD unused, const LONG* selector, const char* displayName);

typedef LONG(WINAPI* ArraymonOperation)(DWORD unused, const LONG* selector, const char* displayName);

/* Ordinal 3. Copies the report of the process's last call of either
 * export into buffer: lines ending in "\r\n", one for each step that
 * failed or left something (the step, its path or paths, the result code
 * by name and number, the system's error and its message), or one saying
 * that the call succeeded, or, before any call, that there was none.
 * Writes at most size bytes, always terminated (nothing for a null buffer
 * or size 0), a cut text ending on a whole character. Returns the length of
 * the whole report without its terminator: a buffer of the result plus one
 * byte holds it. Calls are one at a time per process, so the process has
 * one report, replaced by each call. After a call that returned non-zero,
 * GetLastError() holds the system error of the step whose code it returned
 * (ERROR_SUCCESS where that step had none). */
DWORD WINAPI GetArraymonSetupReport(char* buffer, DWORD size);

typedef DWORD(WINAPI* ArraymonReportFunction)(char* buffer, DWORD size);

/* The exports' own refusal. */
#define ARRAYMON_REFUSED ((LONG)-1)
/* public declarations: end */

#ifdef __cplusplus
}
#endif

#endif
