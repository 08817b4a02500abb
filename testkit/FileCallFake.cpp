#include "testkit/FileCallFake.h"
#include "testkit/Windows98Answers.h"

#include <string.h>

#include <algorithm>

namespace {
FileCallFake* g_fake;
// The system's MoveFileExA, found before the scope's lookup fake.
BOOL(WINAPI* g_systemMoveFileEx)(LPCSTR, LPCSTR, DWORD);

bool IsListed(const std::set<std::string>& paths, LPCSTR path)
{
    for (std::set<std::string>::const_iterator i = paths.begin(); i != paths.end(); ++i) {
        if (lstrcmpiA(path, i->c_str()) == 0)
            return true;
    }
    return false;
}
} // namespace

// The replacements, with access to the scope's fields.
struct FileCallHooks {
    template <typename F>
    static F Original(const char* function)
    {
        return g_fake->patches_[function]->OriginalAs<F>();
    }

    static DWORD WINAPI Attributes(LPCSTR path)
    {
        g_fake->Note("attr", path, 0);
        if (g_fake->appearing.count(path) != 0 && g_fake->appearingTested_.insert(path).second)
            return INVALID_FILE_ATTRIBUTES;
        for (std::set<std::string>::const_iterator i = g_fake->hidden.begin();
             i != g_fake->hidden.end(); ++i) {
            if (lstrcmpiA(path, i->c_str()) == 0)
                return INVALID_FILE_ATTRIBUTES;
        }
        DWORD attributes = Original<DWORD(WINAPI*)(LPCSTR)>("GetFileAttributesA")(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && g_fake->fileLinks.count(path) != 0)
            attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        return attributes;
    }

    static void FillEntry(WIN32_FIND_DATAA* found, const std::string& name)
    {
        memset(found, 0, sizeof *found);
        found->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        size_t bar = name.find('|');
        strcpy(found->cFileName, name.substr(0, bar).c_str());
        if (bar != std::string::npos)
            strcpy(found->cAlternateFileName, name.substr(bar + 1).c_str());
    }

    static void MarkFoundLink(const std::string& folder, WIN32_FIND_DATAA* found)
    {
        if (g_fake->dropShortNames)
            found->cAlternateFileName[0] = '\0';
        if (g_fake->fileLinks.count(folder + "\\" + found->cFileName) != 0) {
            found->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            found->dwReserved0 = IO_REPARSE_TAG_SYMLINK;
        }
    }

    static HANDLE WINAPI FindFirst(LPCSTR pattern, LPWIN32_FIND_DATAA found)
    {
        g_fake->Note("find", pattern, 0);
        typedef HANDLE(WINAPI * Call)(LPCSTR, LPWIN32_FIND_DATAA);
        HANDLE search = Original<Call>("FindFirstFileA")(pattern, found);
        if (search == INVALID_HANDLE_VALUE)
            return search;
        std::string folder = pattern;
        folder = folder.substr(0, folder.rfind('\\'));
        FileCallFake::Search entry = {folder, 1};
        g_fake->searches_[search] = entry;
        if (!g_fake->script.empty())
            FillEntry(found, g_fake->script[0]);
        else
            MarkFoundLink(folder, found);
        return search;
    }

    static BOOL WINAPI FindNext(HANDLE search, LPWIN32_FIND_DATAA found)
    {
        std::map<HANDLE, FileCallFake::Search>::iterator known = g_fake->searches_.find(search);
        typedef BOOL(WINAPI * Call)(HANDLE, LPWIN32_FIND_DATAA);
        if (known == g_fake->searches_.end())
            return Original<Call>("FindNextFileA")(search, found);
        size_t call = known->second.next++;
        const std::vector<std::string>& script = g_fake->script;
        if (!script.empty()) {
            if (call >= script.size()) {
                SetLastError(ERROR_NO_MORE_FILES);
                return FALSE;
            }
            FillEntry(found, script[call]);
            return TRUE;
        }
        // Real entries: "." then ".." then the rest.
        if (g_fake->injectDots && (call == 2 || call == 3)) {
            FillEntry(found, call == 2 ? "." : "..");
            return TRUE;
        }
        BOOL more = Original<Call>("FindNextFileA")(search, found);
        if (more != FALSE)
            MarkFoundLink(known->second.folder, found);
        return more;
    }

    static BOOL WINAPI SetAttributes(LPCSTR path, DWORD attributes)
    {
        g_fake->Note("setattr", path, 0);
        return Original<BOOL(WINAPI*)(LPCSTR, DWORD)>("SetFileAttributesA")(path, attributes);
    }

    static BOOL WINAPI Delete(LPCSTR path)
    {
        g_fake->Note("delete", path, 0);
        if (IsListed(g_fake->inUse, path)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        return Original<BOOL(WINAPI*)(LPCSTR)>("DeleteFileA")(path);
    }

    static BOOL WINAPI MakeFolder(LPCSTR path, LPSECURITY_ATTRIBUTES security)
    {
        g_fake->Note("mkdir", path, 0);
        typedef BOOL(WINAPI * Call)(LPCSTR, LPSECURITY_ATTRIBUTES);
        Call original = Original<Call>("CreateDirectoryA");
        if (g_fake->appearing.count(path) != 0)
            original(path, security);
        if (g_fake->refuse.count(path) != 0) {
            if (g_fake->makeAnyway.count(path) != 0)
                original(path, security);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return original(path, security);
    }

    static BOOL WINAPI Copy(LPCSTR source, LPCSTR destination, BOOL failIfExists)
    {
        g_fake->Note(failIfExists ? "copy-keep" : "copy-replace", source, destination);
        for (std::map<std::string, size_t>::const_iterator cut = g_fake->cutCopies.begin();
             cut != g_fake->cutCopies.end(); ++cut) {
            if (lstrcmpiA(source, cut->first.c_str()) == 0)
                return CopyCut(source, destination, failIfExists, cut->second);
        }
        typedef BOOL(WINAPI * Call)(LPCSTR, LPCSTR, BOOL);
        return Original<Call>("CopyFileA")(source, destination, failIfExists);
    }

    // The start of source, count bytes at most, written as the copy would.
    static BOOL CopyCut(LPCSTR source, LPCSTR destination, BOOL failIfExists, size_t count)
    {
        HANDLE in = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
        if (in == INVALID_HANDLE_VALUE)
            return FALSE;
        HANDLE out = CreateFileA(destination, GENERIC_WRITE, 0, 0,
                                 failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, 0);
        if (out == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            CloseHandle(in);
            SetLastError(error);
            return FALSE;
        }
        std::vector<char> bytes(count + 1);
        DWORD read = 0;
        DWORD written = 0;
        if (count != 0 && ReadFile(in, &bytes[0], static_cast<DWORD>(count), &read, 0) != FALSE)
            WriteFile(out, &bytes[0], read, &written, 0);
        CloseHandle(out);
        CloseHandle(in);
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }

    static BOOL RefuseInUse(LPCSTR source, LPCSTR destination)
    {
        if (!IsListed(g_fake->inUse, source) && !IsListed(g_fake->inUse, destination))
            return FALSE;
        SetLastError(ERROR_SHARING_VIOLATION);
        return TRUE;
    }

    static BOOL WINAPI Move(LPCSTR source, LPCSTR destination)
    {
        g_fake->Note("move", source, destination);
        if (RefuseInUse(source, destination))
            return FALSE;
        for (std::set<std::pair<std::string, std::string> >::const_iterator move =
                 g_fake->failingMoves.begin();
             move != g_fake->failingMoves.end(); ++move) {
            if (lstrcmpiA(source, move->first.c_str()) == 0 &&
                lstrcmpiA(destination, move->second.c_str()) == 0) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
        }
        return Original<BOOL(WINAPI*)(LPCSTR, LPCSTR)>("MoveFileA")(source, destination);
    }

    static BOOL WINAPI MoveEx(LPCSTR source, LPCSTR destination, DWORD flags)
    {
        g_fake->Note(flags == MOVEFILE_REPLACE_EXISTING ? "move-replace" : "move-ex", source,
                     destination);
        // 98/Me's stub refuses every call alike.
        if (!AnswersAsWindows98() && RefuseInUse(source, destination))
            return FALSE;
        return g_systemMoveFileEx(source, destination, flags);
    }
};

namespace {

struct Hook {
    const char* function;
    void* replacement;
};

const Hook HOOKS[] = {
    {"GetFileAttributesA", reinterpret_cast<void*>(FileCallHooks::Attributes)},
    {"FindFirstFileA", reinterpret_cast<void*>(FileCallHooks::FindFirst)},
    {"FindNextFileA", reinterpret_cast<void*>(FileCallHooks::FindNext)},
    {"SetFileAttributesA", reinterpret_cast<void*>(FileCallHooks::SetAttributes)},
    {"DeleteFileA", reinterpret_cast<void*>(FileCallHooks::Delete)},
    {"CreateDirectoryA", reinterpret_cast<void*>(FileCallHooks::MakeFolder)},
    {"CopyFileA", reinterpret_cast<void*>(FileCallHooks::Copy)},
    {"MoveFileA", reinterpret_cast<void*>(FileCallHooks::Move)},
};

// Before the scope's lookup fake answers for it.
void* FindSystemMoveFileEx()
{
    g_systemMoveFileEx = reinterpret_cast<BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD)>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "MoveFileExA"));
    return reinterpret_cast<void*>(FileCallHooks::MoveEx);
}

} // namespace

FileCallFake::FileCallFake(HMODULE module)
    : longestPath(0), injectDots(false), dropShortNames(false),
      moveFileEx_(module, "kernel32.dll", "MoveFileExA", FindSystemMoveFileEx())
{
    g_fake = this;
    for (size_t i = 0; i < sizeof HOOKS / sizeof HOOKS[0]; ++i)
        patches_[HOOKS[i].function] =
            new ImportPatch(module, "kernel32.dll", HOOKS[i].function, HOOKS[i].replacement);
}

FileCallFake::~FileCallFake()
{
    for (size_t i = sizeof HOOKS / sizeof HOOKS[0]; i > 0; --i)
        delete patches_[HOOKS[i - 1].function];
    g_fake = 0;
}

bool FileCallFake::Patched(const std::string& functions) const
{
    size_t start = 0;
    while (start < functions.size()) {
        size_t end = functions.find(' ', start);
        if (end == std::string::npos)
            end = functions.size();
        std::string function = functions.substr(start, end - start);
        std::map<std::string, ImportPatch*>::const_iterator patch = patches_.find(function);
        if (function == "MoveFileExA") {
            if (!moveFileEx_.Active())
                return false;
        } else if (end > start && (patch == patches_.end() || !patch->second->Active())) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

void FileCallFake::Note(const char* what, const char* path, const char* second)
{
    Call call = {what, path != 0 ? path : "", second != 0 ? second : ""};
    calls.push_back(call);
    longestPath = std::max(longestPath, call.path.size());
    longestPath = std::max(longestPath, call.second.size());
}

std::vector<std::string> FileCallFake::PathsOf(const std::string& what) const
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].what == what)
            paths.push_back(calls[i].path);
    }
    return paths;
}
