// Routines of the entry points that the exports share: the source folder
// recorded at load, the path cutter, and the closing of a running tool.
#ifndef ARRAYMON_ENTRY_ENTRYROUTINES_H
#define ARRAYMON_ENTRY_ENTRYROUTINES_H

#include <stdint.h>

#include "fstool/ResultCodes.h"

// The path buffer: the folder the module was loaded from, recorded once at
// process attach. Empty when the module's name could not be read whole,
// and then no install copies anything.
extern char g_sourceFolder[260];

// Records the folder of module's file in g_sourceFolder (process attach).
void RecordSourceFolder(void* module);

// Cuts path down to its folder in place. *capacity is the size of path's
// buffer on entry and the folder's length on return. RC_FOLDER_OF_PATH_FAILED
// when there is no folder part or it does not fit (path unchanged).
ResultCode GetFolderOfPath(char* path, uint32_t* capacity);

// Sends the tool's exit command to the top-level window titled title until
// none is left (0) or after 1001 commands (-1); -1 as well when a command
// is not handled in time. Then waits, at most 10 seconds in all, for the
// processes that owned those windows to end.
int CloseRunningTool(const char* title);

// True when both operations can go on with their arguments: a selector
// address and a display name that is not empty (an empty title would match
// arbitrary untitled windows).
bool IsUsableRequest(const long* selector, const char* displayName);

// Builds the install folder, Program Files followed by "\Quenlo\RAID", as
// both operations find it; false when it does not fit its 260 bytes.
bool BuildInstallFolder(char* folder);

#endif
