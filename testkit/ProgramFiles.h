// Test helpers for the Program Files folders the tests install into: the
// prefix's own, one on drive D: for a Windows folder on D:, and one moved
// elsewhere through the registry; and the registry value scope that moves
// shell folders.
#ifndef ARRAYMON_TESTKIT_PROGRAMFILES_H
#define ARRAYMON_TESTKIT_PROGRAMFILES_H

#include <windows.h>

#include <string>
#include <vector>

// The shell's Program Files, without a Quenlo folder on entry and exit.
class ProgramFilesScope {
public:
    ProgramFilesScope();
    ~ProgramFilesScope();
    const std::string& Path() const { return path_; } // "" when the shell has none

private:
    ProgramFilesScope(const ProgramFilesScope&);
    ProgramFilesScope& operator=(const ProgramFilesScope&);
    std::string path_;
};

// D:\Program Files without a Quenlo folder on entry and exit; made here
// when the prefix lacks it, and then removed again at the end.
class DriveDProgramFiles {
public:
    static const char PATH[]; // "D:\Program Files"
    // make: create the folder when missing.
    explicit DriveDProgramFiles(bool make = true);
    ~DriveDProgramFiles();
    // The prefix maps a D: drive.
    bool HasDrive() const;
    // Creates the folder when missing; true when it exists afterwards.
    bool Make();
    // Removes the folder when it was made here; true when it is gone.
    bool Unmake();

private:
    DriveDProgramFiles(const DriveDProgramFiles&);
    DriveDProgramFiles& operator=(const DriveDProgramFiles&);
    bool made_;
};

// One registry value (a shell folder's), set for the length of a scope,
// then put back as it was, or removed when there was none.
class RegistryValueScope {
public:
    RegistryValueScope(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type,
                       const std::wstring& value);
    ~RegistryValueScope();
    bool Set() const { return set_; }

private:
    RegistryValueScope(const RegistryValueScope&);
    RegistryValueScope& operator=(const RegistryValueScope&);
    HKEY key_;
    const wchar_t* name_;
    bool existed_;
    DWORD type_;
    std::vector<BYTE> old_;
    bool set_;
};

// Program Files moved to folder for the length of a scope, as a machine
// set up with Program Files on another volume has it: the value the shell
// reads for it (HKLM\Software\Microsoft\Windows\CurrentVersion
// ProgramFilesDir, in this 32-bit program's view of the registry).
class ProgramFilesMove {
public:
    explicit ProgramFilesMove(const std::string& folder);
    // "" when the shell now answers folder; else what went wrong.
    std::string Check() const;

private:
    std::string folder_;
    RegistryValueScope value_;
};

#endif
