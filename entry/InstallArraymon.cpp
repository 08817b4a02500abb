// The install operation: close the tool, copy its files and the family's
// driver library into the install folder, write its three shortcuts.
#include <windows.h>
#include <shlobj.h>

#include "entry/ArraymonSetup.h"
#include "entry/CloseRunningTool.h"
#include "entry/SetupLock.h"
#include "entry/SourceFolder.h"
#include "entry/ToolFolders.h"
#include "fstool/FsTool.h"

static const char UTILITY_FOLDER[] = "\\utility";
static const char TOOL_FILE[] = "arraymon.exe";
static const char HELP_FILE[] = "arraymon.chm";
static const char LIBRARY_FILE[] = "ctlBridge.dll";
static const char HELP_SHORTCUT[] = "Quenlo Arraymon Help";

// Records code as the result when it is a failure: the last failing step's
// code stands.
static void KeepFailure(ResultCode* result, ResultCode code)
{
    if (code != RC_SUCCESS)
        *result = code;
}

static ResultCode WriteToolShortcuts(const FamilyFolders* family,
                                     const ResolvedFolder* programFiles, const char* displayName)
{
    ResultCode result = RC_SUCCESS;
    char installFolder[PATH_CAPACITY];
    if (!BuildInstallFolder(programFiles, installFolder)) {
        RecordStepFailure(STEP_SHORTCUT, "Program Files is too long for the install folder", 0, 0,
                          0, RC_INSTALL_FOLDER_TOO_LONG, ERROR_SUCCESS);
        return RC_INSTALL_FOLDER_TOO_LONG;
    }
    ResolvedFolder programs;
    ResolvedFolder startup;
    ResolveFolderOnce(family->programsId, LOOKUP_SHELL, &programs);
    ResolveFolderOnce(family->startupId, LOOKUP_SHELL, &startup);
    KeepFailure(&result, CreateShortcutBelow(&programs, TOOL_FOLDER_CHAIN, installFolder,
                                             TOOL_FILE, displayName));
    KeepFailure(&result, CreateShortcutBelow(&programs, TOOL_FOLDER_CHAIN, installFolder,
                                             HELP_FILE, HELP_SHORTCUT));
    KeepFailure(&result, CreateShortcutBelow(&startup, 0, installFolder, TOOL_FILE,
                                             displayName));
    return result;
}

// The install itself, under the setup lock.
static LONG InstallTool(LONG selector, const char* displayName)
{
    // The help shortcut's name would make the tool's program-menu shortcut
    // and the help shortcut one file, which keeps only the one saved last:
    // refused before the tool is closed or anything is written.
    if (IsSameNameInAnyCase(displayName, HELP_SHORTCUT)) {
        RecordStepFailure(STEP_SHORTCUT,
                          "the display name is the help shortcut's name, nothing done:",
                          displayName, 0, 0, RC_SHORTCUT_BAD_NAME, ERROR_SUCCESS);
        return static_cast<LONG>(RC_SHORTCUT_BAD_NAME);
    }

    // The media paths come from the source folder recorded at load, which
    // stays as it is, so that every install reads the media anew. Unknown
    // or too long a source folder: nothing is copied.
    char utilityFolder[PATH_CAPACITY];
    char libraryFolder[PATH_CAPACITY];
    const FamilyFolders* family = FindFamilyFolders(selector);
    if (g_sourceFolder[0] == '\0' ||
        !FormatPath(utilityFolder, PATH_CAPACITY, g_sourceFolder, "", UTILITY_FOLDER) ||
        (family != 0 &&
         !FormatPath(libraryFolder, PATH_CAPACITY, utilityFolder, "", family->libraryFolder))) {
        RecordStepFailure(STEP_CALL,
                          "the media folder is unknown or too long for the media paths, nothing "
                          "copied:",
                          g_sourceFolder, 0, 0, static_cast<ResultCode>(-1), ERROR_SUCCESS);
        return -1;
    }

    if (CloseRunningTool(displayName) != 0)
        return -1;

    const char* commonFiles[] = {HELP_FILE, TOOL_FILE, 0};
    const char* libraryFiles[] = {LIBRARY_FILE, 0};
    // Each folder is looked up once for the whole call.
    ResolvedFolder programFiles;
    ResolveProgramFiles(&programFiles);
    ResultCode result = RC_SUCCESS;
    KeepFailure(&result, CopyFileSetBelow(&programFiles, TOOL_FOLDER_CHAIN, utilityFolder,
                                          commonFiles, COPY_LISTED_FILES));
    if (family == 0) {
        RecordStepFailure(STEP_CALL, "the selector is neither 0 nor 1, no library or shortcuts", 0,
                          0, 0, static_cast<ResultCode>(-1), ERROR_SUCCESS);
        return -1;
    }
    KeepFailure(&result, CopyFileSetBelow(&programFiles, TOOL_FOLDER_CHAIN, libraryFolder,
                                          libraryFiles, COPY_LISTED_FILES));
    KeepFailure(&result, WriteToolShortcuts(family, &programFiles, displayName));
    return static_cast<LONG>(result);
}

extern "C" LONG WINAPI InstallArraymon(DWORD unused, const LONG* selector, const char* displayName)
{
    (void)unused;
    return RunSetupOperation("InstallArraymon", InstallTool, selector, displayName);
}
