// Test helper for the folder, copy and shortcut routines, linked into the
// test program with the toolkit: the kit's file-call fake on the test
// program's own imports, with the searches counted. Test-side helpers
// called inside the scope are seen as well; tests read the log after the
// call under test.
#ifndef ARRAYMON_FSTOOL_TESTS_FSFAKES_H
#define ARRAYMON_FSTOOL_TESTS_FSFAKES_H

#include <windows.h>

#include <string>
#include <vector>

#include "testkit/FileCallFake.h"
#include "testkit/FolderFakes.h"
#include "testkit/ImportCounter.h"

// The calls, the refusals of chosen folder creations and the folders
// reported missing are FileCallFake's; the searches are counted above it.
class FileCallLog : public FileCallFake {
public:
    FileCallLog();
    // Every logged import is patched; ChainActive: those a folder chain
    // uses (a program without the copy engine imports no CopyFileA).
    bool Active() const;
    bool ChainActive() const;

    // The searches opened and closed so far.
    const ImportTally& Searches() const { return searches_.Tally(); }
    // "source > destination" of every CopyFileA, in order.
    std::vector<std::string> Copies() const;
    // "source > destination" of every MoveFileA and MoveFileExA, in order.
    std::vector<std::string> Moves() const;

private:
    ImportCounter searches_;
};

// The tree below folder as "name=content" and "name/" entries, sorted,
// joined with "|"; "-" when the folder does not exist.
std::string Tree(const std::string& folder);

// Joins lines for failure messages.
std::string JoinLines(const std::vector<std::string>& lines);

#endif
