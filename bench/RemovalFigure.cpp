// Figure 2: RemoveFolderTree over a copy of the tree, against cmd's rmdir
// and against a bare loop that lists each folder, reads each entry's
// attributes and deletes it; then the calls the routine makes beyond that
// floor, counted through the import table and timed bare.
#include "bench/BenchShared.h"

#include <stdio.h>

#include "fstool/FsTool.h"

namespace {

void RemoveOurs(void*) { RemoveFolderTree(COPY); }
void RemoveFloor(void*) { FloorRemoveTree(COPY); }
void RunLine(void* line) { RunCommand(*static_cast<const std::string*>(line)); }

// Before each removal: a complete copy, made untimed.
CopyPaths g_paths;
bool CopyUntimed()
{
    FloorCopyListOnce(SOURCE, COPY);
    return CopyIsComplete(g_paths);
}

} // namespace

void RemovalFigure(int runs)
{
    Tree tree = PlanTree();
    g_paths = PlanCopyPaths(tree);
    FloorRemoveTree(COPY);
    if (!MakeSourceTree(tree)) {
        printf("2. cannot lay out the source tree\n");
        return;
    }
    std::vector<double> ours, rmdir, floorTimes;
    std::string rmdirLine = std::string("cmd /c rmdir /s /q ") + COPY;
    TimedRound rounds[] = {
        {&ours, RemoveOurs, 0},
        {&rmdir, RunLine, &rmdirLine},
        {&floorTimes, RemoveFloor, 0},
    };
    bool ok = RunRounds(rounds, sizeof rounds / sizeof rounds[0], runs, CopyUntimed, CopyIsGone);
    if (!ok)
        printf("WARNING: a copy was incomplete or a removal left files\n");
    PrintHeading("2. tree removal (median of runs)", "RemoveFolderTree", ours);
    PrintYardstick("cmd /c rmdir /s /q", rmdir, ours, 1.00);
    PrintYardstick("floor: list, attributes, delete", floorTimes, ours, 1.15);

    // Where the time goes beyond the floor: the calls the routine made that
    // the floor did not, counted on this program's imports (the toolkit is
    // linked in), made again bare on a copy in place.
    FloorCopyListOnce(SOURCE, COPY);
    CallRecord counted = RecordCalls(0, RemoveOurs, 0);
    FloorCopyListOnce(SOURCE, COPY);
    CallRecord bare = RecordCalls(0, RemoveFloor, 0);
    FloorCopyListOnce(SOURCE, COPY);
    std::vector<std::string> reads = CallsBeyond(counted.attributeReads, bare.attributeReads);
    std::vector<std::string> writes = CallsBeyond(counted.attributeWrites, bare.attributeWrites);
    std::vector<std::string> searches = CallsBeyond(counted.searches, bare.searches);
    printf("  where the time goes beyond the floor:\n");
    PrintPart("%u GetFileAttributesA more", static_cast<unsigned>(reads.size()),
              TimeAttributeReads(reads, runs));
    if (!writes.empty())
        PrintPart("%u SetFileAttributesA", static_cast<unsigned>(writes.size()),
                  TimeAttributeWrites(writes, runs));
    if (!searches.empty())
        PrintPart("%u folder listings more", static_cast<unsigned>(searches.size()),
                  TimeSearches(searches, runs));
    PrintPart("%u work blocks", static_cast<unsigned>(counted.blocks - bare.blocks),
              TimeBlocks(counted.blocks - bare.blocks, runs));
    FloorRemoveTree(COPY);

    printf("  (starting cmd /c rem alone takes %.1f ms)\n\n", TimeProcessStart(runs));
}
