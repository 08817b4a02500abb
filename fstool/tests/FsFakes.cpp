#include "fstool/tests/FsFakes.h"

#include <string.h>

#include <algorithm>

#include "testkit/TestFiles.h"

namespace {
FileCallLog* g_log;
} // namespace

FileCallLog::FileCallLog()
    : longestPath(0),
      attributes_(0, "kernel32.dll", "GetFileAttributesA", reinterpret_cast<void*>(Attributes)),
      makeFolder_(0, "kernel32.dll", "CreateDirectoryA", reinterpret_cast<void*>(MakeFolder)),
      setAttributes_(0, "kernel32.dll", "SetFileAttributesA",
                     reinterpret_cast<void*>(SetAttributes)),
      copy_(0, "kernel32.dll", "CopyFileA", reinterpret_cast<void*>(Copy)),
      searches_(0, COUNT_SEARCHES)
{
    g_log = this;
    searches_.ObserveSearches(NoteSearch);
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
           copy_.Active() && searches_.Complete();
}

void FileCallLog::Note(const char* what, const char* path, const char* second)
{
    Call call = {what, path, second != 0 ? second : ""};
    calls.push_back(call);
    longestPath = std::max(longestPath, strlen(path));
    if (second != 0)
        longestPath = std::max(longestPath, strlen(second));
}

void FileCallLog::NoteSearch(const char* pattern)
{
    g_log->Note("find", pattern, 0);
}

DWORD WINAPI FileCallLog::Attributes(LPCSTR path)
{
    g_log->Note("attr", path, 0);
    if (g_log->appearing.count(path) != 0 && g_log->appearingTested_.insert(path).second)
        return INVALID_FILE_ATTRIBUTES;
    for (std::set<std::string>::const_iterator i = g_log->hidden.begin();
         i != g_log->hidden.end(); ++i) {
        if (lstrcmpiA(path, i->c_str()) == 0)
            return INVALID_FILE_ATTRIBUTES;
    }
    return g_log->attributes_.OriginalAs<DWORD(WINAPI*)(LPCSTR)>()(path);
}

BOOL WINAPI FileCallLog::MakeFolder(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    g_log->Note("mkdir", path, 0);
    typedef BOOL(WINAPI * Original)(LPCSTR, LPSECURITY_ATTRIBUTES);
    Original original = g_log->makeFolder_.OriginalAs<Original>();
    if (g_log->appearing.count(path) != 0)
        original(path, security);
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
    return lines.empty() ? " (none)" : "\n  " + JoinNames(lines, "\n  ");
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
