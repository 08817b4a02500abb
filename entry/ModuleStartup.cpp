// Module start-up: records the folder the module was loaded from.
#include <windows.h>

#include "entry/ArraymonSetup.h"
#include "entry/SourceFolder.h"
#include "fstool/FsTool.h"

char g_sourceFolder[PATH_CAPACITY];

void RecordSourceFolder(HMODULE module)
{
    DWORD length = GetModuleFileNameA(module, g_sourceFolder, PATH_CAPACITY);
    if (length == 0 || length >= PATH_CAPACITY) {
        // Unreadable or cut short (perhaps without a terminator): a cut name
        // names another folder, so the source folder stays unknown.
        ZeroMemory(g_sourceFolder, sizeof g_sourceFolder);
        return;
    }
    uint32_t capacity = PATH_CAPACITY;
    GetFolderOfPath(g_sourceFolder, &capacity);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        RecordSourceFolder(module);
    return TRUE;
}
