/*
 * setup.c: a minimal setup program in C that installs or uninstalls Arraymon
 * through ArraymonSetup.dll. Build it as a 32-bit Windows program, put it at
 * the root of the setup media beside ArraymonSetup.dll, and run
 *
 *   setup [install|uninstall] [2000xp|98me]
 *
 * It builds two ways from this one file:
 *
 *   loaded by name (recommended): the program loads ArraymonSetup.dll from
 *   its own folder and looks the export up with GetProcAddress; it starts
 *   and reports even when the DLL is missing.
 *     i686-w64-mingw32-gcc -std=c99 -O2 -I. -o setup.exe setup.c
 *
 *   linked: SETUP_LINKED defined, linked against the import library; the
 *   loader then finds the DLL beside the program before anywhere else, and
 *   the program does not start without it.
 *     i686-w64-mingw32-gcc -std=c99 -O2 -DSETUP_LINKED -I. -o setup.exe setup.c \
 *         -L. -lArraymonSetup
 *
 * Exit codes (the whole 32 bits):
 *   0           the DLL returned 0
 *   0xFFFFFFFF  the DLL refused (ARRAYMON_REFUSED)
 *   0xE6xxxxxx  the DLL's result code (ArraymonSetup.h names them)
 *   20          ArraymonSetup.dll could not be loaded from the program's folder
 *   21          usage error: an unknown command or family, or too many arguments
 *   22          the DLL beside the program has no such export
 *   23          the program's folder is too long for the DLL's path
 * The DLL's results are never 20 to 23, nor the NSIS example's codes.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "ArraymonSetup.h"

#define EXIT_NOT_LOADED 20
#define EXIT_USAGE 21
#define EXIT_NO_EXPORT 22
#define EXIT_FOLDER_TOO_LONG 23

static const char USAGE[] =
    "usage: setup [install|uninstall] [2000xp|98me]\n"
    "  install (the default) or uninstall Arraymon from the media this program\n"
    "  runs from, for the family given or else the running Windows' family\n";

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

/* Reads the command line into the export's name and the family; 0 when an
 * argument is unknown, so that a typo such as "instal" installs nothing. */
static int ReadArguments(int argc, char** argv, const char** name, LONG* family)
{
    *name = "InstallArraymon";
    *family = FamilyOfThisWindows();
    if (argc > 3)
        return 0;
    if (argc > 1) {
        if (strcmp(argv[1], "uninstall") == 0)
            *name = "UninstallArraymon";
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
    }
    return 1;
}

#ifdef SETUP_LINKED

/* Linked: the loader has loaded ArraymonSetup.dll before main runs. */
static int RunOperation(const char* name, LONG* family, LONG* result)
{
    if (strcmp(name, "UninstallArraymon") == 0)
        *result = UninstallArraymon(0, family, "QUENLO ARRAYMON");
    else
        *result = InstallArraymon(0, family, "QUENLO ARRAYMON");
    return 0;
}

#else

/* Loaded by name from the media this program runs from, never from a copy:
 * install reads the tool's files below the folder the DLL was loaded from. */
static int RunOperation(const char* name, LONG* family, LONG* result)
{
    char path[MAX_PATH];
    char* slash;
    DWORD length;
    HMODULE module;
    ArraymonOperation operation;

    length = GetModuleFileNameA(NULL, path, sizeof path);
    slash = strrchr(path, '\\');
    if (length == 0 || length >= sizeof path || slash == NULL ||
        (size_t)(slash + 1 - path) + sizeof "ArraymonSetup.dll" > sizeof path) {
        fprintf(stderr, "setup: the program's folder does not fit\n");
        return EXIT_FOLDER_TOO_LONG;
    }
    strcpy(slash + 1, "ArraymonSetup.dll");
    module = LoadLibraryA(path);
    if (module == NULL) {
        fprintf(stderr, "setup: %s could not be loaded\n", path);
        return EXIT_NOT_LOADED;
    }
    /* The exports are looked up by their undecorated names. */
    operation = (ArraymonOperation)GetProcAddress(module, name);
    if (operation == NULL) {
        fprintf(stderr, "setup: %s has no %s\n", path, name);
        FreeLibrary(module);
        return EXIT_NO_EXPORT;
    }
    *result = operation(0, family, "QUENLO ARRAYMON");
    FreeLibrary(module);
    return 0;
}

#endif

int main(int argc, char** argv)
{
    const char* name;
    LONG family;
    LONG result = 0;
    int failure;

    if (!ReadArguments(argc, argv, &name, &family)) {
        fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    failure = RunOperation(name, &family, &result);
    if (failure != 0)
        return failure;
    printf("%s(0, &%ld, \"QUENLO ARRAYMON\") returned 0x%08lX: %s\n", name, (long)family,
           (unsigned long)result, NameOfResult(result));
    /* The result in full: the process exit code is 32 bits wide. */
    return (int)result;
}
