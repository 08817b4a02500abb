#include "testkit/TestFiles.h"

#include <shlobj.h>

#include <algorithm>

// Wine's own export for path translation.
typedef char*(CDECL* UnixNameOf)(LPCWSTR);

static void RemoveUnixLink(const std::string& linkPath);

ScratchFolder::ScratchFolder(const std::string& name)
    : path_("C:\\arraymon-tests\\" + name + "-" + std::to_string(GetCurrentProcessId()))
{
    RemoveTree(path_);
    MakeFolders(path_);
}

ScratchFolder::~ScratchFolder()
{
    RemoveTree(path_);
}

// Writes content through a file handle opened for writing; closes it.
static bool WriteThroughHandle(HANDLE file, const std::string& content)
{
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, 0);
    CloseHandle(file);
    return ok != FALSE && written == content.size();
}

bool WriteTextFile(const std::string& path, const std::string& content)
{
    return WriteThroughHandle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, 0),
                              content);
}

// Reads everything through a file handle opened for reading; closes it.
static bool ReadThroughHandle(HANDLE file, std::string* content)
{
    if (file == INVALID_HANDLE_VALUE)
        return false;
    content->clear();
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, 0) != FALSE && got != 0)
        content->append(chunk, got);
    CloseHandle(file);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* content)
{
    return ReadThroughHandle(CreateFileA(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0,
                                         0),
                             content);
}

std::string ReadText(const std::string& path)
{
    std::string content;
    if (!ReadWholeFile(path, &content))
        return "";
    return content;
}

DWORD ReadAttributes(const std::string& path)
{
    return GetFileAttributesA(path.c_str());
}

bool IsLinkToFolder(DWORD attributes)
{
    const DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & link) == link;
}

bool GiveAttributes(const std::string& path, DWORD attributes)
{
    if (attributes == 0)
        return true;
    // The bits other than read-only first: they are kept beside the file,
    // which cannot be written once read-only.
    DWORD others = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (others != 0 && SetFileAttributesA(path.c_str(), others) == FALSE)
        return false;
    if (SetFileAttributesA(path.c_str(), attributes) == FALSE)
        return false;
    return (ReadAttributes(path) & attributes) == attributes;
}

bool PathExists(const std::string& path)
{
    return ReadAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path)
{
    DWORD attributes = ReadAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path)
{
    DWORD attributes = ReadAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool MakeFolders(const std::string& path)
{
    for (size_t at = path.find('\\', 3); ; at = path.find('\\', at + 1)) {
        std::string prefix = at == std::string::npos ? path : path.substr(0, at);
        if (!PathExists(prefix) && CreateDirectoryA(prefix.c_str(), 0) == FALSE)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

void RemoveTree(const std::string& path)
{
    DWORD attributes = ReadAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A Unix link made by a test: unlink it from the host side, never
        // through it.
        RemoveUnixLink(path);
        return;
    }
    std::vector<std::string> names = ListFolder(path);
    for (size_t i = 0; i < names.size(); ++i)
        RemoveTree(path + "\\" + names[i]);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

std::vector<std::string> ListFolderInSearchOrder(const std::string& folder, bool foldersOnly)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (name != "." && name != ".." && (isFolder || !foldersOnly))
            names.push_back(name);
    } while (FindNextFileA(search, &found) != FALSE);
    FindClose(search);
    return names;
}

std::vector<std::wstring> ListFolderWide(const std::string& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((Wide(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found) != FALSE);
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string JoinNames(const std::vector<std::string>& names, const std::string& separator)
{
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i)
        joined += (i == 0 ? "" : separator) + names[i];
    return joined;
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names = ListFolderInSearchOrder(folder);
    std::sort(names.begin(), names.end());
    return names;
}

static void VisitBelow(const std::string& folder, const std::string& prefix,
                       const std::function<bool(const TreeEntry&)>& visit)
{
    std::vector<TreeEntry> entries;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        TreeEntry entry;
        entry.name = name;
        entry.relative = prefix + name;
        entry.path = folder + "\\" + name;
        entry.found = found;
        entries.push_back(entry);
    } while (FindNextFileA(search, &found) != FALSE);
    FindClose(search);
    std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) {
        return a.relative < b.relative;
    });
    for (size_t i = 0; i < entries.size(); ++i) {
        TreeEntry& entry = entries[i];
        entry.attributes = ReadAttributes(entry.path);
        if (visit(entry) && entry.IsFolder() && !entry.IsLink())
            VisitBelow(entry.path, entry.relative + "\\", visit);
    }
}

void VisitTree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit)
{
    VisitBelow(root, "", visit);
}

bool BuildTree(const std::string& root, const std::vector<std::string>& lines)
{
    if (!IsFolder(root) && !MakeFolders(root))
        return false;
    for (size_t i = 0; i < lines.size(); ++i) {
        char kind = lines[i][0];
        std::string path = root + "\\" + lines[i].substr(2);
        if (kind == 'd') {
            // Folders of double-byte names are made one by one, parents
            // first: the test-side chain maker splits at every 0x5C byte.
            if (CreateDirectoryA(path.c_str(), 0) == FALSE && !MakeFolders(path))
                return false;
            continue;
        }
        if (!WriteTextFile(path, "content of " + lines[i].substr(2)))
            return false;
        DWORD attributes = kind == 'r' ? FILE_ATTRIBUTE_READONLY
                           : kind == 'h' ? FILE_ATTRIBUTE_HIDDEN
                           : kind == 's' ? FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                               FILE_ATTRIBUTE_SYSTEM
                                         : 0;
        if (!GiveAttributes(path, attributes))
            return false;
    }
    return true;
}

std::vector<std::string> ListTreeEntries(const std::string& root)
{
    std::vector<std::string> listing;
    VisitTree(root, [&](const TreeEntry& entry) {
        listing.push_back(entry.relative + (entry.IsLink() ? "@" : entry.IsFolder() ? "\\" : ""));
        return true;
    });
    return listing;
}

std::string ListTree(const std::string& root)
{
    std::vector<std::string> listing = ListTreeEntries(root);
    return listing.empty() ? "" : JoinNames(listing, " ") + " ";
}

std::string CompareRecords(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after)
{
    std::string diff;
    for (std::map<std::string, std::string>::const_iterator i = before.begin(); i != before.end();
         ++i) {
        std::map<std::string, std::string>::const_iterator j = after.find(i->first);
        if (j == after.end())
            diff += "gone: " + i->first + "\n";
        else if (j->second != i->second)
            diff += "changed: " + i->first + " (" + i->second + " -> " + j->second + ")\n";
    }
    for (std::map<std::string, std::string>::const_iterator j = after.begin(); j != after.end();
         ++j) {
        if (before.find(j->first) == before.end())
            diff += "new: " + j->first + "\n";
    }
    return diff;
}

std::string ShellFolder(int csidl)
{
    char folder[MAX_PATH] = "";
    if (SHGetSpecialFolderPathA(0, folder, csidl, FALSE) == FALSE)
        return "";
    return folder;
}

std::string ProgramFolder()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(0, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.rfind('\\'));
}

std::string BuiltDllPath()
{
    return ProgramFolder() + "\\ArraymonSetup.dll";
}

std::string UnixPathOf(const std::string& windowsPath)
{
    UnixNameOf unixNameOf = reinterpret_cast<UnixNameOf>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    if (unixNameOf == 0)
        return "";
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH);
    char* unixName = unixNameOf(wide);
    if (unixName == 0)
        return "";
    std::string result = unixName;
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

// Starts a host shell command. Wine does not report when a host program
// ends, so callers poll for its effect.
static bool StartHostCommand(const std::string& command)
{
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::string line = "Z:\\bin\\sh -c \"" + command + "\"";
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    if (CreateProcessA(0, &buffer[0], 0, 0, FALSE, 0, 0, 0, &startup, &process) == FALSE)
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

static bool PollFor(bool (*condition)(const std::string&), const std::string& path, bool wanted)
{
    for (int i = 0; i < 500; ++i) {
        if (condition(path) == wanted)
            return true;
        Sleep(10);
    }
    return false;
}

bool MakeUnixSymlink(const std::string& targetPath, const std::string& linkPath)
{
    std::string target = UnixPathOf(targetPath);
    std::string link = UnixPathOf(linkPath);
    if (target.empty() || link.empty())
        return false;
    if (!StartHostCommand("ln -s '" + target + "' '" + link + "'"))
        return false;
    return PollFor(PathExists, linkPath, true);
}

static void RemoveUnixLink(const std::string& linkPath)
{
    std::string link = UnixPathOf(linkPath);
    if (!link.empty() && StartHostCommand("rm -f '" + link + "'"))
        PollFor(PathExists, linkPath, false);
}

std::wstring Wide(const std::string& path)
{
    std::wstring wide(path.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0],
                                static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}

bool MakeFoldersWide(const std::string& path)
{
    for (size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
        std::string prefix = at == std::string::npos ? path : path.substr(0, at);
        std::wstring wide = Wide(prefix);
        if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
            CreateDirectoryW(wide.c_str(), 0) == FALSE)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

bool WriteFileWide(const std::wstring& path, const std::string& content)
{
    return WriteThroughHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, 0),
                              content);
}

bool WriteFileWide(const std::string& path, const std::string& content)
{
    return WriteFileWide(Wide(path), content);
}

bool ReadWholeFileWide(const std::wstring& path, std::string* content)
{
    return ReadThroughHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0,
                                         0),
                             content);
}

void RemoveTreeWide(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    RemoveTreeWide(path + L"\\" + name);
            } while (FindNextFileW(search, &found) != FALSE);
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}

bool PathExistsWide(const std::string& path)
{
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}
