// Test helpers for the folder and copy routines, linked into the test
// program with the toolkit: a scripted shell folder lookup, a scripted
// Windows folder, and a log of the file-system calls the toolkit makes,
// with refusals of chosen folder creations. Each patches the test
// program's own imports for its scope, so test-side helpers called inside
// the scope are seen as well; tests read the logs after the call under test.
#ifndef ARRAYMON_FSTOOL_TESTS_FSFAKES_H
#define ARRAYMON_FSTOOL_TESTS_FSFAKES_H

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testkit/ImportPatch.h"

// SHGetSpecialFolderPathA: ids in answers get their text; any other id
// fails, or goes to the real shell when passThrough is set. From call
// number failFromCall on (1-based, 0: never) every call fails.
class ShellFake {
public:
    ShellFake();
    ~ShellFake();
    bool Active() const { return patch_.Active(); }

    struct Call {
        HWND owner;
        int id;
        BOOL create;
    };
    std::map<int, std::string> answers;
    bool passThrough;
    int failFromCall;
    std::vector<Call> calls;

private:
    static BOOL WINAPI Replacement(HWND owner, LPSTR out, int id, BOOL create);
    ImportPatch patch_;
};

// GetWindowsDirectoryA: answers folder, or, with unreadable set, fails
// (returns 0, writes nothing).
class WindowsFolderFake {
public:
    explicit WindowsFolderFake(const std::string& folder);
    ~WindowsFolderFake();
    bool Active() const { return patch_.Active(); }

    std::string folder;
    bool unreadable;
    int calls;

private:
    static UINT WINAPI Replacement(LPSTR out, UINT capacity);
    ImportPatch patch_;
};

// Logs GetFileAttributesA ("attr"), CreateDirectoryA ("mkdir"),
// SetFileAttributesA ("setattr"), CopyFileA ("copy", source and
// destination), FindFirstFileA ("find") and FindClose, calling through to
// the system. CreateDirectoryA fails for the folders in refuse (the folder
// is made all the same when it is also in makeAnyway).
class FileCallLog {
public:
    FileCallLog();
    ~FileCallLog();
    // Every logged import is patched; ChainActive: those a folder chain
    // uses (a program without the copy engine imports no CopyFileA).
    bool Active() const;
    bool ChainActive() const;

    struct Call {
        std::string what;
        std::string path;
        std::string second; // copy: the destination
    };
    std::vector<Call> calls;
    std::set<std::string> refuse;
    std::set<std::string> makeAnyway;

    // Searches opened (valid handles), FindClose calls on them, FindClose
    // calls on handles this log never saw opened, and the most searches
    // open at once.
    int searchesOpened;
    int searchesClosed;
    int strayCloses;
    int deepestNesting;
    std::set<HANDLE> openSearches;
    // The longest path handed to any logged call, in bytes.
    size_t longestPath;

    // The paths of the calls named what, in order.
    std::vector<std::string> PathsOf(const std::string& what) const;
    // "source > destination" of every CopyFileA, in order.
    std::vector<std::string> Copies() const;

private:
    void Note(const char* what, const char* path, const char* second);
    static DWORD WINAPI Attributes(LPCSTR path);
    static BOOL WINAPI MakeFolder(LPCSTR path, LPSECURITY_ATTRIBUTES security);
    static BOOL WINAPI SetAttributes(LPCSTR path, DWORD attributes);
    static BOOL WINAPI Copy(LPCSTR source, LPCSTR destination, BOOL failIfExists);
    static HANDLE WINAPI FindFirst(LPCSTR pattern, LPWIN32_FIND_DATAA found);
    static BOOL WINAPI Close(HANDLE search);

    ImportPatch attributes_;
    ImportPatch makeFolder_;
    ImportPatch setAttributes_;
    ImportPatch copy_;
    ImportPatch findFirst_;
    ImportPatch close_;
};

// Joins lines for failure messages.
std::string JoinLines(const std::vector<std::string>& lines);

#endif
