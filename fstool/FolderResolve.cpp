// Special folders: the shell's answer, else a fallback for the Windows
// folder and Program Files.
#include <windows.h>
#include <shlobj.h>

#include "fstool/FsTool.h"

typedef BOOL(WINAPI* WideFolderLookup)(HWND owner, LPWSTR out, int id, BOOL create);

bool HasWideFileNames()
{
    return (GetVersion() & 0x80000000u) == 0;
}

void* FindSystemFunction(const char* module, const char* name)
{
    HMODULE loaded = GetModuleHandleA(module);
    if (loaded == 0)
        return 0;
    return reinterpret_cast<void*>(GetProcAddress(loaded, name));
}

bool IsAnsiFormOf(const char* ansi, const wchar_t* wide)
{
    WCHAR converted[PATH_CAPACITY];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, converted, PATH_CAPACITY) ==
        0)
        return false;
    uint32_t i = 0;
    for (; converted[i] != 0 && converted[i] == wide[i]; ++i) {
    }
    if (converted[i] != wide[i])
        return false;
    // The way back too: a name that holds a letter the code page lacks has
    // no ANSI form, whatever look-alike the conversion would offer.
    char back[PATH_CAPACITY];
    BOOL usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, back, PATH_CAPACITY, 0,
                            &usedDefault) == 0 ||
        usedDefault != FALSE)
        return false;
    return IsSameName(back, ansi);
}

bool ResolveShellFolder(int id, char* out)
{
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
    // look-alike or question marks: another folder, or none.
    WCHAR wide[PATH_CAPACITY];
    if (lookup(0, wide, id, FALSE) == FALSE)
        return false;
    return IsAnsiFormOf(out, wide);
}

bool ResolveSpecialFolder(int id, char* out)
{
    if (ResolveShellFolder(id, out))
        return true;
    return ResolveFallbackFolder(id, out) == 1;
}

ResultCode FormatSpecialFolderPath(int id, FolderLookup lookup, const char* subpath, char* out)
{
    char folder[PATH_CAPACITY];
    bool resolved = lookup == LOOKUP_SHELL ? ResolveShellFolder(id, folder)
                                           : ResolveSpecialFolder(id, folder);
    if (!resolved)
        return RC_CHAIN_UNRESOLVED;
    return JoinFolderPath(out, PATH_CAPACITY, folder, subpath) ? RC_SUCCESS
                                                              : RC_CHAIN_PATH_TOO_LONG;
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
