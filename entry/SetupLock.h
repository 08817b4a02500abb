// One setup at a time on the machine: the lock that every call of either
// export holds from its start to its return, so that two setups started at
// once (a double click twice, a deployment tool while a user runs the
// setup, an uninstall during an upgrade) never copy over each other, save
// the same shortcut at once, or remove what the other has just written.
#ifndef ARRAYMON_ENTRY_SETUPLOCK_H
#define ARRAYMON_ENTRY_SETUPLOCK_H

#include <windows.h>

// The lock's mutex name on the 2000/XP family and later: in the global
// namespace ("Global\"), so that the sessions of a terminal server and of
// fast user switching share one lock.
const char SETUP_LOCK_NAME[] = "Global\\ArraymonSetup.Lock";
// The name on 98/Me, which has one namespace and takes no backslash in it.
const char* const SETUP_LOCK_NAME_98 = SETUP_LOCK_NAME + 7;

// How long a call waits for another setup's call to return. The longest
// call the DLL makes itself is an uninstall that closes the tool twice,
// each close taking up to 10 s for a command and 10 s for the tool's
// processes: 40 s. Three times that leaves 80 s for the copies, shortcut
// saves and removals, even on a slow network share. Past the bound the
// other setup counts as stuck, and the call refuses rather than hang.
const DWORD SETUP_LOCK_WAIT_MS = 120000;

// The lock of one call: the mutex handle, 0 when the call goes on without.
struct SetupLock {
    HANDLE mutex;
};

// Takes the lock, waiting at most SETUP_LOCK_WAIT_MS. True when the call
// may go on: the lock is held (also when taken over from a setup that died
// holding it: a second run is what completes or cleans an interrupted
// setup), or the system gives no lock at all (the mutex cannot be created
// or opened, or the wait fails), and the call goes on without it as a lone
// setup does. False when another setup held it for the whole bound: the call
// then touches nothing and returns -1. Re-entrant on the owning thread.
bool TakeSetupLock(SetupLock* lock);

// Gives back a lock that TakeSetupLock took; nothing for a call without.
void ReleaseSetupLock(SetupLock* lock);

// One export's work, for arguments that IsUsableRequest accepts.
typedef LONG (*SetupOperation)(LONG selector, const char* displayName);

// Runs one call of the export named name: -1 at once for unusable
// arguments, which touch nothing, even while another setup runs; else
// operation under the setup lock, or -1 when another setup held it for the
// whole bound. The call's report and log are opened around it.
LONG RunSetupOperation(const char* name, SetupOperation operation, const LONG* selector,
                       const char* displayName);

#endif
