#include "testkit/Shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

static const CLSID SHELL_LINK_CLASS = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID SHELL_LINK_INTERFACE = {
    0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID PERSIST_FILE_INTERFACE = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

bool ReadShortcut(const std::string& path, ShortcutFields* fields)
{
    HRESULT initialised = CoInitialize(0);
    bool ok = false;
    IShellLinkA* link = 0;
    if (SUCCEEDED(CoCreateInstance(SHELL_LINK_CLASS, 0, CLSCTX_INPROC_SERVER, SHELL_LINK_INTERFACE,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = 0;
        if (SUCCEEDED(link->QueryInterface(PERSIST_FILE_INTERFACE,
                                           reinterpret_cast<void**>(&file)))) {
            WCHAR wide[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
            if (SUCCEEDED(file->Load(wide, STGM_READ))) {
                char text[1024];
                text[0] = '\0';
                link->GetPath(text, sizeof text, 0, SLGP_RAWPATH);
                fields->target = text;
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
    if (SUCCEEDED(initialised))
        CoUninitialize();
    return ok;
}
