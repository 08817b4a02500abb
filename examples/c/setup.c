/*
 * setup.c: a minimal setup program in C that installs or uninstalls Arraymon
 * through ArraymonSetup.dll. Build it as a 32-bit Windows program, put it at
 * the root of the setup media beside ArraymonSetup.dll, and run
 *
 *   setup [install|uninstall] [2000xp|98me]
 *
 * The exit status is the DLL's result: 0 for success.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "ArraymonSetup.h"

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

int main(int argc, char** argv)
{
    char path[MAX_PATH];
    char* slash;
    DWORD length;
    HMODULE module;
    ArraymonOperation operation;
    const char* name = "InstallArraymon";
    LONG family = FamilyOfThisWindows();
    LONG result;

    if (argc > 1 && strcmp(argv[1], "uninstall") == 0)
        name = "UninstallArraymon";
    if (argc > 2)
        family = strcmp(argv[2], "98me") == 0 ? ARRAYMON_FAMILY_98ME : ARRAYMON_FAMILY_2000XP;

    /* Load the DLL from the media this program runs from, never from a copy:
     * it reads the tool's files below the folder it was loaded from. */
    length = GetModuleFileNameA(NULL, path, sizeof path);
    slash = strrchr(path, '\\');
    if (length == 0 || length >= sizeof path || slash == NULL ||
        (size_t)(slash + 1 - path) + sizeof "ArraymonSetup.dll" > sizeof path) {
        fprintf(stderr, "setup: the program's folder does not fit\n");
        return 1;
    }
    strcpy(slash + 1, "ArraymonSetup.dll");
    module = LoadLibraryA(path);
    if (module == NULL) {
        fprintf(stderr, "setup: %s could not be loaded\n", path);
        return 1;
    }
    /* The exports are looked up by their undecorated names. */
    operation = (ArraymonOperation)GetProcAddress(module, name);
    if (operation == NULL) {
        fprintf(stderr, "setup: %s has no %s\n", path, name);
        FreeLibrary(module);
        return 1;
    }
    result = operation(0, &family, "QUENLO ARRAYMON");
    printf("%s(0, &%ld, \"QUENLO ARRAYMON\") returned 0x%08lX: %s\n", name, (long)family,
           (unsigned long)result, NameOfResult(result));
    FreeLibrary(module);
    return (int)result;
}
