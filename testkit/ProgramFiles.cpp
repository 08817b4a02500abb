#include "testkit/ProgramFiles.h"

#include <windows.h>
#include <shlobj.h>

#include "testkit/TestFiles.h"

ProgramFilesScope::ProgramFilesScope() : path_(ShellFolder(CSIDL_PROGRAM_FILES))
{
    if (!path_.empty())
        RemoveTree(path_ + "\\Quenlo");
}

ProgramFilesScope::~ProgramFilesScope()
{
    if (!path_.empty())
        RemoveTree(path_ + "\\Quenlo");
}

const char DriveDProgramFiles::PATH[] = "D:\\Program Files";

DriveDProgramFiles::DriveDProgramFiles(bool make) : made_(false)
{
    RemoveTree(std::string(PATH) + "\\Quenlo");
    if (make)
        Make();
}

DriveDProgramFiles::~DriveDProgramFiles()
{
    RemoveTree(std::string(PATH) + "\\Quenlo");
    Unmake();
}

bool DriveDProgramFiles::HasDrive() const
{
    return IsFolder("D:\\");
}

bool DriveDProgramFiles::Make()
{
    if (!PathExists(PATH))
        made_ = MakeFolders(PATH);
    return IsFolder(PATH);
}

bool DriveDProgramFiles::Unmake()
{
    if (made_ && RemoveDirectoryA(PATH) != FALSE)
        made_ = false;
    return !PathExists(PATH);
}
