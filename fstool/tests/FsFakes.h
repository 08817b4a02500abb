// Test helper for the folder, copy and shortcut routines, linked into the
// test program with the toolkit: a log of the file-system calls the toolkit
// makes, with refusals of chosen folder creations and folders reported
// missing. It patches the test program's own imports for its scope, so
// test-side helpers called inside the scope are seen as well; tests read
// the log after the call under test.
#ifndef ARRAYMON_FSTOOL_TESTS_FSFAKES_H
#define ARRAYMON_FSTOOL_TESTS_FSFAKES_H

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "testkit/FolderFakes.h"
#include "testkit/ImportCounter.h"
#include "testkit/ImportPatch.h"

// Logs GetFileAttributesA ("attr"), CreateDirectoryA ("mkdir"),
// SetFileAttributesA ("setattr"), CopyFileA ("copy-keep"/"copy-replace",
// source and destination) and FindFirstFileA ("find"), calling through to
// the system; the searches are counted. CreateDirectoryA fails for the
// folders in refuse (the folder is made all the same when it is also in
// makeAnyway); GetFileAttributesA reports the paths in hidden as missing.
// A path in appearing is made by "another process" between the test and
// the create: its first GetFileAttributesA reports it missing, and
// CreateDirectoryA makes the folder before it asks the system, which then
// finds something there (a file of that name stays a file).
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
    std::set<std::string> hidden; // compared without regard to case
    std::set<std::string> appearing;
    // The longest path handed to any logged call, in bytes.
    size_t longestPath;

    // The searches opened and closed so far.
    const ImportTally& Searches() const { return searches_.Tally(); }
    // The paths of the calls named what, in order.
    std::vector<std::string> PathsOf(const std::string& what) const;
    // "source > destination" of every CopyFileA, in order.
    std::vector<std::string> Copies() const;

private:
    FileCallLog(const FileCallLog&);
    FileCallLog& operator=(const FileCallLog&);
    void Note(const char* what, const char* path, const char* second);
    static void NoteSearch(const char* pattern);
    static DWORD WINAPI Attributes(LPCSTR path);
    static BOOL WINAPI MakeFolder(LPCSTR path, LPSECURITY_ATTRIBUTES security);
    static BOOL WINAPI SetAttributes(LPCSTR path, DWORD attributes);
    static BOOL WINAPI Copy(LPCSTR source, LPCSTR destination, BOOL failIfExists);

    std::set<std::string> appearingTested_;
    ImportPatch attributes_;
    ImportPatch makeFolder_;
    ImportPatch setAttributes_;
    ImportPatch copy_;
    ImportCounter searches_;
};

// Joins lines for failure messages.
std::string JoinLines(const std::vector<std::string>& lines);

// The network share that the test prefix maps (scripts/wine-prefix.sh).
const char TEST_SHARE[] = "\\\\testhost\\share";

// Makes folder the current folder for the length of a scope.
class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::string& folder);
    ~CurrentFolderScope();
    bool Active() const { return active_; }

private:
    CurrentFolderScope(const CurrentFolderScope&);
    CurrentFolderScope& operator=(const CurrentFolderScope&);
    char previous_[MAX_PATH];
    bool active_;
};

#endif
