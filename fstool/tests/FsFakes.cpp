#include "fstool/tests/FsFakes.h"

#include <string.h>

#include <algorithm>

namespace {
ShellFake* g_shell;
WindowsFolderFake* g_windows;
FileCallLog* g_log;
} // namespace

ShellFake::ShellFake()
    : passThrough(false), failFromCall(0),
      patch_(0, "shell32.dll", "SHGetSpecialFolderPathA", reinterpret_cast<void*>(Replacement))
{
    g_shell = this;
}

ShellFake::~ShellFake()
{
    g_shell = 0;
}

BOOL WINAPI ShellFake::Replacement(HWND owner, LPSTR out, int id, BOOL create)
{
    Call call = {owner, id, create};
    g_shell->calls.push_back(call);
    if (g_shell->failFromCall != 0 &&
        static_cast<int>(g_shell->calls.size()) >= g_shell->failFromCall)
        return FALSE;
    std::map<int, std::string>::const_iterator answer = g_shell->answers.find(id);
    if (answer != g_shell->answers.end()) {
        strcpy(out, answer->second.c_str());
        return TRUE;
    }
    if (g_shell->passThrough)
        return g_shell->patch_.OriginalAs<BOOL(WINAPI*)(HWND, LPSTR, int, BOOL)>()(owner, out, id,
                                                                                  create);
    return FALSE;
}

WindowsFolderFake::WindowsFolderFake(const std::string& folder_)
    : folder(folder_), unreadable(false), calls(0),
      patch_(0, "kernel32.dll", "GetWindowsDirectoryA", reinterpret_cast<void*>(Replacement))
{
    g_windows = this;
}

WindowsFolderFake::~WindowsFolderFake()
{
    g_windows = 0;
}

UINT WINAPI WindowsFolderFake::Replacement(LPSTR out, UINT capacity)
{
    ++g_windows->calls;
    if (g_windows->unreadable)
        return 0;
    UINT length = static_cast<UINT>(g_windows->folder.size());
    if (length + 1 > capacity)
        return length + 1;
    memcpy(out, g_windows->folder.c_str(), length + 1);
    return length;
}

FileCallLog::FileCallLog()
    : searchesOpened(0), searchesClosed(0), strayCloses(0), deepestNesting(0), longestPath(0),
      attributes_(0, "kernel32.dll", "GetFileAttributesA", reinterpret_cast<void*>(Attributes)),
      makeFolder_(0, "kernel32.dll", "CreateDirectoryA", reinterpret_cast<void*>(MakeFolder)),
      setAttributes_(0, "kernel32.dll", "SetFileAttributesA",
                     reinterpret_cast<void*>(SetAttributes)),
      copy_(0, "kernel32.dll", "CopyFileA", reinterpret_cast<void*>(Copy)),
      findFirst_(0, "kernel32.dll", "FindFirstFileA", reinterpret_cast<void*>(FindFirst)),
      close_(0, "kernel32.dll", "FindClose", reinterpret_cast<void*>(Close))
{
    g_log = this;
}

FileCallLog::~FileCallLog()
{
    g_log = 0;
}

bool FileCallLog::ChainActive() const
{
    return attributes_.Active() && makeFolder_.Active();
}

bool FileCallLog::Active() const
{
    return attributes_.Active() && makeFolder_.Active() && setAttributes_.Active() &&
           copy_.Active() && findFirst_.Active() && close_.Active();
}

void FileCallLog::Note(const char* what, const char* path, const char* second)
{
    Call call = {what, path, second != 0 ? second : ""};
    calls.push_back(call);
    longestPath = std::max(longestPath, strlen(path));
    if (second != 0)
        longestPath = std::max(longestPath, strlen(second));
}

DWORD WINAPI FileCallLog::Attributes(LPCSTR path)
{
    g_log->Note("attr", path, 0);
    return g_log->attributes_.OriginalAs<DWORD(WINAPI*)(LPCSTR)>()(path);
}

BOOL WINAPI FileCallLog::MakeFolder(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    g_log->Note("mkdir", path, 0);
    typedef BOOL(WINAPI * Original)(LPCSTR, LPSECURITY_ATTRIBUTES);
    Original original = g_log->makeFolder_.OriginalAs<Original>();
    if (g_log->refuse.count(path) != 0) {
        if (g_log->makeAnyway.count(path) != 0)
            original(path, security);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return original(path, security);
}

BOOL WINAPI FileCallLog::SetAttributes(LPCSTR path, DWORD attributes)
{
    g_log->Note("setattr", path, 0);
    return g_log->setAttributes_.OriginalAs<BOOL(WINAPI*)(LPCSTR, DWORD)>()(path, attributes);
}

BOOL WINAPI FileCallLog::Copy(LPCSTR source, LPCSTR destination, BOOL failIfExists)
{
    g_log->Note(failIfExists ? "copy-keep" : "copy-replace", source, destination);
    return g_log->copy_.OriginalAs<BOOL(WINAPI*)(LPCSTR, LPCSTR, BOOL)>()(source, destination,
                                                                          failIfExists);
}

HANDLE WINAPI FileCallLog::FindFirst(LPCSTR pattern, LPWIN32_FIND_DATAA found)
{
    g_log->Note("find", pattern, 0);
    HANDLE search = g_log->findFirst_.OriginalAs<HANDLE(WINAPI*)(LPCSTR, LPWIN32_FIND_DATAA)>()(
        pattern, found);
    if (search != INVALID_HANDLE_VALUE) {
        ++g_log->searchesOpened;
        g_log->openSearches.insert(search);
        g_log->deepestNesting =
            std::max(g_log->deepestNesting, static_cast<int>(g_log->openSearches.size()));
    }
    return search;
}

BOOL WINAPI FileCallLog::Close(HANDLE search)
{
    if (g_log->openSearches.erase(search) != 0)
        ++g_log->searchesClosed;
    else
        ++g_log->strayCloses;
    return g_log->close_.OriginalAs<BOOL(WINAPI*)(HANDLE)>()(search);
}

std::vector<std::string> FileCallLog::PathsOf(const std::string& what) const
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].what == what)
            paths.push_back(calls[i].path);
    }
    return paths;
}

std::vector<std::string> FileCallLog::Copies() const
{
    std::vector<std::string> copies;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].what.compare(0, 4, "copy") == 0)
            copies.push_back(calls[i].path + " > " + calls[i].second);
    }
    return copies;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += "\n  " + lines[i];
    return text.empty() ? " (none)" : text;
}
