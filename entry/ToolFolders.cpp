// The folders of each OS family and the install folder, as both operations
// find them.
#include <windows.h>
#include <shlobj.h>

#include "entry/ArraymonSetup.h"
#include "entry/ToolFolders.h"
#include "fstool/FsTool.h"

const FamilyFolders* FindFamilyFolders(LONG selector)
{
    static const FamilyFolders families[] = {
        {"\\win2000-xp", CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP},
        {"\\win98-me", CSIDL_PROGRAMS, CSIDL_STARTUP},
    };
    if (selector == ARRAYMON_FAMILY_2000XP)
        return &families[0];
    if (selector == ARRAYMON_FAMILY_98ME)
        return &families[1];
    return 0;
}

void ResolveProgramFiles(ResolvedFolder* programFiles)
{
    ResolveFolderOnce(CSIDL_PROGRAM_FILES, LOOKUP_SHELL_OR_FALLBACK, programFiles);
}

bool BuildInstallFolder(const ResolvedFolder* programFiles, char* folder)
{
    return FormatResolvedFolderPath(programFiles, TOOL_FOLDER_SUFFIX, folder) == RC_SUCCESS;
}
