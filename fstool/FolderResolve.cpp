// Special folders: the shell's answer, else a fallback for the Windows
// folder and Program Files.
#include <windows.h>
#include <shlobj.h>

#include "fstool/FsTool.h"

typedef BOOL(WINAPI* WideFolderLookup)(HWND owner, LPWSTR out, int id, BOOL create);

// Looks the folder up as ResolveShellFolder says; *shortName tells whether
// the answer is the folder's short name.
static bool LookUpShellFolder(int id, char* out, bool* shortName)
{
    *shortName = false;
    // No owner window; the shell is not asked to create the folder.
    if (SHGetSpecialFolderPathA(0, out, id, FALSE) == FALSE)
        return false;
    if (!HasWideFileNames())
        return true;
    // The 98/Me shell need not have it.
    WideFolderLookup lookup = reinterpret_cast<WideFolderLookup>(
        FindSystemFunction("shell32.dll", "SHGetSpecialFolderPathW"));
    if (lookup == 0)
        return true;
    // The ANSI answer of a folder named in letters the code page lacks is a
    // look-alike or question marks, another folder or none: the folder is
    // then taken by its short name, or not at all.
    WCHAR wide[PATH_CAPACITY];
    if (lookup(0, wide, id, FALSE) == FALSE || !SelectAnsiPath(out, wide))
        return false;
    // Asked only for the log: the check converts the path again.
    *shortName = IsCallLogged() && !IsAnsiFormOf(out, wide);
    return true;
}

bool ResolveShellFolder(int id, char* out)
{
    bool shortName = false;
    bool found = LookUpShellFolder(id, out, &shortName);
    if (found)
        LogStepOutcome("resolved folder", out, shortName ? "by its short name" : 0, 0);
    else
        LogStepNumber("the shell names no usable folder for special folder", 0,
                      static_cast<uint32_t>(id), "(CSIDL)");
    return found;
}

bool ResolveSpecialFolder(int id, char* out)
{
    if (ResolveShellFolder(id, out))
        return true;
    if (ResolveFallbackFolder(id, out) != 1)
        return false;
    LogStepOutcome("took the fallback folder", out, 0, 0);
    return true;
}

static bool LookUpFolder(int id, FolderLookup lookup, char* out)
{
    return lookup == LOOKUP_SHELL ? ResolveShellFolder(id, out) : ResolveSpecialFolder(id, out);
}

static ResultCode JoinResolvedFolder(bool found, const char* folder, const char* subpath,
                                     char* out)
{
    if (!found)
        return RC_CHAIN_UNRESOLVED;
    return JoinFolderPath(out, PATH_CAPACITY, folder, subpath) ? RC_SUCCESS
                                                              : RC_CHAIN_PATH_TOO_LONG;
}

ResultCode FormatSpecialFolderPath(int id, FolderLookup lookup, const char* subpath, char* out)
{
    char folder[PATH_CAPACITY];
    bool found = LookUpFolder(id, lookup, folder);
    return JoinResolvedFolder(found, folder, subpath, out);
}

void ResolveFolderOnce(int id, FolderLookup lookup, ResolvedFolder* folder)
{
    folder->id = id;
    folder->path[0] = '\0';
    folder->found = id == 0 || LookUpFolder(id, lookup, folder->path);
}

ResultCode FormatResolvedFolderPath(const ResolvedFolder* folder, const char* subpath, char* out)
{
    return JoinResolvedFolder(folder->found, folder->path, subpath, out);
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
