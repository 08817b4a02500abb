// arraymon_bench.exe [RUNS]: times, under the same conditions and in one
// run, each figure against its floor, a bare loop that makes the system
// calls the behaviour needs and nothing else, and against its peers, and
// prints the medians and ratios (bench/README.md lists the figures).
#include "bench/BenchShared.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1)
        runs = 1;
    printf("ArraymonSetup benchmarks, %d runs each, medians\n\n", runs);
    CopyFigure(runs);
    RemovalFigure(runs);
    FloorRemoveTree(SOURCE);
    RoundTripFigure(runs);
    CloseFigure(runs);
    RemoveDirectoryA(ROOT);
    return 0;
}
