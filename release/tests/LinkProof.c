/*
 * LinkProof.c: installs or uninstalls (a command line ending in "uninstall")
 * through the import library alone, with no C run-time, so that an MSVC-style
 * link (lld-link with ArraymonSetup.lib and kernel32) can be run under Wine.
 * The exit code is the DLL's result.
 */
#include <windows.h>

#include "ArraymonSetup.h"

static int EndsWithUninstall(const char* line)
{
    static const char word[] = "uninstall";
    int length = lstrlenA(line);
    int wordLength = (int)sizeof word - 1;
    return length >= wordLength && lstrcmpA(line + length - wordLength, word) == 0;
}

void LinkProofStart(void)
{
    LONG family = ARRAYMON_FAMILY_2000XP;
    const char* line = GetCommandLineA();
    LONG result;
    if (EndsWithUninstall(line))
        result = UninstallArraymon(0, &family, "QUENLO ARRAYMON");
    else
        result = InstallArraymon(0, &family, "QUENLO ARRAYMON");
    ExitProcess((UINT)result);
}
