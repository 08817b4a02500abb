/*
 * setup.c: a minimal setup program in C that installs or uninstalls Arraymon
 * through ArraymonSetup.dll. Build it as a 32-bit Windows program, put it at
 * the root of the setup media beside ArraymonSetup.dll, and run
 *
 *   setup [install|uninstall] [2000xp|98me]
 *
 *   install    for the family given, else the running Windows' family. The
 *              family is stored first, as the DWORD value Family of
 *              HKEY_LOCAL_MACHINE\Software\Quenlo\Arraymon Setup (on 64-bit
 *              Windows in the 32-bit view, Software\Wow6432Node). When an
 *              earlier install stored another family, that install is
 *              uninstalled with it first; over the same family the files
 *              and shortcuts are simply replaced.
 *   uninstall  for the family given, else the stored one (never the running
 *              Windows' family: a family 1 install on XP is removed with 1).
 *              After a 0 result the stored value goes, and its key when it
 *              is left empty; Software\Quenlo stays, as Program Files\Quenlo
 *              does.
 *
 * After a call that returned anything but 0, and after an uninstall that
 * returned 0 but left the install folder (a file in use stays), the DLL's
 * report of the call (GetArraymonSetupReport: each step that failed or
 * left something, its path and the system's reason) goes to stderr as it
 * is.
 *
 * It builds two ways from this one file, each with setup.rc, which puts
 * setup.exe.manifest (requireAdministrator: the calls write Program Files
 * and all users' folders) into the program:
 *
 *   loaded by name (recommended): the program loads ArraymonSetup.dll from
 *   its own folder and looks the export up with GetProcAddress; it starts
 *   and reports even when the DLL is missing.
 *     i686-w64-mingw32-windres setup.rc -O coff -o setup.res.o
 *     i686-w64-mingw32-gcc -std=c99 -O2 -I. -o setup.exe setup.c setup.res.o
 *
 *   linked: SETUP_LINKED defined, linked against the import library; the
 *   loader then finds the DLL beside the program before anywhere else, and
 *   the program does not start without it.
 *     i686-w64-mingw32-gcc -std=c99 -O2 -DSETUP_LINKED -I. -o setup.exe setup.c \
 *         setup.res.o -L. -lArraymonSetup
 *
 *   MSVC, from an x86 developer prompt (/MANIFEST:NO: the manifest is the
 *   one in setup.res, not one the linker makes):
 *     rc /nologo /fo setup.res setup.rc
 *     cl /nologo /I. setup.c setup.res advapi32.lib shell32.lib /link /MANIFEST:NO
 *
 * Exit codes (the whole 32 bits):
 *   0           the DLL returned 0
 *   0xFFFFFFFF  the DLL refused (ARRAYMON_REFUSED), also the uninstall of an
 *               earlier install of another family; nothing was installed then
 *   0xE6xxxxxx  the DLL's result code (ArraymonSetup.h names them)
 *   20          ArraymonSetup.dll could not be loaded from the program's folder
 *   21          usage error: an unknown command or family, or too many arguments
 *   22          the DLL beside the program has no such export
 *   23          the program's folder is too long for the DLL's path
 *   24          uninstall: no family given and none stored; nothing was removed
 *   25          install: the family could not be stored; nothing was installed
 * The DLL's results are never 20 to 25, nor the NSIS example's codes.
 */
#include <windows.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "ArraymonSetup.h"

#define EXIT_NOT_LOADED 20
#define EXIT_USAGE 21
#define EXIT_NO_EXPORT 22
#define EXIT_FOLDER_TOO_LONG 23
#define EXIT_NO_FAMILY 24
#define EXIT_NOT_STORED 25

#define DISPLAY_NAME "QUENLO ARRAYMON"
#define MODULE_FILE "ArraymonSetup.dll"
#define MODULE_FILE_WIDE L"ArraymonSetup.dll"
/* Below Program Files: what uninstall removes whole. */
#define INSTALL_FOLDER "\\Quenlo\\RAID"
/* Where the installed family is kept for the uninstall. */
#define STATE_KEY "Software\\Quenlo\\Arraymon Setup"
#define STATE_VALUE "Family"

static const char USAGE[] =
    "usage: setup [install|uninstall] [2000xp|98me]\n"
    "  install (the default) Arraymon from the media this program runs from, for\n"
    "  the family given or else the running Windows' family; uninstall it, for\n"
    "  the family given or else the one its install stored\n";

/* The family of the running Windows: GetVersion sets its top bit on
 * Windows 95/98/Me only. */
static LONG FamilyOfThisWindows(void)
{
    return (GetVersion() & 0x80000000UL) != 0 ? ARRAYMON_FAMILY_98ME : ARRAYMON_FAMILY_2000XP;
}

static const char* NameOfResult(LONG result)
{
    switch (result) {
    case RC_SUCCESS: return "success";
    case ARRAYMON_REFUSED: return "refused";
    case RC_COPY_FILE_MISSING: return "a media file is missing";
    case RC_COPY_FILE_FAILED: return "a media file could not be copied";
    default: return "failed";
    }
}

/* Reads the command line; 0 when an argument is unknown, so that a typo
 * such as "instal" installs nothing. */
static int ReadArguments(int argc, char** argv, int* uninstall, LONG* family, int* familyGiven)
{
    *uninstall = 0;
    *familyGiven = 0;
    if (argc > 3)
        return 0;
    if (argc > 1) {
        if (strcmp(argv[1], "uninstall") == 0)
            *uninstall = 1;
        else if (strcmp(argv[1], "install") != 0)
            return 0;
    }
    if (argc > 2) {
        if (strcmp(argv[2], "98me") == 0)
            *family = ARRAYMON_FAMILY_98ME;
        else if (strcmp(argv[2], "2000xp") == 0)
            *family = ARRAYMON_FAMILY_2000XP;
        else
            return 0;
        *familyGiven = 1;
    }
    return 1;
}

/* ------------------------------------------------------------------------
 * The stored family. */

/* 1 and the family when an install stored one. */
static int ReadStoredFamily(LONG* family)
{
    HKEY key;
    DWORD type;
    DWORD value;
    DWORD size = sizeof value;
    LONG status;

    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, STATE_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    status = RegQueryValueExA(key, STATE_VALUE, NULL, &type, (BYTE*)&value, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return 0;
    *family = (LONG)value;
    return 1;
}

static int StoreFamily(LONG family)
{
    HKEY key;
    DWORD value = (DWORD)family;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, STATE_KEY, 0, NULL, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, NULL, &key, NULL);
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "setup: HKLM\\%s cannot be written (error %ld)\n", STATE_KEY, (long)status);
        return 0;
    }
    status = RegSetValueExA(key, STATE_VALUE, 0, REG_DWORD, (const BYTE*)&value, sizeof value);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "setup: HKLM\\%s\\%s cannot be written (error %ld)\n", STATE_KEY,
                STATE_VALUE, (long)status);
        return 0;
    }
    return 1;
}

/* After the uninstall: the value, then its key when nothing else is in it
 * (on 98/Me RegDeleteKey takes a key's subkeys with it, so it is asked
 * only of an empty key). A value that stays costs nothing but a note: the
 * next install uninstalls with it first. */
static void ForgetFamily(void)
{
    HKEY key;
    DWORD subkeys = 0;
    DWORD values = 0;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, STATE_KEY, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                                &key);
    if (status == ERROR_SUCCESS) {
        status = RegDeleteValueA(key, STATE_VALUE);
        if (status == ERROR_SUCCESS)
            status = RegQueryInfoKeyA(key, NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL,
                                      NULL, NULL, NULL);
        RegCloseKey(key);
    }
    if (status == ERROR_SUCCESS && subkeys == 0 && values == 0)
        status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, STATE_KEY);
    if (status != ERROR_SUCCESS)
        fprintf(stderr, "setup: note: HKLM\\%s was not removed (error %ld)\n", STATE_KEY,
                (long)status);
}

/* ------------------------------------------------------------------------
 * The exports. */

#ifdef SETUP_LINKED

/* Linked: the loader has loaded ArraymonSetup.dll before main runs. */
static int OpenSetupLibrary(HMODULE* module)
{
    *module = NULL;
    return 0;
}

static ArraymonOperation FindOperation(HMODULE module, const char* name)
{
    (void)module;
    return strcmp(name, "UninstallArraymon") == 0 ? UninstallArraymon : InstallArraymon;
}

static ArraymonReportFunction FindReport(HMODULE module)
{
    (void)module;
    return GetArraymonSetupReport;
}

static void CloseSetupLibrary(HMODULE module)
{
    (void)module;
}

#else

#define NO_WIDE_CALLS (-1)

/* Through the wide calls, which name a folder in letters the code page
 * lacks as it is (its ANSI name would be question marks or a look-alike);
 * NO_WIDE_CALLS where the system answers them ERROR_CALL_NOT_IMPLEMENTED,
 * as 98/Me does, and where the ANSI name is the name. */
static int OpenSetupLibraryWide(HMODULE* module)
{
    WCHAR path[MAX_PATH];
    char shown[MAX_PATH];
    WCHAR* slash;
    DWORD length;

    SetLastError(ERROR_SUCCESS);
    length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (length == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
        return NO_WIDE_CALLS;
    slash = length == 0 || length >= MAX_PATH ? NULL : wcsrchr(path, L'\\');
    if (slash == NULL || (size_t)(slash + 1 - path) + sizeof MODULE_FILE_WIDE / sizeof(WCHAR) > MAX_PATH) {
        fprintf(stderr, "setup: the program's folder does not fit\n");
        return EXIT_FOLDER_TOO_LONG;
    }
    wcscpy(slash + 1, MODULE_FILE_WIDE);
    *module = LoadLibraryW(path);
    if (*module != NULL)
        return 0;
    if (GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
        return NO_WIDE_CALLS;
    /* Only for the message: a letter the code page lacks shows as '?'. */
    if (WideCharToMultiByte(CP_ACP, 0, path, -1, shown, sizeof shown, NULL, NULL) == 0)
        strcpy(shown, MODULE_FILE);
    fprintf(stderr, "setup: %s could not be loaded (error %lu)\n", shown,
            (unsigned long)GetLastError());
    return EXIT_NOT_LOADED;
}

static int OpenSetupLibraryAnsi(HMODULE* module)
{
    char path[MAX_PATH];
    char* slash;
    DWORD length;

    length = GetModuleFileNameA(NULL, path, sizeof path);
    slash = length == 0 || length >= sizeof path ? NULL : strrchr(path, '\\');
    if (slash == NULL || (size_t)(slash + 1 - path) + sizeof MODULE_FILE > sizeof path) {
        fprintf(stderr, "setup: the program's folder does not fit\n");
        return EXIT_FOLDER_TOO_LONG;
    }
    strcpy(slash + 1, MODULE_FILE);
    *module = LoadLibraryA(path);
    if (*module == NULL) {
        fprintf(stderr, "setup: %s could not be loaded (error %lu)\n", path,
                (unsigned long)GetLastError());
        return EXIT_NOT_LOADED;
    }
    return 0;
}

/* Loaded by name from the media this program runs from, never from a copy:
 * install reads the tool's files below the folder the DLL was loaded from. */
static int OpenSetupLibrary(HMODULE* module)
{
    int failure = OpenSetupLibraryWide(module);
    return failure == NO_WIDE_CALLS ? OpenSetupLibraryAnsi(module) : failure;
}

/* The exports are looked up by their undecorated names. */
static ArraymonOperation FindOperation(HMODULE module, const char* name)
{
    return (ArraymonOperation)GetProcAddress(module, name);
}

/* NULL from a DLL older than the report. */
static ArraymonReportFunction FindReport(HMODULE module)
{
    return (ArraymonReportFunction)GetProcAddress(module, "GetArraymonSetupReport");
}

static void CloseSetupLibrary(HMODULE module)
{
    FreeLibrary(module);
}

#endif

/* ------------------------------------------------------------------------
 * What a call did not do. */

/* The DLL's report of its last call, as it is, to stderr: which step
 * failed or left something, its path, and the system's reason. */
static void PrintReport(HMODULE module)
{
    ArraymonReportFunction report = FindReport(module);
    DWORD length;
    char* text;
    int mode;

    if (report == NULL) {
        fprintf(stderr, "setup: this ArraymonSetup.dll gives no report\n");
        return;
    }
    length = report(NULL, 0);
    text = (char*)malloc((size_t)length + 1);
    if (text == NULL) {
        fprintf(stderr, "setup: no memory for the DLL's report (%lu bytes)\n",
                (unsigned long)length + 1);
        return;
    }
    report(text, length + 1);
    fputs("setup: ArraymonSetup.dll reports:\n", stderr);
    /* Its lines end in CR LF already: written as bytes, never doubled. */
    fflush(stderr);
    mode = _setmode(_fileno(stderr), _O_BINARY);
    fputs(text, stderr);
    fflush(stderr);
    if (mode != -1)
        _setmode(_fileno(stderr), mode);
    free(text);
}

/* Uninstall returns 0 even when it leaves files in use; the install
 * folder that stays says so. Also 1 when Program Files cannot be found to
 * look there. */
static int InstallFolderStays(void)
{
    char folder[MAX_PATH];
    DWORD attributes;

    if (!SHGetSpecialFolderPathA(NULL, folder, CSIDL_PROGRAM_FILES, FALSE) ||
        strlen(folder) + sizeof INSTALL_FOLDER > sizeof folder)
        return 1;
    strcat(folder, INSTALL_FOLDER);
    attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return 0;
    fprintf(stderr, "setup: %s stays: uninstall left what it could not remove\n", folder);
    return 1;
}

/* Calls one export and says what it returned, with the DLL's report when
 * it failed or an uninstall left something; NULL operation: no export. */
static int CallOperation(HMODULE module, const char* name, LONG family, LONG* result)
{
    ArraymonOperation operation = FindOperation(module, name);
    if (operation == NULL) {
        fprintf(stderr, "setup: ArraymonSetup.dll has no %s\n", name);
        return EXIT_NO_EXPORT;
    }
    *result = operation(0, &family, DISPLAY_NAME);
    printf("%s(0, &%ld, \"" DISPLAY_NAME "\") returned 0x%08lX: %s\n", name, (long)family,
           (unsigned long)*result, NameOfResult(*result));
    fflush(stdout);
    if (*result != RC_SUCCESS ||
        (strcmp(name, "UninstallArraymon") == 0 && InstallFolderStays()))
        PrintReport(module);
    return 0;
}

/* An earlier install of another family is uninstalled with its own family
 * first, or its shortcuts would stay; then the family is stored, so that a
 * failed install is still removed with it. */
static int Install(HMODULE module, LONG family, LONG* result)
{
    LONG earlier;
    int failure;

    if (FindOperation(module, "InstallArraymon") == NULL) {
        fprintf(stderr, "setup: ArraymonSetup.dll has no InstallArraymon\n");
        return EXIT_NO_EXPORT;
    }
    if (ReadStoredFamily(&earlier) && earlier != family) {
        failure = CallOperation(module, "UninstallArraymon", earlier, result);
        if (failure != 0 || *result != 0)
            return failure;
    }
    if (!StoreFamily(family))
        return EXIT_NOT_STORED;
    return CallOperation(module, "InstallArraymon", family, result);
}

static int Uninstall(HMODULE module, LONG family, int stored, LONG* result)
{
    int failure = CallOperation(module, "UninstallArraymon", family, result);
    if (failure == 0 && *result == 0 && stored)
        ForgetFamily();
    return failure;
}

int main(int argc, char** argv)
{
    int uninstall;
    int familyGiven;
    int stored = 0;
    LONG family = FamilyOfThisWindows();
    LONG storedFamily = 0;
    LONG result = 0;
    HMODULE module;
    int failure;

    if (!ReadArguments(argc, argv, &uninstall, &family, &familyGiven)) {
        fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    if (uninstall) {
        stored = ReadStoredFamily(&storedFamily);
        if (!familyGiven) {
            if (!stored) {
                fprintf(stderr, "setup: no family stored in HKLM\\" STATE_KEY
                                "; name the one of the install: setup uninstall 2000xp|98me\n");
                return EXIT_NO_FAMILY;
            }
            family = storedFamily;
        }
        /* The stored value goes only with the install it names. */
        stored = stored && storedFamily == family;
    }
    failure = OpenSetupLibrary(&module);
    if (failure != 0)
        return failure;
    failure = uninstall ? Uninstall(module, family, stored, &result) : Install(module, family, &result);
    CloseSetupLibrary(module);
    if (failure != 0)
        return failure;
    /* The result in full: the process exit code is 32 bits wide. */
    return (int)result;
}
