// Test helpers for the two Program Files folders the tests install into:
// the prefix's own, and one on drive D: for a Windows folder on D:.
#ifndef ARRAYMON_TESTKIT_PROGRAMFILES_H
#define ARRAYMON_TESTKIT_PROGRAMFILES_H

#include <string>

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

#endif
