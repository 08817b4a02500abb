// Test helpers that answer for the system's folders in a module's imports
// (0: this program) for the length of a scope: a scripted shell folder
// lookup and a scripted Windows folder. One of each at a time.
#ifndef ARRAYMON_TESTKIT_FOLDERFAKES_H
#define ARRAYMON_TESTKIT_FOLDERFAKES_H

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testkit/ImportPatch.h"
#include "testkit/ProcAddressFake.h"

// SHGetSpecialFolderPathA: ids in failing fail; ids in answers get their
// text; any other id fails, or goes to the real shell when passThrough is
// set. From call number failFromCall on (1-based, 0: never) every call
// fails. The module's run-time lookup of SHGetSpecialFolderPathW gets the
// same answers in UTF-16, or, for ids in wideAnswers, those (a folder whose
// ANSI answer is a look-alike); wideCalls counts its calls.
class ShellFake {
public:
    explicit ShellFake(HMODULE module = 0);
    ~ShellFake();
    bool Active() const { return patch_.Active(); }

    struct Call {
        HWND owner;
        int id;
        BOOL create;
    };
    std::map<int, std::string> answers;
    std::set<int> failing;
    bool passThrough;
    int failFromCall;
    std::vector<Call> calls;
    std::map<int, std::wstring> wideAnswers;
    int wideCalls;

private:
    ShellFake(const ShellFake&);
    ShellFake& operator=(const ShellFake&);
    static BOOL WINAPI Replacement(HWND owner, LPSTR out, int id, BOOL create);
    static BOOL WINAPI WideReplacement(HWND owner, LPWSTR out, int id, BOOL create);
    ImportPatch patch_;
    ProcAddressFake wideLookup_;
};

// GetWindowsDirectoryA: answers folder, or, with unreadable set, fails
// (returns 0, writes nothing).
class WindowsFolderFake {
public:
    explicit WindowsFolderFake(const std::string& folder, HMODULE module = 0);
    ~WindowsFolderFake();
    bool Active() const { return patch_.Active(); }

    std::string folder;
    bool unreadable;
    int calls;

private:
    WindowsFolderFake(const WindowsFolderFake&);
    WindowsFolderFake& operator=(const WindowsFolderFake&);
    static UINT WINAPI Replacement(LPSTR out, UINT capacity);
    ImportPatch patch_;
};

#endif
