// The machine-wide setup lock: a named mutex, held for one call.
#include <windows.h>

#include "entry/Arguments.h"
#include "entry/SetupLock.h"
#include "fstool/FsTool.h"

// What a setup needs of the lock: to wait for it (SYNCHRONIZE), give it back
// (MUTEX_MODIFY_STATE) and read who made it (READ_CONTROL).
static const DWORD LOCK_RIGHTS = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;

// A SID of the NT authority with up to two parts, in the system's layout.
struct AuthoritySid {
    BYTE revision;
    BYTE partCount;
    SID_IDENTIFIER_AUTHORITY authority;
    DWORD parts[2];
};

static const AuthoritySid SYSTEM_SID = {
    SID_REVISION, 1, {SECURITY_NT_AUTHORITY}, {SECURITY_LOCAL_SYSTEM_RID, 0}};
static const AuthoritySid ADMINISTRATORS_SID = {
    SID_REVISION, 2, {SECURITY_NT_AUTHORITY}, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};

static PSID AsSid(const AuthoritySid* sid)
{
    return const_cast<AuthoritySid*>(sid);
}

// The object-security calls, which 98/Me lacks or answers with
// ERROR_CALL_NOT_IMPLEMENTED: found at run time.
struct SecurityCalls {
    BOOL(WINAPI* openThreadToken)(HANDLE, DWORD, BOOL, PHANDLE);
    BOOL(WINAPI* openProcessToken)(HANDLE, DWORD, PHANDLE);
    BOOL(WINAPI* getTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    BOOL(WINAPI* checkTokenMembership)(HANDLE, PSID, PBOOL);
    BOOL(WINAPI* initializeSecurityDescriptor)(PSECURITY_DESCRIPTOR, DWORD);
    BOOL(WINAPI* setSecurityDescriptorOwner)(PSECURITY_DESCRIPTOR, PSID, BOOL);
    BOOL(WINAPI* setSecurityDescriptorDacl)(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL);
    BOOL(WINAPI* initializeAcl)(PACL, DWORD, DWORD);
    BOOL(WINAPI* addAccessAllowedAce)(PACL, DWORD, DWORD, PSID);
    BOOL(WINAPI* getKernelObjectSecurity)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR,
                                          DWORD, LPDWORD);
    BOOL(WINAPI* getSecurityDescriptorOwner)(PSECURITY_DESCRIPTOR, PSID*, LPBOOL);
    BOOL(WINAPI* equalSid)(PSID, PSID);
};

template <typename Call>
static bool FindSecurityCall(Call* call, const char* name)
{
    *call = reinterpret_cast<Call>(FindSystemFunction("advapi32.dll", name));
    return *call != 0;
}

// False on a system without object security (98/Me): its lock has no DACL
// and no owner to check.
static bool FindSecurityCalls(SecurityCalls* calls)
{
    return FindSecurityCall(&calls->openThreadToken, "OpenThreadToken") &&
           FindSecurityCall(&calls->openProcessToken, "OpenProcessToken") &&
           FindSecurityCall(&calls->getTokenInformation, "GetTokenInformation") &&
           FindSecurityCall(&calls->checkTokenMembership, "CheckTokenMembership") &&
           FindSecurityCall(&calls->initializeSecurityDescriptor, "InitializeSecurityDescriptor") &&
           FindSecurityCall(&calls->setSecurityDescriptorOwner, "SetSecurityDescriptorOwner") &&
           FindSecurityCall(&calls->setSecurityDescriptorDacl, "SetSecurityDescriptorDacl") &&
           FindSecurityCall(&calls->initializeAcl, "InitializeAcl") &&
           FindSecurityCall(&calls->addAccessAllowedAce, "AddAccessAllowedAce") &&
           FindSecurityCall(&calls->getKernelObjectSecurity, "GetKernelObjectSecurity") &&
           FindSecurityCall(&calls->getSecurityDescriptorOwner, "GetSecurityDescriptorOwner") &&
           FindSecurityCall(&calls->equalSid, "EqualSid");
}

// Room for a TOKEN_USER, an owner-only security descriptor, and an ACL of
// three ACEs: SIDs hold at most 15 parts (68 bytes).
const DWORD SECURITY_BLOCK_DWORDS = 96;

// The lock's security, built for one call.
struct LockSecurity {
    bool checksOwner; // the system has object security: an existing mutex's owner counts
    PSID user;        // the user the setup runs as; 0 when it cannot be told
    SECURITY_ATTRIBUTES attributes; // null descriptor: the creator's default
    SECURITY_DESCRIPTOR descriptor;
    DWORD tokenUser[SECURITY_BLOCK_DWORDS];
    DWORD acl[SECURITY_BLOCK_DWORDS];
};

// Reads the user whom the calling thread acts for (its own token's, else
// its process's) into block; ERROR_SUCCESS, or why it cannot be told.
static DWORD ReadCallingUser(const SecurityCalls* calls, DWORD* block, PSID* user)
{
    HANDLE token = 0;
    if (calls->openThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) == FALSE) {
        DWORD error = GetLastError();
        if (error != ERROR_NO_TOKEN)
            return error;
        if (calls->openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE)
            return GetLastError();
    }
    DWORD size = 0;
    DWORD error = ERROR_SUCCESS;
    if (calls->getTokenInformation(token, TokenUser, block, SECURITY_BLOCK_DWORDS * sizeof(DWORD),
                                   &size) == FALSE)
        error = GetLastError();
    CloseHandle(token);
    *user = error == ERROR_SUCCESS ? reinterpret_cast<TOKEN_USER*>(block)->User.Sid : 0;
    return error;
}

// The owner the lock is made with, one that every setup's owner check
// knows: Administrators for an administrator, else the user (SYSTEM too).
// Left to the token's default, the owner may be a group that it names (a
// primary group), which no other setup would know.
static PSID ChooseLockOwner(const SecurityCalls* calls, PSID user)
{
    BOOL member = FALSE;
    if (calls->checkTokenMembership(0, AsSid(&ADMINISTRATORS_SID), &member) != FALSE &&
        member != FALSE)
        return AsSid(&ADMINISTRATORS_SID);
    return user;
}

// Builds a DACL that grants the lock's rights to Administrators, SYSTEM and
// the calling user where it is neither, and nothing to anyone else: no other
// user can hold a lock a setup made, or take its rights away.
static bool BuildLockDacl(const SecurityCalls* calls, LockSecurity* security)
{
    PACL acl = reinterpret_cast<PACL>(security->acl);
    PSID owner = ChooseLockOwner(calls, security->user);
    bool grantsUser = owner == security->user &&
                      calls->equalSid(security->user, AsSid(&SYSTEM_SID)) == FALSE;
    return calls->initializeAcl(acl, sizeof security->acl, ACL_REVISION) != FALSE &&
           calls->addAccessAllowedAce(acl, ACL_REVISION, LOCK_RIGHTS, AsSid(&ADMINISTRATORS_SID)) !=
               FALSE &&
           calls->addAccessAllowedAce(acl, ACL_REVISION, LOCK_RIGHTS, AsSid(&SYSTEM_SID)) != FALSE &&
           (!grantsUser ||
            calls->addAccessAllowedAce(acl, ACL_REVISION, LOCK_RIGHTS, security->user) != FALSE) &&
           calls->initializeSecurityDescriptor(&security->descriptor,
                                               SECURITY_DESCRIPTOR_REVISION) != FALSE &&
           calls->setSecurityDescriptorOwner(&security->descriptor, owner, FALSE) != FALSE &&
           calls->setSecurityDescriptorDacl(&security->descriptor, TRUE, acl, FALSE) != FALSE;
}

// Fills security for this call. A system that answers the token calls as
// 98/Me does has no object security: default attributes, no owner check.
// Where the user cannot be told, or the DACL not built, the mutex takes the
// creator's default security and the owner check knows only Administrators
// and SYSTEM.
static void BuildLockSecurity(const SecurityCalls* calls, LockSecurity* security)
{
    security->attributes.nLength = sizeof security->attributes;
    security->attributes.lpSecurityDescriptor = 0;
    security->attributes.bInheritHandle = FALSE;
    security->user = 0;
    security->checksOwner = false;
    if (calls == 0 || ReadCallingUser(calls, security->tokenUser, &security->user) ==
                          ERROR_CALL_NOT_IMPLEMENTED)
        return;
    security->checksOwner = true;
    if (security->user != 0 && BuildLockDacl(calls, security))
        security->attributes.lpSecurityDescriptor = &security->descriptor;
}

// True when the mutex's owner is Administrators, SYSTEM or the calling
// user: only such a lock is a setup's, worth waiting for. An owner that
// cannot be read is no one's.
static bool IsOwnedBySetup(const SecurityCalls* calls, const LockSecurity* security, HANDLE mutex)
{
    DWORD block[SECURITY_BLOCK_DWORDS];
    DWORD size = 0;
    PSID owner = 0;
    BOOL defaulted = FALSE;
    if (calls->getKernelObjectSecurity(mutex, OWNER_SECURITY_INFORMATION, block, sizeof block,
                                       &size) == FALSE ||
        calls->getSecurityDescriptorOwner(block, &owner, &defaulted) == FALSE || owner == 0)
        return false;
    return calls->equalSid(owner, AsSid(&ADMINISTRATORS_SID)) != FALSE ||
           calls->equalSid(owner, AsSid(&SYSTEM_SID)) != FALSE ||
           (security->user != 0 && calls->equalSid(owner, security->user) != FALSE);
}

// True when the system refuses the name itself. NT without the global
// namespace answers ERROR_PATH_NOT_FOUND: the backslash separates a
// namespace it lacks. 98/Me's documentation allows no backslash in a name
// but gives no error for one; these are the answers a name refused as a
// path can give. Should 98/Me take the name as it stands, every setup there
// asks for the same one, and the lock still holds. Any other error (another
// kind of object's name, access refused) is no rejection.
static bool IsNameRejected(DWORD error)
{
    return error == ERROR_BAD_PATHNAME || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

typedef HANDLE(WINAPI* CreateMutexForAccess)(LPSECURITY_ATTRIBUTES, LPCSTR, DWORD, DWORD);

// Opens an existing mutex with just the lock's rights. CreateMutexExA,
// where the system has it, asks for the access it is given; OpenMutexA of
// a program that the system runs as 98/Me may ask for all access instead,
// which a LocalSystem default refuses an administrator. Without it (2000,
// XP) OpenMutexA asks as told.
static HANDLE OpenMutexForLock(LockSecurity* security, const char* name, bool* existed)
{
    CreateMutexForAccess createForAccess = reinterpret_cast<CreateMutexForAccess>(
        FindSystemFunction("kernel32.dll", "CreateMutexExA"));
    *existed = true;
    if (createForAccess == 0)
        return OpenMutexA(LOCK_RIGHTS, FALSE, name);
    HANDLE mutex = createForAccess(&security->attributes, name, 0, LOCK_RIGHTS);
    // Made anew: the other setup's mutex went in the meantime.
    if (mutex != 0 && GetLastError() != ERROR_ALREADY_EXISTS)
        *existed = false;
    return mutex;
}

// Makes or opens the mutex by name; existed tells whether another had made it.
static HANDLE CreateOrOpenMutex(LockSecurity* security, const char* name, bool* existed)
{
    HANDLE mutex = CreateMutexA(&security->attributes, FALSE, name);
    if (mutex != 0) {
        *existed = GetLastError() == ERROR_ALREADY_EXISTS;
        return mutex;
    }
    // Another setup made it and its DACL refuses us the full access that
    // CreateMutexA asks for: ask for just what the lock needs. Any other
    // failure (the name taken by another kind of object, no memory) gives
    // no lock.
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return 0;
    return OpenMutexForLock(security, name, existed);
}

// Opens the lock's mutex, creating it when no setup holds it; 0 when the
// system gives none, or when the mutex is no setup's.
static HANDLE OpenSetupMutex()
{
    SecurityCalls calls = {};
    bool found = FindSecurityCalls(&calls);
    LockSecurity security;
    BuildLockSecurity(found ? &calls : 0, &security);
    bool existed = false;
    HANDLE mutex = CreateOrOpenMutex(&security, SETUP_LOCK_NAME, &existed);
    if (mutex == 0 && IsNameRejected(GetLastError()))
        mutex = CreateOrOpenMutex(&security, SETUP_LOCK_LOCAL_NAME, &existed);
    if (mutex == 0 || !existed || !security.checksOwner || IsOwnedBySetup(&calls, &security, mutex))
        return mutex;
    // Another user's mutex: waiting for it would let that user stop every
    // setup for the bound.
    CloseHandle(mutex);
    return 0;
}

// Waits for the mutex up to the bound, as WaitForSingleObject does, while
// answering the messages sent to this thread's windows (a broadcast from a
// closing tool, another program's SendMessage); posted ones stay queued.
static DWORD WaitForSetupMutex(HANDLE mutex)
{
    DWORD start = GetTickCount();
    DWORD spent = 0;
    // The difference of two tick counts holds across the count's wrap.
    // Checked after each pass too: messages sent without pause would
    // otherwise keep a wait of no time left going for ever.
    while (spent < SETUP_LOCK_WAIT_MS) {
        DWORD waited = MsgWaitForMultipleObjects(1, &mutex, FALSE, SETUP_LOCK_WAIT_MS - spent,
                                                 QS_SENDMESSAGE);
        if (waited != WAIT_OBJECT_0 + 1)
            return waited;
        MSG message;
        PeekMessageA(&message, 0, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        spent = GetTickCount() - start;
    }
    return WAIT_TIMEOUT;
}

bool TakeSetupLock(SetupLock* lock)
{
    lock->mutex = OpenSetupMutex();
    if (lock->mutex == 0)
        return true;
    DWORD waited = WaitForSetupMutex(lock->mutex);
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
    if (lock.mutex == 0)
        LogStepOutcome("the system gave no setup lock: going on without", 0, 0, 0);
    else if (IsCallLogged())
        LogStepNumber("setup lock taken after", 0, GetTickCount() - asked, "ms");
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
