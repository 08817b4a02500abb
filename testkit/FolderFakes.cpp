/*
 * Static functions stand in for the system's folder and short-name calls, and each reaches its
 * live fake through a file-level pointer, since these callbacks carry no object. The patches are
 * members, installed before the constructor body sets the pointer and removed after the destructor
 * body clears it, so the module must make no lookups while a fake is being built or torn down.
 * Tests fill the public fields in between, and the replacements read them afresh on each call.
 */
#include "testkit/FolderFakes.h"

#include <shlobj.h>
#include <string.h>
#include <wchar.h>

namespace {
ShellFake* g_shell;
WindowsFolderFake* g_windows;
ShortNameFake* g_shortNames;
} // namespace

ShellFake::ShellFake(HMODULE module)
    : passThrough(false), failFromCall(0), wideCalls(0),
      patch_(module, "shell32.dll", "SHGetSpecialFolderPathA",
             reinterpret_cast<void*>(Replacement)),
      wideLookup_(module, "shell32.dll", "SHGetSpecialFolderPathW",
                  reinterpret_cast<void*>(WideReplacement))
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
    // The call is recorded first, so the size is its 1-based number: with failFromCall 2 the first
    // call goes on and the second fails.
    if (g_shell->failFromCall != 0 &&
        static_cast<int>(g_shell->calls.size()) >= g_shell->failFromCall)
        return FALSE;
    if (g_shell->failing.count(id) != 0)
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

BOOL WINAPI ShellFake::WideReplacement(HWND owner, LPWSTR out, int id, BOOL create)
{
    // Wide calls are counted here but not added to calls, and failFromCall has no effect on them.
    ++g_shell->wideCalls;
    if (g_shell->failing.count(id) != 0)
        return FALSE;
    std::map<int, std::wstring>::const_iterator wide = g_shell->wideAnswers.find(id);
    if (wide != g_shell->wideAnswers.end()) {
        wcscpy(out, wide->second.c_str());
        return TRUE;
    }
    std::map<int, std::string>::const_iterator answer = g_shell->answers.find(id);
    // The -1 length converts the terminator too; a text that does not fit in MAX_PATH units yields
    // 0, so the lookup fails.
    if (answer != g_shell->answers.end())
        return MultiByteToWideChar(CP_ACP, 0, answer->second.c_str(), -1, out, MAX_PATH) != 0;
    if (g_shell->passThrough)
        return SHGetSpecialFolderPathW(owner, out, id, create);
    return FALSE;
}

WindowsFolderFake::WindowsFolderFake(const std::string& folder_, HMODULE module)
    : folder(folder_), unreadable(false), calls(0),
      patch_(module, "kernel32.dll", "GetWindowsDirectoryA", reinterpret_cast<void*>(Replacement))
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
    // For a folder of 10 characters, a capacity of 10 returns 11 and writes nothing, while 11
    // copies the text with its terminator and returns 10.
    if (length + 1 > capacity)
        return length + 1;
    memcpy(out, g_windows->folder.c_str(), length + 1);
    return length;
}

ShortNameFake::ShortNameFake(HMODULE module, Answer answer_, bool everyModule) : answer(answer_)
{
    void* replacement = reinterpret_cast<void*>(Replacement);
    // Exactly one of the two pointers is set, and Active() relies on that.
    if (everyModule)
        export_.reset(new ExportPatch("kernel32.dll", "GetShortPathNameW", replacement));
    else
        lookup_.reset(
            new ProcAddressFake(module, "kernel32.dll", "GetShortPathNameW", replacement));
    g_shortNames = this;
}

ShortNameFake::~ShortNameFake()
{
    g_shortNames = 0;
}

bool ShortNameFake::Active() const
{
    return export_ ? export_->Active() : lookup_->Active();
}

// The path's characters and terminator when they fit, else the size they need.
static DWORD AnswerPath(const std::wstring& path, LPWSTR out, DWORD capacity)
{
    DWORD length = static_cast<DWORD>(path.size());
    if (length + 1 > capacity)
        return length + 1;
    memcpy(out, path.c_str(), (length + 1) * sizeof(WCHAR));
    return length;
}

DWORD WINAPI ShortNameFake::Replacement(LPCWSTR path, LPWSTR out, DWORD capacity)
{
    g_shortNames->calls.push_back(path);
    switch (g_shortNames->answer) {
    case LONG_FORM:
        return AnswerPath(path, out, capacity);
    case SYSTEM_ANSWER:
        return GetShortPathNameW(path, out, capacity);
    case SCRIPTED: {
        std::map<std::wstring, std::wstring>::const_iterator found =
            g_shortNames->scripted.find(path);
        // An unscripted path leaves the switch and shares the failure exit with FAILURE, which
        // sets the last error and returns 0.
        if (found != g_shortNames->scripted.end())
            return AnswerPath(found->second, out, capacity);
        break;
    }
    case FAILURE:
        break;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}
