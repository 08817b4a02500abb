#include "testkit/FolderFakes.h"

#include <shlobj.h>
#include <string.h>
#include <wchar.h>

namespace {
ShellFake* g_shell;
WindowsFolderFake* g_windows;
} // namespace

ShellFake::ShellFake(HMODULE module)
    : passThrough(false), failFromCall(0), wideCalls(0),
      patch_(module, "shell32.dll", "SHGetSpecialFolderPathA",
             reinterpret_cast<void*>(Replacement)),
      wideLookup_(module, "SHGetSpecialFolderPathW", reinterpret_cast<void*>(WideReplacement))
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
    ++g_shell->wideCalls;
    if (g_shell->failing.count(id) != 0)
        return FALSE;
    std::map<int, std::wstring>::const_iterator wide = g_shell->wideAnswers.find(id);
    if (wide != g_shell->wideAnswers.end()) {
        wcscpy(out, wide->second.c_str());
        return TRUE;
    }
    std::map<int, std::string>::const_iterator answer = g_shell->answers.find(id);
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
    if (length + 1 > capacity)
        return length + 1;
    memcpy(out, g_windows->folder.c_str(), length + 1);
    return length;
}
