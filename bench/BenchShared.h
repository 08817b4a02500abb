// The benchmark's shared part: timing and printing, the tree that figures 1
// and 2 work on, the floors' bare folder walks, and the record of the calls
// a piece of work makes through a module's imports, from which each figure
// finds the calls its routine makes beyond its floor.
#ifndef ARRAYMON_BENCH_BENCHSHARED_H
#define ARRAYMON_BENCH_BENCHSHARED_H

#include <windows.h>

#include <map>
#include <string>
#include <vector>

const char ROOT[] = "C:\\arraymon-bench";
const char SOURCE[] = "C:\\arraymon-bench\\tree";
const char COPY[] = "C:\\arraymon-bench\\copy";

// The figures, each in its own file.
void CopyFigure(int runs);
void RemovalFigure(int runs);
void RoundTripFigure(int runs);
void CloseFigure(int runs);

// Milliseconds of the performance counter.
double Now();
double Median(std::vector<double> samples);
// Times one call of work into samples.
void TimeInto(std::vector<double>* samples, void (*work)(void*), void* context);

void PrintHeading(const char* title, const char* oursName, const std::vector<double>& ours);
// One yardstick's line: its median time and the median of our per-run
// ratios to it (each run's pair measured moments apart, so that a load
// that comes and goes on the machine cancels) with their spread, the
// lowest and highest of the runs' ratios, against the target when there
// is one (target 0: shown only).
void PrintYardstick(const char* name, const std::vector<double>& times,
                    const std::vector<double>& ours, double target);
// The median of each run's difference between ours and a yardstick.
double MedianDifference(const std::vector<double>& ours, const std::vector<double>& times);
// One line of a breakdown: what was timed (format with one %u for count),
// and how long it took.
void PrintPart(const char* format, unsigned count, double time);

bool WriteSmallFile(const std::string& path, const std::string& text);
// Runs a command line with its output going nowhere; true on exit code 0.
bool RunCommand(const std::string& line);

// The tree of figures 1 and 2 below SOURCE: 500 folders of 10 small files.
struct Tree {
    std::vector<std::string> folders; // relative, outer first
    std::vector<std::string> files;   // relative
};
Tree PlanTree();
bool MakeSourceTree(const Tree& tree);
// The copy's full paths below COPY, the root included.
struct CopyPaths {
    std::vector<std::string> folders;
    std::vector<std::string> files;
};
CopyPaths PlanCopyPaths(const Tree& tree);
bool CopyIsComplete(const CopyPaths& paths);
bool CopyIsGone();

// The wide twin of a shell folder lookup, found at run time as the DLL
// finds it (98/Me need not have it): the lookup that tells whether the ANSI
// answer names the folder itself.
BOOL LookUpWideFolder(int id, WCHAR* out);

// The floors' own path building, as cheap as it can be: folder, one
// backslash and name into out (MAX_PATH bytes).
void JoinBare(char* out, const char* folder, const char* name);
bool IsDotEntry(const char* name);
bool IsFolderEntry(const WIN32_FIND_DATAA& found);
// Called for each entry of a listing but "." and "..", with the folder.
typedef void (*EntryVisitor)(const char* folder, const WIN32_FIND_DATAA& found,
                             const void* context);
// Lists folder once, handing each entry to visit (none: the listing alone).
void ListFolder(const char* folder, EntryVisitor visit, const void* context);
// Copies a file entry of origin into destination; a folder entry's tree is
// copied by descend.
void CopyEntryBare(const char* origin, const WIN32_FIND_DATAA& found, const char* destination,
                   void (*descend)(const char*, const char*));
// Floor of the tree copy: creates the destination folder and lists the
// origin folder once, copying each file and descending into each subfolder.
void FloorCopyListOnce(const char* origin, const char* destination);
// Floor of the tree removal: lists the folder, reads each entry's
// attributes, deletes or descends, then removes the folder.
void FloorRemoveTree(const char* folder);

// The calls that one piece of work made through a module's imports.
struct CallRecord {
    std::vector<std::string> searches;        // FindFirstFileA patterns
    long blocks;                              // LocalAlloc blocks
    std::vector<int> folderLookups;           // SHGetSpecialFolderPathA folder ids
    std::vector<int> wideLookups;             // SHGetSpecialFolderPathW folder ids (found at
                                              // run time, as the DLL finds it)
    std::vector<std::string> attributeReads;  // GetFileAttributesA paths
    std::vector<std::string> attributeWrites; // SetFileAttributesA paths
    std::vector<std::string> longPathReads;   // GetLongPathNameW paths (found at run time)
    std::vector<std::string> wideSearches;    // FindFirstFileW patterns (found at run time)
};
// Runs work once with module's imports (0: this program) counted, and its
// run-time lookups of SHGetSpecialFolderPathW, GetLongPathNameW and
// FindFirstFileW answered with counted ones.
CallRecord RecordCalls(HMODULE module, void (*work)(void*), void* context);
// Runs work once with every system call that module (0: this program)
// makes counted by name, through its imports and its run-time lookups
// alike, and nothing else patched: a fake's own calls would count as the
// module's.
std::map<std::string, long> CountSystemCalls(HMODULE module, void (*work)(void*), void* context);
// What ours made beyond floor: each of floor's calls takes away one like it.
std::vector<std::string> CallsBeyond(const std::vector<std::string>& ours,
                                     const std::vector<std::string>& floor);
std::vector<int> CallsBeyond(const std::vector<int>& ours, const std::vector<int>& floor);

// The median over runs of those calls made bare, once each.
double TimeSearches(const std::vector<std::string>& patterns, int runs);
double TimeBlocks(long count, int runs);
double TimeFolderLookups(const std::vector<int>& folders, int runs);
double TimeWideFolderLookups(const std::vector<int>& folders, int runs);
double TimeAttributeReads(const std::vector<std::string>& paths, int runs);
double TimeAttributeWrites(const std::vector<std::string>& paths, int runs);
// Prints one line for each kind of system call that ours made more often
// than floor, its surplus made again bare (with the recorded paths where the
// call takes one, else with arguments like the routines'), and one taken
// away for each kind that floor made more often; returns the lines' sum.
// A kind with no bare form here is printed as not timed.
double PrintCallsBeyond(const std::map<std::string, long>& ours, const CallRecord& oursRecord,
                        const std::map<std::string, long>& floor, const CallRecord& floorRecord,
                        int runs);
// The median over runs of starting cmd /c rem, which the peers pay on top
// of their work.
double TimeProcessStart(int runs);

// One timed piece of work of a figure.
struct TimedRound {
    std::vector<double>* times;
    void (*work)(void*);
    void* context;
};
// Times each round once a run, every other run in the opposite order, so
// that no yardstick always runs on a cache warmed by the same neighbour;
// before and after run around each (untimed). False when any of them was.
bool RunRounds(const TimedRound* rounds, int count, int runs, bool (*before)(),
               bool (*after)());

#endif
