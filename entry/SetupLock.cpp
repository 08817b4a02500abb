// The machine-wide setup lock: a named mutex, held for one call.
#include <windows.h>

#include "entry/Arguments.h"
#include "entry/SetupLock.h"
#include "fstool/FsTool.h"

// Opens the lock's mutex, creating it when no setup holds it; 0 when the
// system gives none.
static HANDLE OpenSetupMutex()
{
    const char* name = HasWideFileNames() ? SETUP_LOCK_NAME : SETUP_LOCK_NAME_98;
    // Default security, not a NULL DACL: the creator's default DACL grants
    // its administrators and SYSTEM, who run setups (Program Files and all
    // users' folders need those rights), in any session. A NULL DACL would
    // let any logged-on user open the mutex with every right, take it and
    // hold it, so that every setup refuses after the bound, or rewrite its
    // DACL.
    HANDLE mutex = CreateMutexA(0, FALSE, name);
    if (mutex != 0)
        return mutex;
    // Another user's setup holds it and its DACL refuses us the full access
    // that CreateMutexA asks for: ask for just what the lock needs, waiting
    // (SYNCHRONIZE) and releasing (MUTEX_MODIFY_STATE). Any other failure
    // (the name taken by another kind of object, no memory) gives no lock.
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return 0;
    return OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
}

bool TakeSetupLock(SetupLock* lock)
{
    lock->mutex = OpenSetupMutex();
    if (lock->mutex == 0)
        return true;
    DWORD waited = WaitForSingleObject(lock->mutex, SETUP_LOCK_WAIT_MS);
    // WAIT_ABANDONED: the setup that held it ended in mid-call; it is ours.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        return true;
    CloseHandle(lock->mutex);
    lock->mutex = 0;
    // A failed wait gives no lock; only another setup's hold refuses.
    return waited != WAIT_TIMEOUT;
}

void ReleaseSetupLock(SetupLock* lock)
{
    if (lock->mutex == 0)
        return;
    // A release can fail only for a mutex we do not own, which cannot be
    // here; the handle is closed either way.
    ReleaseMutex(lock->mutex);
    CloseHandle(lock->mutex);
    lock->mutex = 0;
}

// Runs the call itself, between the report's opening and closing.
static LONG RunReportedOperation(SetupOperation operation, const LONG* selector,
                                 const char* displayName)
{
    if (!IsUsableRequest(selector, displayName)) {
        RecordStepFailure(STEP_CALL, "arguments refused (no selector, or no display name)", 0, 0,
                          0, static_cast<ResultCode>(-1), ERROR_SUCCESS);
        return -1;
    }
    SetupLock lock;
    DWORD asked = IsCallLogged() ? GetTickCount() : 0;
    if (!TakeSetupLock(&lock)) {
        RecordStepFailure(STEP_LOCK, "another setup held the lock for the whole wait", 0, 0, 0,
                          static_cast<ResultCode>(-1), ERROR_TIMEOUT);
        return -1;
    }
    if (lock.mutex != 0)
        LogStepNumber("setup lock taken after", 0, GetTickCount() - asked, "ms");
    else
        LogStepOutcome("the system gave no setup lock: going on without", 0, 0, 0);
    LONG result = operation(*selector, displayName);
    ReleaseSetupLock(&lock);
    return result;
}

LONG RunSetupOperation(const char* name, SetupOperation operation, const LONG* selector,
                       const char* displayName)
{
    OpenCallReport(name, selector, displayName);
    LONG result = RunReportedOperation(operation, selector, displayName);
    CloseCallReport(static_cast<ResultCode>(result));
    return result;
}
