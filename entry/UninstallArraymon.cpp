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

// Resolves the special folder id through the shell alone and joins
// subpath. False, with nothing to do for the step, when the folder does not
// resolve or the path does not fit.
static bool BuildShellPath(char* path, int id, const char* subpath)
{
    return FormatSpecialFolderPath(id, LOOKUP_SHELL, subpath, path) == RC_SUCCESS;
}

// Builds the path of the Startup shortcut name.lnk; false as above.
static bool BuildStartupShortcutPath(char* path, int id, const char* name)
{
    return ResolveShellFolder(id, path) && FormatShortcutPath(path, PATH_CAPACITY, path, name);
}

static void RemoveToolShortcuts(int programsId, int startupId, const char* displayName)
{
    char path[PATH_CAPACITY];
    if (BuildShellPath(path, programsId, TOOL_FOLDER_SUFFIX))
        RemoveFolderTree(path);
    if (BuildShellPath(path, programsId, MAKER_FOLDER_SUFFIX))
        RemoveFolderIfEmpty(path);
    if (BuildStartupShortcutPath(path, startupId, FIXED_STARTUP_NAME))
        DeleteFileForced(path);
    // The Startup shortcut that install wrote under the display name; a name
    // that is no plain file name never named one.
    if (IsPlainFileName(displayName) && BuildStartupShortcutPath(path, startupId, displayName))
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

    char installFolder[PATH_CAPACITY];
    bool found = BuildInstallFolder(installFolder);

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
