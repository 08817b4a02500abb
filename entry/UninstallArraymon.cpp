// The uninstall operation: close the tool, remove its program-menu folder,
// its Startup shortcut and its install folder. Best effort: only a tool
// that will not close is reported.
#include <windows.h>

#include "entry/ArraymonSetup.h"
#include "entry/CloseRunningTool.h"
#include "entry/SetupLock.h"
#include "entry/ToolFolders.h"
#include "fstool/FsTool.h"

// The name of the Startup shortcut that earlier installs left under the
// default display name.
static const char FIXED_STARTUP_NAME[] = "QUENLO ARRAYMON";

// Builds the path of the Startup shortcut name.lnk in the resolved Startup
// folder; false, with nothing to do for the step, when the folder did not
// resolve or the path does not fit.
static bool BuildStartupShortcutPath(char* path, const ResolvedFolder* startup, const char* name)
{
    return startup->found && FormatShortcutPath(path, PATH_CAPACITY, startup->path, name);
}

static void RemoveToolShortcuts(int programsId, int startupId, const char* displayName)
{
    // Each folder is looked up once for the whole call, through the shell
    // alone; a folder that does not resolve, or a path that does not fit,
    // leaves its step with nothing to do.
    ResolvedFolder programs;
    ResolvedFolder startup;
    ResolveFolderOnce(programsId, LOOKUP_SHELL, &programs);
    ResolveFolderOnce(startupId, LOOKUP_SHELL, &startup);
    char path[PATH_CAPACITY];
    if (FormatResolvedFolderPath(&programs, TOOL_FOLDER_SUFFIX, path) == RC_SUCCESS)
        RemoveFolderTree(path);
    if (FormatResolvedFolderPath(&programs, MAKER_FOLDER_SUFFIX, path) == RC_SUCCESS)
        RemoveFolderIfEmpty(path);
    if (BuildStartupShortcutPath(path, &startup, FIXED_STARTUP_NAME))
        DeleteFileForced(path);
    // The Startup shortcut that install wrote under the display name; a name
    // that is no plain file name never named one, and the default name's is
    // gone already.
    if (!IsSameName(displayName, FIXED_STARTUP_NAME) && IsPlainFileName(displayName) &&
        BuildStartupShortcutPath(path, &startup, displayName))
        DeleteFileForced(path);
}

// The uninstall itself, under the setup lock.
static LONG UninstallTool(LONG selector, const char* displayName)
{
    if (CloseRunningTool(displayName) != 0)
        return -1;

    const FamilyFolders* family = FindFamilyFolders(selector);
    if (family != 0)
        RemoveToolShortcuts(family->programsId, family->startupId, displayName);

    ResolvedFolder programFiles;
    ResolveProgramFiles(&programFiles);
    char installFolder[PATH_CAPACITY];
    bool found = BuildInstallFolder(&programFiles, installFolder);

    if (CloseRunningTool(displayName) != 0)
        return -1;
    if (found)
        RemoveFolderTree(installFolder);
    return 0;
}

extern "C" LONG WINAPI UninstallArraymon(DWORD unused, const LONG* selector,
                                         const char* displayName)
{
    (void)unused;
    return RunSetupOperation("UninstallArraymon", UninstallTool, selector, displayName);
}
