// The folders that install writes and uninstall removes: the tool's folder
// names, each OS family's folders, and the install folder.
#ifndef ARRAYMON_ENTRY_TOOLFOLDERS_H
#define ARRAYMON_ENTRY_TOOLFOLDERS_H

#include <windows.h>

#include "fstool/FsTool.h"

// The tool's folder: below Program Files it is the install folder, below
// the Programs folder the program-menu folder. With its leading backslash,
// for appending to a resolved folder.
const char TOOL_FOLDER_SUFFIX[] = "\\Quenlo\\RAID";
// The same folder as a chain below a special folder.
const char* const TOOL_FOLDER_CHAIN = TOOL_FOLDER_SUFFIX + 1;
// The maker's folder of the Programs menu, which holds the program-menu
// folder; appended to the Programs folder.
const char MAKER_FOLDER_SUFFIX[] = "\\Quenlo";

// The folders of one OS family: the media folder of its driver library,
// below the utility folder, and its Programs and Startup folders.
struct FamilyFolders {
    const char* libraryFolder;
    int programsId;
    int startupId;
};

// The family's folders, or 0 for a selector that is neither 0 nor 1.
const FamilyFolders* FindFamilyFolders(LONG selector);

// Looks up Program Files as both operations do, once a call: when the
// shell cannot say, the fallback answers for it.
void ResolveProgramFiles(ResolvedFolder* programFiles);

// Builds the install folder, Program Files followed by "\Quenlo\RAID", as
// both operations find it; false when it does not fit its 260 bytes.
bool BuildInstallFolder(const ResolvedFolder* programFiles, char* folder);

#endif
