// Module start-up: records the folder the module was loaded from.
#include <windows.h>

#include "entry/ArraymonSetup.h"
#include "entry/SourceFolder.h"
#include "fstool/FsTool.h"

char g_sourceFolder[PATH_CAPACITY];

typedef DWORD(WINAPI* WideModuleName)(HMODULE module, LPWSTR out, DWORD capacity);

// True when path, the module's ANSI name, is then the module's file itself.
// Where file names are UTF-16, a folder named in letters the code page
// lacks comes back as a look-alike, which may be another folder with other
// media: the file is then taken by its short name, when that one is its
// own. The wide lookup is found at run time, so that the module still loads
// on 98/Me, whose stub answers ERROR_CALL_NOT_IMPLEMENTED: names are ANSI
// there, and the ANSI name stands.
static bool SelectModuleName(HMODULE module, char* path)
{
    WideModuleName lookup = reinterpret_cast<WideModuleName>(
        FindSystemFunction("kernel32.dll", "GetModuleFileNameW"));
    if (lookup == 0)
        return true;
    WCHAR wide[PATH_CAPACITY];
    DWORD length = lookup(module, wide, PATH_CAPACITY);
    if (length == 0)
        return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED;
    if (length >= PATH_CAPACITY)
        return false;
    return SelectAnsiPath(path, wide);
}

void RecordSourceFolder(HMODULE module)
{
    DWORD length = GetModuleFileNameA(module, g_sourceFolder, PATH_CAPACITY);
    // Unreadable, cut short (perhaps without a terminator) or a look-alike
    // without a short name of its own: such a name names another folder, so
    // the source folder stays unknown.
    if (length == 0 || length >= PATH_CAPACITY || !SelectModuleName(module, g_sourceFolder)) {
        ZeroMemory(g_sourceFolder, sizeof g_sourceFolder);
        return;
    }
    uint32_t capacity = PATH_CAPACITY;
    if (GetFolderOfPath(g_sourceFolder, &capacity) != RC_SUCCESS)
        ZeroMemory(g_sourceFolder, sizeof g_sourceFolder);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        RecordSourceFolder(module);
    return TRUE;
}
