// ShortcutFolder LNK FOLDER: gives the shortcut LNK the working folder
// FOLDER and saves it in place, everything else kept, so that the scripts
// can make a shortcut whose working folder is gone while its target stays.
// Exit status 0 when saved, 1 when the shortcut cannot be read or saved,
// 2 for a usage error.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <stdio.h>

static bool SetWorkingFolder(const char* path, const char* folder)
{
    bool saved = false;
    IShellLinkA* link = 0;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = 0;
    WCHAR wide[MAX_PATH];
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        saved = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) != 0 &&
                SUCCEEDED(file->Load(wide, STGM_READWRITE)) &&
                SUCCEEDED(link->SetWorkingDirectory(folder)) &&
                SUCCEEDED(file->Save(wide, TRUE));
        file->Release();
    }
    link->Release();
    return saved;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: ShortcutFolder LNK FOLDER\n");
        return 2;
    }
    HRESULT initialised = CoInitialize(0);
    bool saved = SetWorkingFolder(argv[1], argv[2]);
    if (SUCCEEDED(initialised))
        CoUninitialize();
    if (!saved) {
        fprintf(stderr, "ShortcutFolder: %s could not be changed\n", argv[1]);
        return 1;
    }
    return 0;
}
