// Special folders: the shell's answer, else a fallback for the Windows
// folder and Program Files.
#include <windows.h>
#include <shlobj.h>

#include "fstool/FsTool.h"

bool ResolveShellFolder(int id, char* out)
{
    // No owner window; the shell is not asked to create the folder.
    return SHGetSpecialFolderPathA(0, out, id, FALSE) != FALSE;
}

bool ResolveSpecialFolder(int id, char* out)
{
    if (ResolveShellFolder(id, out))
        return true;
    return ResolveFallbackFolder(id, out) == 1;
}

int ResolveFallbackFolder(int id, char* out)
{
    char windowsFolder[PATH_CAPACITY];
    ZeroMemory(windowsFolder, sizeof windowsFolder);
    // Its answer is not examined: an unreadable Windows folder leaves the
    // buffer zero-filled.
    UINT length = GetWindowsDirectoryA(windowsFolder, PATH_CAPACITY);
    if (length >= PATH_CAPACITY)
        ZeroMemory(windowsFolder, sizeof windowsFolder);

    if (id == CSIDL_WINDOWS) {
        CopyPath(out, PATH_CAPACITY, windowsFolder);
        return 1;
    }
    if (id == CSIDL_PROGRAM_FILES) {
        // Program Files at the root of the Windows folder's drive, whatever
        // the machine calls its own.
        char drive[PATH_CAPACITY];
        ZeroMemory(drive, sizeof drive);
        CopyBytesMultibyte(drive, windowsFolder, 2);
        FormatPath(out, PATH_CAPACITY, drive, "\\", "Program Files");
        return 1;
    }
    return 0;
}
