#include "testkit/LoadedModule.h"

#include "testkit/TestFiles.h"

LoadedModule::LoadedModule(const std::string& folder) : module_(0), install_(0), uninstall_(0)
{
    std::string path = folder + "\\ArraymonSetup.dll";
    MakeFolders(folder);
    if (CopyFileA(BuiltDllPath().c_str(), path.c_str(), FALSE) == FALSE)
        return;
    module_ = LoadLibraryA(path.c_str());
    if (module_ == 0)
        return;
    install_ = reinterpret_cast<ArraymonOperation>(GetProcAddress(module_, "InstallArraymon"));
    uninstall_ = reinterpret_cast<ArraymonOperation>(GetProcAddress(module_, "UninstallArraymon"));
}

LoadedModule::~LoadedModule()
{
    if (module_ != 0)
        FreeLibrary(module_);
}

LONG LoadedModule::Install(LONG selector, const char* displayName) const
{
    return install_(0, &selector, displayName);
}

LONG LoadedModule::Uninstall(LONG selector, const char* displayName) const
{
    return uninstall_(0, &selector, displayName);
}

std::string MediaText(const std::string& relativePath)
{
    return "sample media file " + relativePath + "\r\n";
}

bool MakeSampleMedia(const std::string& folder, bool withLibraries)
{
    const char* common[] = {"utility\\arraymon.exe", "utility\\arraymon.chm"};
    const char* libraries[] = {"utility\\win2000-xp\\ctlBridge.dll",
                               "utility\\win98-me\\ctlBridge.dll"};
    bool ok = MakeFolders(folder + "\\utility");
    for (int i = 0; i < 2; ++i)
        ok = ok && WriteTextFile(folder + "\\" + common[i], MediaText(common[i]));
    if (!withLibraries)
        return ok;
    ok = ok && MakeFolders(folder + "\\utility\\win2000-xp") &&
         MakeFolders(folder + "\\utility\\win98-me");
    for (int i = 0; i < 2; ++i)
        ok = ok && WriteTextFile(folder + "\\" + libraries[i], MediaText(libraries[i]));
    return ok;
}
