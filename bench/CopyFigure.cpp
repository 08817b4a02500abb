// Figure 1: CopyFileSet mode 6 over the tree, against xcopy and against a
// bare loop that lists each folder once, creates it and copies its files
// (also shown: the same loop listing each folder twice, as the copy
// engine's two passes do); then the calls the routine makes beyond that
// floor, counted through the import table and timed bare.
#include "bench/BenchShared.h"

#include <stdio.h>

#include "fstool/FsTool.h"

namespace {

void FloorCopyListTwice(const char* origin, const char* destination);

void CopyFileEntryTwice(const char* origin, const WIN32_FIND_DATAA& found,
                        const void* destination)
{
    if (!IsFolderEntry(found))
        CopyEntryBare(origin, found, static_cast<const char*>(destination), FloorCopyListTwice);
}

void CopyFolderEntryTwice(const char* origin, const WIN32_FIND_DATAA& found,
                          const void* destination)
{
    if (IsFolderEntry(found))
        CopyEntryBare(origin, found, static_cast<const char*>(destination), FloorCopyListTwice);
}

// The floor with the copy engine's two passes: one listing for the
// folder's files, another for its subfolders.
void FloorCopyListTwice(const char* origin, const char* destination)
{
    CreateDirectoryA(destination, 0);
    ListFolder(origin, CopyFileEntryTwice, destination);
    ListFolder(origin, CopyFolderEntryTwice, destination);
}

void CopyOurs(void*) { CopyFileSet(0, COPY, SOURCE, 0, COPY_FOLDER_TREE); }
void CopyFloorOnce(void*) { FloorCopyListOnce(SOURCE, COPY); }
void CopyFloorTwice(void*) { FloorCopyListTwice(SOURCE, COPY); }
void RunLine(void* line) { RunCommand(*static_cast<const std::string*>(line)); }

bool Nothing() { return true; }

// After each copy: it is complete, and it goes again untimed.
CopyPaths g_paths;
bool RemoveCompleteCopy()
{
    bool complete = CopyIsComplete(g_paths);
    FloorRemoveTree(COPY);
    return complete && CopyIsGone();
}

} // namespace

void CopyFigure(int runs)
{
    Tree tree = PlanTree();
    g_paths = PlanCopyPaths(tree);
    FloorRemoveTree(COPY);
    FloorRemoveTree(SOURCE);
    if (!MakeSourceTree(tree)) {
        printf("1. cannot lay out the source tree\n");
        return;
    }
    printf("tree: %u files in %u folders below %s\n\n", static_cast<unsigned>(tree.files.size()),
           static_cast<unsigned>(tree.folders.size()), SOURCE);

    std::vector<double> ours, xcopy, once, twice;
    std::string xcopyLine = std::string("xcopy /e /i /q ") + SOURCE + " " + COPY;
    TimedRound rounds[] = {
        {&ours, CopyOurs, 0},
        {&xcopy, RunLine, &xcopyLine},
        {&once, CopyFloorOnce, 0},
        {&twice, CopyFloorTwice, 0},
    };
    bool ok = RunRounds(rounds, sizeof rounds / sizeof rounds[0], runs, Nothing,
                        RemoveCompleteCopy);
    if (!ok)
        printf("WARNING: a copy was incomplete or its removal left files\n");
    PrintHeading("1. tree copy (median of runs)", "CopyFileSet mode 6", ours);
    PrintYardstick("xcopy /e /i /q", xcopy, ours, 1.00);
    PrintYardstick("floor: list once, create, copy", once, ours, 1.15);
    PrintYardstick("floor, listing each folder twice", twice, ours, 0);

    // Where the time goes beyond the floor: the calls the routine made that
    // the floor did not, counted on this program's imports (the toolkit is
    // linked in), made again bare on a copy in place.
    CallRecord counted = RecordCalls(0, CopyOurs, 0);
    FloorRemoveTree(COPY);
    CallRecord bare = RecordCalls(0, CopyFloorOnce, 0);
    std::vector<std::string> reads = CallsBeyond(counted.attributeReads, bare.attributeReads);
    std::vector<std::string> searches = CallsBeyond(counted.searches, bare.searches);
    printf("  where the time goes beyond the floor:\n");
    PrintPart("%u GetFileAttributesA (the folder chains)", static_cast<unsigned>(reads.size()),
              TimeAttributeReads(reads, runs));
    PrintPart("%u folder listings more", static_cast<unsigned>(searches.size()),
              TimeSearches(searches, runs));
    if (counted.blocks > bare.blocks)
        PrintPart("%u work blocks", static_cast<unsigned>(counted.blocks - bare.blocks),
                  TimeBlocks(counted.blocks - bare.blocks, runs));
    FloorRemoveTree(COPY);

    printf("  (starting cmd /c rem alone takes %.1f ms)\n\n", TimeProcessStart(runs));
}
