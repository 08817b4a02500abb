// Routines of the entry points that the exports share: the source folder
// recorded at load, the path cutter, the closing of a running tool, the
// checks and folders both operations start from, and the names of the
// folders that install writes and uninstall removes.
#ifndef ARRAYMON_ENTRY_ENTRYROUTINES_H
#define ARRAYMON_ENTRY_ENTRYROUTINES_H

#include <windows.h>
#include <stdint.h>

#include "fstool/FsTool.h"
#include "fstool/ResultCodes.h"

// The tool's folder: below Program Files it is the install folder, below
// the Programs folder the program-menu folder. With its leading backslash,
// for appending to a resolved folder.
const char TOOL_FOLDER_SUFFIX[] = "\\Quenlo\\RAID";
// The same folder as a chain below a special folder.
const char* const TOOL_FOLDER_CHAIN = TOOL_FOLDER_SUFFIX + 1;
// The maker's folder of the Programs menu, which holds the program-menu
// folder; appended to the Programs folder.
const char MAKER_FOLDER_SUFFIX[] = "\\Quenlo";

// The path buffer: the folder the module was loaded from, recorded once at
// process attach. Empty when the module's name could not be read whole,
// when its ANSI name is a look-alike of a name in letters the code page
// lacks, or when it has no folder part; then no install copies anything.
extern char g_sourceFolder[PATH_CAPACITY];

// Records the folder of module's file in g_sourceFolder (process attach).
void RecordSourceFolder(HMODULE module);

// Cuts path down to its folder in place. *capacity is the size of path's
// buffer on entry and the folder's length on return. RC_FOLDER_OF_PATH_FAILED
// when there is no folder part or it does not fit (path unchanged).
ResultCode GetFolderOfPath(char* path, uint32_t* capacity);

// Sends the tool's exit command to the top-level window titled title until
// none is left (0) or after 1001 commands (-1); -1 as well when a command
// is not handled in time. Then waits, at most 10 seconds in all, for the
// processes that owned those windows to end.
int CloseRunningTool(const char* title);

// The folders of one OS family: the media folder of its driver library,
// below the utility folder, and its Programs and Startup folders.
struct FamilyFolders {
    const char* libraryFolder;
    int programsId;
    int startupId;
};

// The family's folders, or 0 for a selector that is neither 0 nor 1.
const FamilyFolders* FindFamilyFolders(LONG selector);

// True when both operations can go on with their arguments: a selector
// address and a display name that is not empty (an empty title would match
// arbitrary untitled windows).
bool IsUsableRequest(const LONG* selector, const char* displayName);

// Builds the install folder, Program Files followed by "\Quenlo\RAID", as
// both operations find it; false when it does not fit its 260 bytes.
bool BuildInstallFolder(char* folder);

#endif
