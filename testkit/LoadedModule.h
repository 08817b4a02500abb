// Test helper: the shipped DLL, copied into a media folder and loaded from
// there as a setup program loads it, with its exports looked up by name.
#ifndef ARRAYMON_TESTKIT_LOADEDMODULE_H
#define ARRAYMON_TESTKIT_LOADEDMODULE_H

#include <windows.h>

#include <string>

#include "entry/ArraymonSetup.h"

class LoadedModule {
public:
    // Copies the built DLL to folder\ArraymonSetup.dll and loads it.
    explicit LoadedModule(const std::string& folder);
    // Loads the DLL already at dllPath with LoadLibraryW, as a Unicode
    // setup program loads it, for folders the ANSI code page cannot name.
    explicit LoadedModule(const std::wstring& dllPath);
    ~LoadedModule();
    bool Loaded() const { return module_ != 0 && install_ != 0 && uninstall_ != 0; }
    HMODULE Handle() const { return module_; }
    LONG Install(LONG selector, const char* displayName) const;
    LONG Uninstall(LONG selector, const char* displayName) const;
    ArraymonOperation InstallExport() const { return install_; }
    ArraymonOperation UninstallExport() const { return uninstall_; }

private:
    LoadedModule(const LoadedModule&);
    LoadedModule& operator=(const LoadedModule&);
    void FindExports();
    HMODULE module_;
    ArraymonOperation install_;
    ArraymonOperation uninstall_;
};

// Lays out setup media below folder: utility\arraymon.exe, arraymon.chm
// and both families' ctlBridge.dll, each holding a text naming it.
// withLibraries false leaves the family folders out.
bool MakeSampleMedia(const std::string& folder, bool withLibraries = true);

// The texts MakeSampleMedia writes.
std::string MediaText(const std::string& relativePath);

#endif
