// Test helpers that answer for the system's folders in a module's imports
// (0: this program) for the length of a scope: a scripted shell folder
// lookup, a scripted Windows folder and a scripted short-name lookup. One
// of each at a time.
#ifndef ARRAYMON_TESTKIT_FOLDERFAKES_H
#define ARRAYMON_TESTKIT_FOLDERFAKES_H

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testkit/ImportPatch.h"
#include "testkit/ProcAddressFake.h"

#include <memory>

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
    // True when both lookups go through the fake: the ANSI import is
    // patched and the run-time lookup of shell32's wide one is answered.
    bool Active() const { return patch_.Active() && wideLookup_.Active(); }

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

// GetShortPathNameW, as a module finds it at run time: every call is noted
// in calls (the long path asked for) and answered by answer. With
// everyModule set the lookups of every module are answered, those made while
// a DLL loads too (kernel32's export is patched); else only module's (0:
// this program).
class ShortNameFake {
public:
    enum Answer {
        LONG_FORM,     // a volume without short names: the path as given
        FAILURE,       // the call fails (no such file)
        SYSTEM_ANSWER, // the system's own short name
        SCRIPTED       // scripted[path], or a failure for any other path
    };
    ShortNameFake(HMODULE module, Answer answer, bool everyModule = false);
    ~ShortNameFake();
    bool Active() const;

    Answer answer;
    std::map<std::wstring, std::wstring> scripted;
    std::vector<std::wstring> calls;

private:
    ShortNameFake(const ShortNameFake&);
    ShortNameFake& operator=(const ShortNameFake&);
    static DWORD WINAPI Replacement(LPCWSTR path, LPWSTR out, DWORD capacity);
    std::unique_ptr<ProcAddressFake> lookup_;
    std::unique_ptr<ExportPatch> export_;
};

#endif
