// The sockets of RunHostCommand come from the socket header windows.h
// brings.
#include "testkit/TestFiles.h"

#include <shlobj.h>
#include <stdlib.h>

#include <algorithm>

// Wine's own export for path translation.
typedef char*(CDECL* UnixNameOf)(LPCWSTR);

static void UnlinkFromHost(const std::wstring& path);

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

CurrentFolderScope::CurrentFolderScope(const std::string& folder) : active_(false)
{
    DWORD length = GetCurrentDirectoryA(sizeof previous_, previous_);
    active_ = length != 0 && length < sizeof previous_ &&
              SetCurrentDirectoryA(folder.c_str()) != FALSE;
}

CurrentFolderScope::~CurrentFolderScope()
{
    if (active_)
        SetCurrentDirectoryA(previous_);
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
    return WriteFileWide(Wide(path), content);
}

bool ReadWholeFile(const std::string& path, std::string* content)
{
    return ReadWholeFileWide(Wide(path), content);
}

bool WriteFileWide(const std::wstring& path, const std::string& content)
{
    return WriteThroughHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, 0),
                              content);
}

bool ReadWholeFileWide(const std::wstring& path, std::string* content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              OPEN_EXISTING, 0, 0);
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

std::string ReadText(const std::string& path)
{
    std::string content;
    if (!ReadWholeFile(path, &content))
        return "";
    return content;
}

DWORD ReadAttributes(const std::string& path)
{
    return GetFileAttributesW(Wide(path).c_str());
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
    if (others != 0 && SetFileAttributesW(Wide(path).c_str(), others) == FALSE)
        return false;
    if (SetFileAttributesW(Wide(path).c_str(), attributes) == FALSE)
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

// The next backslash of path at or after from that is no trail byte of a
// double-byte character (code page 932 has 0x5C trail bytes), or npos.
static size_t FindSeparator(const std::string& path, size_t from)
{
    for (size_t at = 0; at < path.size(); ++at) {
        if (at >= from && path[at] == '\\')
            return at;
        if (IsDBCSLeadByte(static_cast<BYTE>(path[at])) && at + 1 < path.size())
            ++at;
    }
    return std::string::npos;
}

bool MakeFolders(const std::string& path)
{
    for (size_t at = FindSeparator(path, 3);; at = FindSeparator(path, at + 1)) {
        std::string prefix = at == std::string::npos ? path : path.substr(0, at);
        if (!PathExists(prefix) && CreateDirectoryW(Wide(prefix).c_str(), 0) == FALSE)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

// Names in a folder, without "." and "..", in search order.
static std::vector<std::wstring> ListNamesWide(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found) != FALSE);
    FindClose(search);
    return names;
}

// Removes path with everything below it. A link to a folder is unlinked,
// never entered; a file that will not go (read-only, or a link to a
// read-only file) is unlinked from the host side rather than given other
// attributes, which would reach through a link to what it points at.
static void RemoveTreeAt(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if (DeleteFileW(path.c_str()) == FALSE)
            UnlinkFromHost(path);
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        UnlinkFromHost(path);
        return;
    }
    std::vector<std::wstring> names = ListNamesWide(path);
    for (size_t i = 0; i < names.size(); ++i)
        RemoveTreeAt(path + L"\\" + names[i]);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
}

void RemoveTree(const std::string& path)
{
    RemoveTreeAt(Wide(path));
}

void RemoveTreeWide(const std::wstring& path)
{
    RemoveTreeAt(path);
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
    std::vector<std::wstring> names = ListNamesWide(Wide(folder));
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
    std::string text = ProgramPath();
    return text.substr(0, text.rfind('\\'));
}

std::string BuiltDllPath()
{
    return ProgramFolder() + "\\ArraymonSetup.dll";
}

std::string ProgramPath()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(0, path, MAX_PATH);
    return path;
}

bool StartProgram(const std::string& commandLine, PROCESS_INFORMATION* process)
{
    // CreateProcessA may write into its command line.
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    return CreateProcessA(0, &buffer[0], 0, 0, FALSE, 0, 0, 0, &startup, process) != FALSE;
}

// The Unix path behind a Windows path of any length, "" when there is none.
static std::string UnixPathOfWide(const std::wstring& windowsPath)
{
    UnixNameOf unixNameOf = reinterpret_cast<UnixNameOf>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    if (unixNameOf == 0)
        return "";
    char* unixName = unixNameOf(windowsPath.c_str());
    if (unixName == 0)
        return "";
    std::string result = unixName;
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

std::string UnixPathOf(const std::string& windowsPath)
{
    return UnixPathOfWide(Wide(windowsPath));
}

// text as one word of the host shell: in single quotes, each quote closed,
// escaped and reopened.
static std::string QuoteForShell(const std::string& text)
{
    std::string quoted = "'";
    for (size_t i = 0; i < text.size(); ++i)
        quoted += text[i] == '\'' ? std::string("'\\''") : std::string(1, text[i]);
    return quoted + "'";
}

// A connected pair of loopback sockets; false when there is none.
static bool MakeSocketPair(SOCKET* ours, SOCKET* theirs)
{
    static bool started = false;
    WSADATA data;
    if (!started && WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    started = true;
    *ours = INVALID_SOCKET;
    *theirs = INVALID_SOCKET;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return false;
    sockaddr_in address;
    ZeroMemory(&address, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
        listen(listener, 1) == 0) {
        *theirs = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (*theirs != INVALID_SOCKET &&
            connect(*theirs, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            *ours = accept(listener, 0, 0);
    }
    closesocket(listener);
    if (*ours != INVALID_SOCKET)
        return true;
    if (*theirs != INVALID_SOCKET)
        closesocket(*theirs);
    return false;
}

// Runs a host shell command and waits for it to end: its exit status, or -1
// when it could not be started or did not end within 10 seconds. Wine hands
// back no process handle for a Unix program, so the command's standard
// output is one end of a loopback socket: the shell writes the command's
// status there as it ends, and the kit reads until the shell closes it.
// command is UTF-8, as the host's paths are; Wine hands the wide command
// line to the host in UTF-8 again.
static int RunHostCommand(const std::string& command)
{
    std::string line = "Z:\\bin\\sh -c \"" + command + " >/dev/null 2>&1; echo $?\"";
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.c_str(), -1, 0, 0);
    if (units <= 0)
        return -1;
    std::vector<WCHAR> wide(units);
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.c_str(), -1, &wide[0], units);
    SOCKET ours;
    SOCKET theirs;
    if (!MakeSocketPair(&ours, &theirs))
        return -1;
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = reinterpret_cast<HANDLE>(theirs);
    startup.hStdError = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    BOOL started = CreateProcessW(0, &wide[0], 0, 0, TRUE, 0, 0, 0, &startup, &process);
    closesocket(theirs);
    // For a Unix program Wine gives no process handle and leaves the thread
    // handle unset: closing that would close whatever handle has its value.
    if (started != FALSE && process.hProcess != 0) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    std::string output;
    int got = -1;
    if (started != FALSE) {
        DWORD timeoutMs = 10000;
        setsockopt(ours, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                   sizeof timeoutMs);
        char chunk[64];
        while (output.size() < 256 && (got = recv(ours, chunk, sizeof chunk, 0)) > 0)
            output.append(chunk, got);
    }
    closesocket(ours);
    // The end of the output (0 from recv) is the end of the shell.
    if (got != 0 || output.empty() || output[output.size() - 1] != '\n')
        return -1;
    return atoi(output.c_str());
}

bool MakeUnixSymlink(const std::string& targetPath, const std::string& linkPath)
{
    return MakeUnixSymlinkWide(Wide(targetPath), Wide(linkPath));
}

bool MakeUnixSymlinkWide(const std::wstring& targetPath, const std::wstring& linkPath)
{
    std::string target = UnixPathOfWide(targetPath);
    std::string link = UnixPathOfWide(linkPath);
    if (target.empty() || link.empty())
        return false;
    return RunHostCommand("ln -s " + QuoteForShell(target) + " " + QuoteForShell(link)) == 0 &&
           GetFileAttributesW(linkPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeUnixHardLink(const std::string& targetPath, const std::string& linkPath)
{
    std::string target = UnixPathOfWide(Wide(targetPath));
    std::string link = UnixPathOfWide(Wide(linkPath));
    if (target.empty() || link.empty())
        return false;
    return RunHostCommand("ln " + QuoteForShell(target) + " " + QuoteForShell(link)) == 0 &&
           IsFile(linkPath);
}

// Unlinks path from the host side: a link goes as a link, and nothing is
// changed through it.
static void UnlinkFromHost(const std::wstring& path)
{
    std::string unixPath = UnixPathOfWide(path);
    if (!unixPath.empty())
        RunHostCommand("rm -f " + QuoteForShell(unixPath));
}

std::wstring Wide(const std::string& path)
{
    std::wstring wide(path.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0],
                                static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

std::string StandInOf(const std::string& path)
{
    std::string standIn = path;
    standIn[standIn.rfind('\\') + 1] = '~';
    return standIn;
}
