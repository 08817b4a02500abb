/*
 * Prepares the Program Files folders that tests install into and undoes the change when a scope
 * ends. Both folder scopes clear the Quenlo tree on entry as well as on exit, so leftovers of an
 * aborted run cannot reach a test. ProgramFilesMove works through a RegistryValueScope, which
 * saves the old value before it writes the new one. Constructors report no failure, so callers ask
 * Check, Set or HasDrive afterwards.
 */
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
    // Quenlo goes first: Unmake uses RemoveDirectoryA, which takes only an empty folder.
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
    // If the removal fails, made_ stays true and a later call, at the latest the destructor's,
    // tries again.
    if (made_ && RemoveDirectoryA(PATH) != FALSE)
        made_ = false;
    return !PathExists(PATH);
}

// Only the pointer name is kept, so the string must outlive the scope.
RegistryValueScope::RegistryValueScope(HKEY root, const std::wstring& key, const wchar_t* name,
                                       DWORD type, const std::wstring& value)
    : key_(0), name_(name), existed_(false), type_(0), set_(false)
{
    if (RegCreateKeyExW(root, key.c_str(), 0, 0, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, 0, &key_,
                        0) != ERROR_SUCCESS) {
        key_ = 0;
        return;
    }
    // A longer value fails with ERROR_MORE_DATA; set_ then stays false and the destructor only
    // closes the key.
    BYTE old[4096];
    DWORD size = sizeof old;
    LONG read = RegQueryValueExW(key_, name, 0, &type_, old, &size);
    // A value that cannot be read back could not be restored: leave it.
    if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND)
        return;
    existed_ = read == ERROR_SUCCESS;
    if (existed_)
        old_.assign(old, old + size);
    // The size is in bytes and includes the terminator: the 16 characters of D:\Program Files give
    // 34.
    set_ = RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))) ==
           ERROR_SUCCESS;
}

RegistryValueScope::~RegistryValueScope()
{
    if (key_ == 0)
        return;
    if (set_ && existed_)
        RegSetValueExW(key_, name_, 0, type_, old_.empty() ? 0 : &old_[0],
                       static_cast<DWORD>(old_.size()));
    else if (set_)
        RegDeleteValueW(key_, name_);
    RegCloseKey(key_);
}

ProgramFilesMove::ProgramFilesMove(const std::string& folder)
    : folder_(folder),
      value_(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion",
             L"ProgramFilesDir", REG_SZ, Wide(folder))
{
}

std::string ProgramFilesMove::Check() const
{
    if (!value_.Set())
        return "the ProgramFilesDir value could not be set";
    std::string answer = ShellFolder(CSIDL_PROGRAM_FILES);
    if (lstrcmpiA(answer.c_str(), folder_.c_str()) != 0)
        return "the shell answers " + answer + " for Program Files";
    return "";
}
