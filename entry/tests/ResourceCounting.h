// Counting patches on a module's imports: searches, local-heap blocks, COM
// initialisations, shell-link objects and process handles, each opened and
// closed through the module, with faults that a test can switch on.
#ifndef ARRAYMON_ENTRY_TESTS_RESOURCECOUNTING_H
#define ARRAYMON_ENTRY_TESTS_RESOURCECOUNTING_H

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/ImportPatch.h"

// Faults injected by the patches. A count n fails every n-th call (1: every
// call); 0 never.
struct ResourceFaults {
    int failFindFirstEvery;
    int failFindNextEvery;
    int failLocalAllocEvery;
    bool failCoInitialize;
    bool failCoCreateInstance;
    bool failQueryPersistFile; // the link object has no IPersistFile
    bool failSetPath;
    bool failSave;
    bool failSendMessage;      // the tool's window does not answer
    // Folders the shell reports instead of its own, by CSIDL; "" for none.
    std::string redirectedFolder[64];
    ResourceFaults()
        : failFindFirstEvery(0), failFindNextEvery(0), failLocalAllocEvery(0),
          failCoInitialize(false), failCoCreateInstance(false), failQueryPersistFile(false),
          failSetPath(false), failSave(false), failSendMessage(false)
    {
    }
};

struct ResourceTally {
    long searchesOpened;
    long searchesOpen;        // opened and not closed
    long unknownSearchUses;   // next/close on a handle that is no open search
    long blocksAllocated;
    long blocksHeld;
    long unknownFrees;
    long comInitialised;      // successful CoInitialize calls
    long comUninitialised;
    long comUnbalanced;       // CoUninitialize without a successful initialisation
    long comDepth;
    long objectsCreated;
    long objectsAlive;        // shell-link objects not yet released
    long objectsAliveAtUninitialise;
    long realObjectsLeaked;   // the real object kept references after ours went
    long processesOpened;
    long processesOpen;
    long unknownHandleCloses;
};

// Describes what is still open, "" when everything is balanced.
std::string DescribeImbalance(const ResourceTally& tally);

// Installs the counting patches on module (0: this program) for the length
// of the scope. Only one scope is active at a time.
class ResourceCounting {
public:
    explicit ResourceCounting(HMODULE module, const ResourceFaults& faults = ResourceFaults());
    ~ResourceCounting();
    // True when every counted import was patched but those named in
    // exempt (which the module need not import); missing lists the others.
    bool Complete(std::string* missing, const std::string& exempt = "") const;
    const ResourceTally& Tally() const;
    ResourceFaults& Faults();

private:
    ResourceCounting(const ResourceCounting&);
    ResourceCounting& operator=(const ResourceCounting&);
    std::vector<ImportPatch*> patches_;
    std::vector<std::string> names_;
};

#endif
