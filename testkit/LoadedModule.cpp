/*
 * Loads the setup DLL, looks up its two exports and frees it again on destruction, and writes the
 * sample media that an install reads. Neither constructor reports failure: the handle or an export
 * stays 0, and Loaded() tells.
 */
#include "testkit/LoadedModule.h"

#include "testkit/MediaFiles.h"
#include "testkit/TestFiles.h"

LoadedModule::LoadedModule(const std::string& folder) : module_(0), install_(0), uninstall_(0)
{
    std::string path = folder + "\\ArraymonSetup.dll";
    MakeFolders(folder);
    // FALSE lets the copy replace an older one. If copying fails nothing is loaded, so a stale DLL
    // in the folder is not mistaken for the built one.
    if (CopyFileA(BuiltDllPath().c_str(), path.c_str(), FALSE) == FALSE)
        return;
    module_ = LoadLibraryA(path.c_str());
    FindExports();
}

LoadedModule::LoadedModule(const std::wstring& dllPath)
    : module_(LoadLibraryW(dllPath.c_str())), install_(0), uninstall_(0)
{
    FindExports();
}

void LoadedModule::FindExports()
{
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

// Call only when Loaded() is true, since install_ is otherwise null. The export gets a pointer to
// this call's own copy of selector, which is gone after the return.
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
    std::vector<std::string> files = withLibraries ? AllMediaFiles() : MediaFilesOf(MEDIA_COMMON);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        // Takes the folder part, "utility" from "utility\arraymon.exe", so each listed path needs
        // a backslash.
        if (!MakeFolders(folder + "\\" + file.substr(0, file.rfind('\\'))) ||
            !WriteTextFile(folder + "\\" + file, MediaText(file)))
            return false;
    }
    return true;
}
