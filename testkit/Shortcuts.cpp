/*
 * Loads a .lnk file into a COM shell-link object through IPersistFile, then reads three strings
 * from the same object through IShellLinkA. The caller's fields are written only after a
 * successful load. Both interfaces are released before COM is closed.
 */
#include "testkit/Shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

bool ReadShortcut(const std::string& path, ShortcutFields* fields)
{
    HRESULT initialised = CoInitialize(0);
    bool ok = false;
    IShellLinkA* link = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = 0;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile,
                                           reinterpret_cast<void**>(&file)))) {
            WCHAR wide[MAX_PATH];
            if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) != 0 &&
                SUCCEEDED(file->Load(wide, STGM_READ))) {
                char text[1024];
                text[0] = '\0';
                link->GetPath(text, sizeof text, 0, SLGP_RAWPATH);
                fields->target = text;
                // Emptied before each getter, whose result is not checked, so a getter that writes
                // nothing cannot repeat the previous field.
                text[0] = '\0';
                link->GetWorkingDirectory(text, sizeof text);
                fields->workingFolder = text;
                text[0] = '\0';
                link->GetDescription(text, sizeof text);
                fields->description = text;
                ok = true;
            }
            file->Release();
        }
        link->Release();
    }
    // S_FALSE, for COM already initialised on this thread, also needs its CoUninitialize; a failed
    // CoInitialize must not have one.
    if (SUCCEEDED(initialised))
        CoUninitialize();
    return ok;
}
