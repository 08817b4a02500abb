// arraymon_bench.exe [RUNS [FIGURES]]: times, under the same conditions and
// in one run, each figure against its floor, a bare loop that makes the
// system calls the behaviour needs and nothing else, and against its peers,
// and prints the medians and ratios (bench/README.md lists the figures).
// FIGURES picks some of them by number ("3", "14"); all by default.
#include "bench/BenchShared.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1)
        runs = 1;
    const char* figures = argc > 2 ? argv[2] : "1234";
    printf("ArraymonSetup benchmarks, %d runs each, medians\n\n", runs);
    // The removal works on the copy's source tree, which the copy lays out.
    if (strchr(figures, '1') != 0 || strchr(figures, '2') != 0)
        CopyFigure(runs);
    if (strchr(figures, '2') != 0)
        RemovalFigure(runs);
    FloorRemoveTree(SOURCE);
    if (strchr(figures, '3') != 0)
        RoundTripFigure(runs);
    if (strchr(figures, '4') != 0)
        CloseFigure(runs);
    RemoveDirectoryA(ROOT);
    return 0;
}
