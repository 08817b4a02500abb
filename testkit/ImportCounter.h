// Test helper: counts what a module opens and gives back through its
// imports (searches, local blocks, COM initialisations, shell-link objects
// and their references, process handles) and records the timeouts of the
// tool's closing calls, with faults a test can switch on. The patches call
// through to whatever the slot held before, so fakes installed earlier stay
// in force below the counting.
#ifndef ARRAYMON_TESTKIT_IMPORTCOUNTER_H
#define ARRAYMON_TESTKIT_IMPORTCOUNTER_H

#include <windows.h>

#include <string>
#include <vector>

#include "testkit/ImportPatch.h"
#include "testkit/PassThroughLink.h"
#include "testkit/ProcAddressFake.h"

// The groups of imports a counter patches; one counter per group at a time.
enum CountedGroup {
    COUNT_SEARCHES = 1,  // FindFirstFileA, FindNextFileA, FindClose; and FindFirstFileW as
                         // the module finds it at run time, whose searches FindClose ends too
    COUNT_BLOCKS = 2,    // LocalAlloc, LocalFree
    COUNT_COM = 4,       // CoInitialize, CoUninitialize, CoCreateInstance
    COUNT_PROCESSES = 8, // OpenProcess, CloseHandle; and where the module imports them, the
                         // setup lock's CreateMutexA, OpenMutexA, WaitForSingleObject and
                         // ReleaseMutex
    COUNT_WAITS = 16,    // SendMessageTimeoutA, WaitForMultipleObjects
    COUNT_EVERYTHING = 31, // the groups above, which the tests balance
    COUNT_LOOKUPS = 32   // SHGetSpecialFolderPathA, GetFileAttributesA, SetFileAttributesA;
                         // and SHGetSpecialFolderPathW as the module finds it at run time
};

// A count n fails every n-th call (1: every call); 0 never.
struct ImportFaults {
    int failFindFirstEvery;
    int failFindNextEvery;
    int failLocalAllocEvery;
    long failLocalAllocAt;     // this LocalAlloc call (1-based) fails; 0 none
    bool failLocalAllocOnward; // ... and every one after it
    bool failCoInitialize;
    bool failCoCreateInstance;
    LinkFaults link;           // faults of the shell-link objects made
    bool failSendMessage;      // the tool's window does not answer
    ImportFaults()
        : failFindFirstEvery(0), failFindNextEvery(0), failLocalAllocEvery(0),
          failLocalAllocAt(0), failLocalAllocOnward(false), failCoInitialize(false),
          failCoCreateInstance(false), link(), failSendMessage(false)
    {
    }
};

struct ImportTally {
    long searchesOpened;
    long searchesClosed;
    long searchesOpen;        // opened and not closed
    long mostSearchesOpen;    // at one time
    long unknownSearchUses;   // next/close on a handle that is no open search
    long wideSearchesOpened;  // FindFirstFileW searches, apart from the ANSI ones above
    long wideSearchesOpen;
    long blockRequests;       // LocalAlloc calls
    long blocksRefused;       // of them made to fail
    long blocksAllocated;
    long blocksFreed;
    long blocksHeld;
    long unknownFrees;
    long blocksNotZeroFilled261; // requests other than LMEM_ZEROINIT for 261 bytes
    long comInitialised;      // successful CoInitialize calls
    long comUninitialised;
    long comUnbalanced;       // CoUninitialize without a successful initialisation
    long comDepth;
    long objectRequests;      // CoCreateInstance calls
    long objectsCreated;      // shell-link objects made
    long objectsAlive;        // ... not yet released
    long objectsReleased;
    long objectReferences;    // references held on live objects
    long objectsAliveAtUninitialise;
    long realObjectsLeaked;   // the real object kept references after ours went
    long processOpenCalls;
    long processOpensNotForWaiting; // access other than SYNCHRONIZE
    long processesOpened;
    long processesClosed;
    long processesOpen;
    long unknownHandleCloses;
    long mutexesOpened;       // mutex handles given by CreateMutexA or OpenMutexA
    long mutexesOpen;
    long mutexesTaken;        // waits on them that gave ownership (also abandoned)
    long mutexesHeld;         // ... not yet released
};

// The last object request.
struct ObjectRequest {
    CLSID classId;
    IID iid;
    DWORD context;
    IUnknown* outer;
};

// Describes what is still open, "" when everything is balanced.
std::string DescribeImbalance(const ImportTally& tally);

class ImportCounter {
public:
    // Patches module's imports (0: this program) of the groups for the
    // length of the scope.
    explicit ImportCounter(HMODULE module, int groups = COUNT_EVERYTHING,
                           const ImportFaults& faults = ImportFaults());
    ~ImportCounter();
    // True when every import of the groups was patched but those named in
    // exempt (which the module need not import); missing lists the others.
    bool Complete(std::string* missing, const std::string& exempt = "") const;
    bool Complete() const;
    const ImportTally& Tally() const;
    ImportFaults& Faults();

    // FindFirstFileA patterns, in order.
    const std::vector<std::string>& SearchPatterns() const;
    // The timeouts passed to SendMessageTimeoutA and WaitForMultipleObjects.
    const std::vector<UINT>& SendTimeouts() const;
    const std::vector<DWORD>& WaitTimeouts() const;
    // The shell-link objects' calls, in order, and the last request.
    const std::vector<std::string>& LinkCalls() const;
    const ObjectRequest& LastObjectRequest() const;
    // The folder ids that SHGetSpecialFolderPathA was asked for, and the
    // paths of GetFileAttributesA and SetFileAttributesA, in order.
    const std::vector<int>& FolderLookups() const;
    // The folder ids that the wide twin, SHGetSpecialFolderPathW, was asked
    // for, in order.
    const std::vector<int>& WideFolderLookups() const;
    const std::vector<std::string>& AttributeReads() const;
    const std::vector<std::string>& AttributeWrites() const;

private:
    ImportCounter(const ImportCounter&);
    ImportCounter& operator=(const ImportCounter&);
    int groups_;
    std::vector<ImportPatch*> patches_;
    ProcAddressFake* wideSearches_;
    ProcAddressFake* wideFolderLookups_;
    std::vector<std::string> missing_;
};

// The result and the tally of one call made with the groups of module's
// imports (0: this program) counted; complete: every import of the groups
// was patched, missing names the others.
template <typename Result>
struct CountedCall {
    Result result;
    ImportTally tally;
    bool complete;
    std::string missing;
};

template <typename Call>
auto CountCall(HMODULE module, int groups, Call call, const ImportFaults& faults = ImportFaults())
    -> CountedCall<decltype(call())>
{
    CountedCall<decltype(call())> counted;
    ImportCounter counter(module, groups, faults);
    counted.complete = counter.Complete(&counted.missing);
    counted.result = call();
    counted.tally = counter.Tally();
    return counted;
}

#endif
