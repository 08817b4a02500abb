// Module start-up: the folder the module was loaded from, and the path
// cutter that finds it in the module's own file name.
#ifndef ARRAYMON_ENTRY_SOURCEFOLDER_H
#define ARRAYMON_ENTRY_SOURCEFOLDER_H

#include <windows.h>
#include <stdint.h>

#include "fstool/FsTool.h"
#include "fstool/ResultCodes.h"

// The path buffer: the folder the module was loaded from, recorded once at
// process attach. A module whose ANSI name is a look-alike of a name in
// letters the code page lacks is recorded by its short (8.3) name. Empty
// when the module's name could not be read whole or cut down to its folder,
// or when neither name is the module's file; then no install copies
// anything.
extern char g_sourceFolder[PATH_CAPACITY];

// Records the folder of module's file in g_sourceFolder (process attach).
void RecordSourceFolder(HMODULE module);

// Cuts path down to its folder in place. *capacity is the size of path's
// buffer on entry and the folder's length on return. Returns 0;
// RC_FOLDER_OF_PATH_FAILED when there is no path or folder part or the
// folder does not fit *capacity; RC_FOLDER_OF_PATH_TOO_LONG when path holds
// no terminator within its first 260 bytes. On a failure path is unchanged.
ResultCode GetFolderOfPath(char* path, uint32_t* capacity);

#endif
