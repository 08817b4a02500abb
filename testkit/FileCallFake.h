// Test helper: the one patch of a module's file calls (GetFileAttributesA,
// FindFirstFileA, FindNextFileA, SetFileAttributesA, DeleteFileA,
// CreateDirectoryA, CopyFileA, MoveFileA, and MoveFileExA, which the module
// finds at run time) for the length of a scope. Every call is logged and
// goes through to whatever the slot held before; the fields below change
// what some calls answer. One at a time.
#ifndef ARRAYMON_TESTKIT_FILECALLFAKE_H
#define ARRAYMON_TESTKIT_FILECALLFAKE_H

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testkit/ImportPatch.h"
#include "testkit/ProcAddressFake.h"

class FileCallFake {
public:
    // Patches module's imports (0: this program, which links the toolkit,
    // so that test-side helpers called in the scope are seen as well).
    explicit FileCallFake(HMODULE module);
    ~FileCallFake();
    // True when each import named, separated by spaces, was patched (a
    // module need not import them all; "MoveFileExA": its run-time lookup).
    bool Patched(const std::string& functions) const;

    // "attr", "find" (the pattern), "setattr", "delete", "mkdir",
    // "copy-keep" or "copy-replace", "move" (MoveFileA) or "move-replace"
    // (MoveFileExA with MOVEFILE_REPLACE_EXISTING; other flags are logged
    // as "move-ex") (source, and destination as second).
    struct Call {
        std::string what;
        std::string path;
        std::string second;
    };
    std::vector<Call> calls;
    // The longest path handed to any call, in bytes.
    size_t longestPath;
    // The paths of the calls named what, in order.
    std::vector<std::string> PathsOf(const std::string& what) const;

    // GetFileAttributesA reports these as missing (compared without regard
    // to case).
    std::set<std::string> hidden;
    // These are read, and found by a search, as links to files.
    std::set<std::string> fileLinks;
    // CreateDirectoryA fails for these (the folder is made all the same
    // when it is also in makeAnyway).
    std::set<std::string> refuse;
    std::set<std::string> makeAnyway;
    // Made by "another process" between the test and the create: the first
    // GetFileAttributesA reports each missing, and CreateDirectoryA makes the
    // folder before it asks the system, which then finds something there (a
    // file of that name stays a file).
    std::set<std::string> appearing;
    // When not empty, every search on a real folder returns these entries
    // (as folders) instead of its own: "long" or "long|short", the record's
    // cFileName and cAlternateFileName.
    std::vector<std::string> script;
    // The real entries, with "." and ".." once more right after the real "..".
    bool injectDots;
    // The real entries without their short names, as a volume without short
    // names (8.3 creation off) gives them.
    bool dropShortNames;
    // A full disk: a copy from one of these sources (compared without
    // regard to case) writes that many bytes of it to its destination, then
    // fails with ERROR_DISK_FULL, as the system's copy does when the disk
    // fills (the file it made stays).
    std::map<std::string, size_t> cutCopies;
    // Files in use by another program: a delete of one, and a move onto or
    // from one, fails with ERROR_SHARING_VIOLATION.
    std::set<std::string> inUse;
    // A rename (MoveFileA) of source to destination (compared without regard
    // to case) fails with ERROR_ACCESS_DENIED; nothing else of theirs does.
    std::set<std::pair<std::string, std::string> > failingMoves;

private:
    FileCallFake(const FileCallFake&);
    FileCallFake& operator=(const FileCallFake&);
    friend struct FileCallHooks;
    void Note(const char* what, const char* path, const char* second);
    std::map<std::string, ImportPatch*> patches_;
    ProcAddressFake moveFileEx_;
    std::set<std::string> appearingTested_;
    struct Search {
        std::string folder;
        size_t next; // calls of FindNextFileA so far, plus one
    };
    std::map<HANDLE, Search> searches_;
};

#endif
