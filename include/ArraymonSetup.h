/*
 * ArraymonSetup.h: the calling contract of ArraymonSetup.dll, for setup
 * programs in C or C++.
 *
 * The setup program loads ArraymonSetup.dll from its media (the DLL reads
 * the tool's files below the folder it was loaded from) and calls the two
 * exports by name, one at a time, on its own thread. Both use the standard
 * calling convention and take three 32-bit arguments.
 *
 *   HMODULE module = LoadLibraryA("D:\\ArraymonSetup.dll");
 *   ArraymonOperation install =
 *       (ArraymonOperation)GetProcAddress(module, "InstallArraymon");
 *   LONG family = ARRAYMON_FAMILY_2000XP;
 *   LONG result = install(0, &family, "QUENLO ARRAYMON");
 *
 * A result is 0 for success; anything else is a failure. A caller only
 * needs to compare it with 0; the names below say what went wrong.
 */
#ifndef ARRAYMONSETUP_PUBLIC_H
#define ARRAYMONSETUP_PUBLIC_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* OS family selector values, passed by address. */
#define ARRAYMON_FAMILY_2000XP 0
#define ARRAYMON_FAMILY_98ME 1

/* Ordinal 1. Closes a running Arraymon by its window title displayName,
 * copies the tool and the family's driver library from the media into
 * Program Files\Quenlo\RAID and writes its program-menu and Startup
 * shortcuts. Returns ARRAYMON_REFUSED when the tool would not close, the
 * selector is neither 0 nor 1, or an argument or the media folder is
 * unusable; otherwise RC_SUCCESS, or the result code of the last step
 * that failed. unused is never read. */
LONG WINAPI InstallArraymon(DWORD unused, const LONG* selector, const char* displayName);

/* Ordinal 2. Closes a running Arraymon, removes its program-menu folder,
 * its Startup shortcut and its install folder. Returns ARRAYMON_REFUSED
 * when the tool would not close or an argument is unusable, otherwise
 * RC_SUCCESS: whatever cannot be removed stays without a report. */
LONG WINAPI UninstallArraymon(DWORD unused, const LONG* selector, const char* displayName);

typedef LONG(WINAPI* ArraymonOperation)(DWORD unused, const LONG* selector, const char* displayName);

/* The exports' own refusal. */
#define ARRAYMON_REFUSED ((LONG)-1)

/* Every other result InstallArraymon can return. A failure has 0xE6 in
 * bits 31-24, the reporting routine in bits 23-16 and the condition in
 * bits 15-0. */
#define RC_SUCCESS ((LONG)0x00000000UL)
/* A special folder does not resolve. */
#define RC_CHAIN_UNRESOLVED ((LONG)0xE605F005UL)
/* A missing folder could not be created (a shortcut's folder: the
 * shortcut was still saved). */
#define RC_CHAIN_CREATE_FAILED ((LONG)0xE605F010UL)
/* A media file that exists could not be copied. */
#define RC_COPY_FILE_FAILED ((LONG)0xE606F001UL)
/* A media file is missing. */
#define RC_COPY_FILE_MISSING ((LONG)0xE6060002UL)
/* The install folder could not be created. */
#define RC_COPY_CHAIN_FAILED ((LONG)0xE606F010UL)
/* A copy path does not fit 260 bytes; that file is not copied. */
#define RC_COPY_PATH_TOO_LONG ((LONG)0xE606F0F1UL)
/* The shell-link object cannot be created. */
#define RC_SHORTCUT_NO_OBJECT ((LONG)0xE607F020UL)
/* The shell-link object cannot be saved (no IPersistFile). */
#define RC_SHORTCUT_NO_PERSIST ((LONG)0xE607F021UL)
/* A shortcut setting failed; the shortcut was saved. */
#define RC_SHORTCUT_SETTING_FAILED ((LONG)0xE607F022UL)
/* The shortcut file could not be saved. */
#define RC_SHORTCUT_SAVE_FAILED ((LONG)0xE607F023UL)
/* The shortcut's folder does not resolve. */
#define RC_SHORTCUT_NO_FOLDER ((LONG)0xE607F0F0UL)
/* A shortcut or target path does not fit 260 bytes. */
#define RC_SHORTCUT_PATH_TOO_LONG ((LONG)0xE607F0F1UL)
/* The shortcut path does not convert to UTF-16. */
#define RC_SHORTCUT_CONVERT_FAILED ((LONG)0xE607F0F2UL)
/* The display name cannot stand as a file name: "." or "..", one of
 * \ / : < > " | ? * or a byte 1-31, a lead byte at its end, or a DOS
 * device name such as NUL, COM1 or Nul.txt. */
#define RC_SHORTCUT_BAD_NAME ((LONG)0xE607F0F3UL)
/* Program Files is too long for the install folder. */
#define RC_INSTALL_FOLDER_TOO_LONG ((LONG)0xE608F0F1UL)

#ifdef __cplusplus
}
#endif

#endif
