#include "testkit/ImportCounter.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <stdio.h>
#include <string.h>

#include <set>

namespace {

ImportTally g_tally;
ImportFaults g_faults;
int g_activeGroups;
std::set<HANDLE> g_searches;
std::set<HANDLE> g_wideSearches;
std::set<HLOCAL> g_blocks;
std::set<HANDLE> g_processes;
std::set<HANDLE> g_mutexes;
long g_findFirstCalls;
long g_findNextCalls;
std::vector<std::string> g_patterns;
std::vector<UINT> g_sendTimeouts;
std::vector<DWORD> g_waitTimeouts;
LinkEvents g_links;
ObjectRequest g_request;
std::vector<int> g_folderLookups;
std::vector<int> g_wideFolderLookups;
// What the module's run-time lookups answered before the counter: the
// system, or a fake.
void* g_originalWideSearch;
void* g_originalWideFolderLookup;
std::vector<std::string> g_attributeReads;
std::vector<std::string> g_attributeWrites;

bool FailsNow(int every, long* calls)
{
    ++*calls;
    return every != 0 && *calls % every == 0;
}

// A handle or block given out: tracked, and counted as given and as held.
template <typename H>
void NoteOpened(std::set<H>* handles, H handle, long* opened, long* open)
{
    handles->insert(handle);
    ++*opened;
    ++*open;
}

// A handle or block given back: an unknown one is counted as such.
template <typename H>
void NoteClosed(std::set<H>* handles, H handle, long* unknown, long* open, long* closed)
{
    if (handles->erase(handle) == 0) {
        ++*unknown;
    } else {
        --*open;
        ++*closed;
    }
}

enum Entry {
    FIND_FIRST, FIND_NEXT, FIND_CLOSE, LOCAL_ALLOC, LOCAL_FREE, CO_INITIALIZE, CO_UNINITIALIZE,
    CO_CREATE_INSTANCE, OPEN_PROCESS, CLOSE_HANDLE, SEND_MESSAGE_TIMEOUT, WAIT_FOR_MULTIPLE,
    SPECIAL_FOLDER_PATH, GET_ATTRIBUTES, SET_ATTRIBUTES, CREATE_MUTEX, OPEN_MUTEX,
    WAIT_FOR_SINGLE, RELEASE_MUTEX, ENTRY_COUNT
};

// What each slot held before it was patched: the system, or a fake.
void* g_original[ENTRY_COUNT];

template <typename F>
F Original(Entry entry)
{
    return reinterpret_cast<F>(g_original[entry]);
}

HANDLE WINAPI CountedFindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA found)
{
    g_patterns.push_back(pattern);
    if (FailsNow(g_faults.failFindFirstEvery, &g_findFirstCalls)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE search =
        Original<HANDLE(WINAPI*)(LPCSTR, LPWIN32_FIND_DATAA)>(FIND_FIRST)(pattern, found);
    if (search != INVALID_HANDLE_VALUE) {
        NoteOpened(&g_searches, search, &g_tally.searchesOpened, &g_tally.searchesOpen);
        if (g_tally.searchesOpen > g_tally.mostSearchesOpen)
            g_tally.mostSearchesOpen = g_tally.searchesOpen;
    }
    return search;
}

BOOL WINAPI CountedFindNextFile(HANDLE search, LPWIN32_FIND_DATAA found)
{
    if (g_searches.count(search) == 0)
        ++g_tally.unknownSearchUses;
    if (FailsNow(g_faults.failFindNextEvery, &g_findNextCalls)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return Original<BOOL(WINAPI*)(HANDLE, LPWIN32_FIND_DATAA)>(FIND_NEXT)(search, found);
}

HANDLE WINAPI CountedFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found)
{
    typedef HANDLE(WINAPI * Open)(LPCWSTR, LPWIN32_FIND_DATAW);
    HANDLE search = reinterpret_cast<Open>(g_originalWideSearch)(pattern, found);
    if (search != INVALID_HANDLE_VALUE)
        NoteOpened(&g_wideSearches, search, &g_tally.wideSearchesOpened,
                   &g_tally.wideSearchesOpen);
    return search;
}

BOOL WINAPI CountedFindClose(HANDLE search)
{
    if (g_wideSearches.erase(search) != 0) {
        --g_tally.wideSearchesOpen;
        return Original<BOOL(WINAPI*)(HANDLE)>(FIND_CLOSE)(search);
    }
    NoteClosed(&g_searches, search, &g_tally.unknownSearchUses, &g_tally.searchesOpen,
               &g_tally.searchesClosed);
    return Original<BOOL(WINAPI*)(HANDLE)>(FIND_CLOSE)(search);
}

bool RefusesBlock(long call)
{
    if (g_faults.failLocalAllocEvery != 0 && call % g_faults.failLocalAllocEvery == 0)
        return true;
    long at = g_faults.failLocalAllocAt;
    return at != 0 && (call == at || (g_faults.failLocalAllocOnward && call > at));
}

HLOCAL WINAPI CountedLocalAlloc(UINT flags, SIZE_T bytes)
{
    long call = ++g_tally.blockRequests;
    if (flags != LMEM_ZEROINIT || bytes != 261)
        ++g_tally.blocksNotZeroFilled261;
    if (RefusesBlock(call)) {
        ++g_tally.blocksRefused;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    HLOCAL block = Original<HLOCAL(WINAPI*)(UINT, SIZE_T)>(LOCAL_ALLOC)(flags, bytes);
    if (block != 0)
        NoteOpened(&g_blocks, block, &g_tally.blocksAllocated, &g_tally.blocksHeld);
    return block;
}

HLOCAL WINAPI CountedLocalFree(HLOCAL block)
{
    NoteClosed(&g_blocks, block, &g_tally.unknownFrees, &g_tally.blocksHeld, &g_tally.blocksFreed);
    return Original<HLOCAL(WINAPI*)(HLOCAL)>(LOCAL_FREE)(block);
}

void SyncObjects()
{
    g_tally.objectsCreated = g_links.created;
    g_tally.objectsAlive = g_links.alive;
    g_tally.objectsReleased = g_links.released;
    g_tally.objectReferences = g_links.references;
    g_tally.realObjectsLeaked = g_links.realLeaked;
}

HRESULT WINAPI CountedCoInitialize(LPVOID reserved)
{
    if (g_faults.failCoInitialize)
        return E_OUTOFMEMORY;
    HRESULT result = Original<HRESULT(WINAPI*)(LPVOID)>(CO_INITIALIZE)(reserved);
    if (SUCCEEDED(result)) {
        ++g_tally.comInitialised;
        ++g_tally.comDepth;
    }
    return result;
}

void WINAPI CountedCoUninitialize()
{
    ++g_tally.comUninitialised;
    if (g_tally.comDepth == 0)
        ++g_tally.comUnbalanced;
    else
        --g_tally.comDepth;
    if (g_links.alive != 0)
        ++g_tally.objectsAliveAtUninitialise;
    Original<void(WINAPI*)()>(CO_UNINITIALIZE)();
}

HRESULT WINAPI CountedCoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context,
                                       REFIID iid, LPVOID* out)
{
    ++g_tally.objectRequests;
    ObjectRequest request = {classId, iid, context, outer};
    g_request = request;
    if (g_faults.failCoCreateInstance) {
        *out = 0;
        return REGDB_E_CLASSNOTREG;
    }
    typedef HRESULT(WINAPI * Create)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
    HRESULT result = Original<Create>(CO_CREATE_INSTANCE)(classId, outer, context, iid, out);
    if (SUCCEEDED(result) && IsEqualIID(iid, IID_IShellLinkA)) {
        g_links.faults = g_faults.link;
        *out = WrapShellLink(static_cast<IShellLinkA*>(*out), &g_links);
    }
    return result;
}

HANDLE WINAPI CountedOpenProcess(DWORD access, BOOL inherit, DWORD id)
{
    ++g_tally.processOpenCalls;
    if (access != SYNCHRONIZE)
        ++g_tally.processOpensNotForWaiting;
    HANDLE process = Original<HANDLE(WINAPI*)(DWORD, BOOL, DWORD)>(OPEN_PROCESS)(access, inherit,
                                                                               id);
    if (process != 0)
        NoteOpened(&g_processes, process, &g_tally.processesOpened, &g_tally.processesOpen);
    return process;
}

HANDLE WINAPI CountedCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name)
{
    typedef HANDLE(WINAPI * Create)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
    HANDLE mutex = Original<Create>(CREATE_MUTEX)(security, owned, name);
    if (mutex != 0) {
        DWORD error = GetLastError();
        NoteOpened(&g_mutexes, mutex, &g_tally.mutexesOpened, &g_tally.mutexesOpen);
        // Initial ownership is given only with a new mutex.
        if (owned != FALSE && error != ERROR_ALREADY_EXISTS) {
            ++g_tally.mutexesTaken;
            ++g_tally.mutexesHeld;
        }
        SetLastError(error);
    }
    return mutex;
}

HANDLE WINAPI CountedOpenMutex(DWORD access, BOOL inherit, LPCSTR name)
{
    HANDLE mutex = Original<HANDLE(WINAPI*)(DWORD, BOOL, LPCSTR)>(OPEN_MUTEX)(access, inherit,
                                                                              name);
    if (mutex != 0)
        NoteOpened(&g_mutexes, mutex, &g_tally.mutexesOpened, &g_tally.mutexesOpen);
    return mutex;
}

DWORD WINAPI CountedWaitForSingleObject(HANDLE handle, DWORD timeout)
{
    DWORD waited = Original<DWORD(WINAPI*)(HANDLE, DWORD)>(WAIT_FOR_SINGLE)(handle, timeout);
    if (g_mutexes.count(handle) != 0 && (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)) {
        ++g_tally.mutexesTaken;
        ++g_tally.mutexesHeld;
    }
    return waited;
}

BOOL WINAPI CountedReleaseMutex(HANDLE mutex)
{
    BOOL released = Original<BOOL(WINAPI*)(HANDLE)>(RELEASE_MUTEX)(mutex);
    if (released != FALSE && g_mutexes.count(mutex) != 0)
        --g_tally.mutexesHeld;
    return released;
}

BOOL WINAPI CountedCloseHandle(HANDLE handle)
{
    if (g_mutexes.erase(handle) != 0) {
        --g_tally.mutexesOpen;
        return Original<BOOL(WINAPI*)(HANDLE)>(CLOSE_HANDLE)(handle);
    }
    NoteClosed(&g_processes, handle, &g_tally.unknownHandleCloses, &g_tally.processesOpen,
               &g_tally.processesClosed);
    return Original<BOOL(WINAPI*)(HANDLE)>(CLOSE_HANDLE)(handle);
}

LRESULT WINAPI CountedSendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT flags, UINT timeout, PDWORD_PTR answer)
{
    g_sendTimeouts.push_back(timeout);
    if (g_faults.failSendMessage) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    typedef LRESULT(WINAPI * Send)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR);
    return Original<Send>(SEND_MESSAGE_TIMEOUT)(window, message, wParam, lParam, flags, timeout,
                                                answer);
}

DWORD WINAPI CountedWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL all,
                                           DWORD timeout)
{
    g_waitTimeouts.push_back(timeout);
    typedef DWORD(WINAPI * Wait)(DWORD, const HANDLE*, BOOL, DWORD);
    return Original<Wait>(WAIT_FOR_MULTIPLE)(count, handles, all, timeout);
}

BOOL WINAPI CountedSpecialFolderPath(HWND owner, LPSTR path, int folder, BOOL create)
{
    g_folderLookups.push_back(folder);
    typedef BOOL(WINAPI * Lookup)(HWND, LPSTR, int, BOOL);
    return Original<Lookup>(SPECIAL_FOLDER_PATH)(owner, path, folder, create);
}

BOOL WINAPI CountedWideFolderPath(HWND owner, LPWSTR path, int folder, BOOL create)
{
    g_wideFolderLookups.push_back(folder);
    typedef BOOL(WINAPI * Lookup)(HWND, LPWSTR, int, BOOL);
    return reinterpret_cast<Lookup>(g_originalWideFolderLookup)(owner, path, folder, create);
}

// What module's run-time lookup of dll's function answers now, through
// whatever its GetProcAddress import holds; the system's when it has none.
void* LookUpAsModule(HMODULE module, const char* dll, const char* function)
{
    typedef FARPROC(WINAPI * Lookup)(HMODULE, LPCSTR);
    void** slot = FindImportSlot(module, "kernel32.dll", "GetProcAddress");
    Lookup lookup = slot != 0 ? reinterpret_cast<Lookup>(*slot) : GetProcAddress;
    HMODULE loaded = GetModuleHandleA(dll);
    return loaded != 0 ? reinterpret_cast<void*>(lookup(loaded, function)) : 0;
}

DWORD WINAPI CountedGetFileAttributes(LPCSTR path)
{
    g_attributeReads.push_back(path != 0 ? path : "");
    return Original<DWORD(WINAPI*)(LPCSTR)>(GET_ATTRIBUTES)(path);
}

BOOL WINAPI CountedSetFileAttributes(LPCSTR path, DWORD attributes)
{
    g_attributeWrites.push_back(path != 0 ? path : "");
    return Original<BOOL(WINAPI*)(LPCSTR, DWORD)>(SET_ATTRIBUTES)(path, attributes);
}

struct PatchEntry {
    int group;
    const char* dll;
    const char* function;
    void* replacement;
};

// The setup lock's calls, which only the exports make: counted where the
// module imports them, never missing.
bool IsOptional(int entry)
{
    return entry >= CREATE_MUTEX;
}

// In the order of enum Entry.
const PatchEntry PATCHES[ENTRY_COUNT] = {
    {COUNT_SEARCHES, "kernel32.dll", "FindFirstFileA", reinterpret_cast<void*>(CountedFindFirstFile)},
    {COUNT_SEARCHES, "kernel32.dll", "FindNextFileA", reinterpret_cast<void*>(CountedFindNextFile)},
    {COUNT_SEARCHES, "kernel32.dll", "FindClose", reinterpret_cast<void*>(CountedFindClose)},
    {COUNT_BLOCKS, "kernel32.dll", "LocalAlloc", reinterpret_cast<void*>(CountedLocalAlloc)},
    {COUNT_BLOCKS, "kernel32.dll", "LocalFree", reinterpret_cast<void*>(CountedLocalFree)},
    {COUNT_COM, "ole32.dll", "CoInitialize", reinterpret_cast<void*>(CountedCoInitialize)},
    {COUNT_COM, "ole32.dll", "CoUninitialize", reinterpret_cast<void*>(CountedCoUninitialize)},
    {COUNT_COM, "ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(CountedCoCreateInstance)},
    {COUNT_PROCESSES, "kernel32.dll", "OpenProcess", reinterpret_cast<void*>(CountedOpenProcess)},
    {COUNT_PROCESSES, "kernel32.dll", "CloseHandle", reinterpret_cast<void*>(CountedCloseHandle)},
    {COUNT_WAITS, "user32.dll", "SendMessageTimeoutA",
     reinterpret_cast<void*>(CountedSendMessageTimeout)},
    {COUNT_WAITS, "kernel32.dll", "WaitForMultipleObjects",
     reinterpret_cast<void*>(CountedWaitForMultipleObjects)},
    {COUNT_LOOKUPS, "shell32.dll", "SHGetSpecialFolderPathA",
     reinterpret_cast<void*>(CountedSpecialFolderPath)},
    {COUNT_LOOKUPS, "kernel32.dll", "GetFileAttributesA",
     reinterpret_cast<void*>(CountedGetFileAttributes)},
    {COUNT_LOOKUPS, "kernel32.dll", "SetFileAttributesA",
     reinterpret_cast<void*>(CountedSetFileAttributes)},
    {COUNT_PROCESSES, "kernel32.dll", "CreateMutexA", reinterpret_cast<void*>(CountedCreateMutex)},
    {COUNT_PROCESSES, "kernel32.dll", "OpenMutexA", reinterpret_cast<void*>(CountedOpenMutex)},
    {COUNT_PROCESSES, "kernel32.dll", "WaitForSingleObject",
     reinterpret_cast<void*>(CountedWaitForSingleObject)},
    {COUNT_PROCESSES, "kernel32.dll", "ReleaseMutex", reinterpret_cast<void*>(CountedReleaseMutex)},
};

// Clears what the groups count, leaving other counters' groups alone.
void ResetGroups(int groups)
{
    ImportTally& t = g_tally;
    if (groups & COUNT_SEARCHES) {
        t.searchesOpened = t.searchesClosed = t.searchesOpen = t.mostSearchesOpen = 0;
        t.unknownSearchUses = t.wideSearchesOpened = t.wideSearchesOpen = 0;
        g_searches.clear();
        g_wideSearches.clear();
        g_patterns.clear();
        g_findFirstCalls = g_findNextCalls = 0;
    }
    if (groups & COUNT_BLOCKS) {
        t.blockRequests = t.blocksRefused = t.blocksAllocated = t.blocksFreed = 0;
        t.blocksHeld = t.unknownFrees = t.blocksNotZeroFilled261 = 0;
        g_blocks.clear();
    }
    if (groups & COUNT_COM) {
        t.comInitialised = t.comUninitialised = t.comUnbalanced = t.comDepth = 0;
        t.objectRequests = t.objectsAliveAtUninitialise = 0;
        g_links = LinkEvents();
        memset(&g_request, 0, sizeof g_request);
        SyncObjects();
    }
    if (groups & COUNT_PROCESSES) {
        t.processOpenCalls = t.processOpensNotForWaiting = t.processesOpened = 0;
        t.processesClosed = t.processesOpen = t.unknownHandleCloses = 0;
        t.mutexesOpened = t.mutexesOpen = t.mutexesTaken = t.mutexesHeld = 0;
        g_processes.clear();
        g_mutexes.clear();
    }
    if (groups & COUNT_WAITS) {
        g_sendTimeouts.clear();
        g_waitTimeouts.clear();
    }
    if (groups & COUNT_LOOKUPS) {
        g_folderLookups.clear();
        g_wideFolderLookups.clear();
        g_attributeReads.clear();
        g_attributeWrites.clear();
    }
}

// Takes over the faults of the groups, leaving other counters' faults alone.
void SetFaults(int groups, const ImportFaults& from)
{
    ImportFaults& to = g_faults;
    if (groups & COUNT_SEARCHES) {
        to.failFindFirstEvery = from.failFindFirstEvery;
        to.failFindNextEvery = from.failFindNextEvery;
    }
    if (groups & COUNT_BLOCKS) {
        to.failLocalAllocEvery = from.failLocalAllocEvery;
        to.failLocalAllocAt = from.failLocalAllocAt;
        to.failLocalAllocOnward = from.failLocalAllocOnward;
    }
    if (groups & COUNT_COM) {
        to.failCoInitialize = from.failCoInitialize;
        to.failCoCreateInstance = from.failCoCreateInstance;
        to.link = from.link;
    }
    if (groups & COUNT_WAITS)
        to.failSendMessage = from.failSendMessage;
}

} // namespace

std::string DescribeImbalance(const ImportTally& t)
{
    struct Line {
        bool broken;
        const char* format;
        long a;
        long b;
    } lines[] = {
        {t.searchesOpen != 0, "%ld of %ld searches left open; ", t.searchesOpen, t.searchesOpened},
        {t.unknownSearchUses != 0, "%ld uses of a closed or unknown search (%ld opened); ",
         t.unknownSearchUses, t.searchesOpened},
        {t.wideSearchesOpen != 0, "%ld of %ld FindFirstFileW searches left open; ",
         t.wideSearchesOpen, t.wideSearchesOpened},
        {t.blocksHeld != 0, "%ld of %ld local blocks not freed; ", t.blocksHeld, t.blocksAllocated},
        {t.unknownFrees != 0, "%ld frees of unknown blocks (%ld allocated); ", t.unknownFrees,
         t.blocksAllocated},
        {t.comInitialised != t.comUninitialised,
         "%ld successful CoInitialize against %ld CoUninitialize; ", t.comInitialised,
         t.comUninitialised},
        {t.comUnbalanced != 0, "%ld of %ld CoUninitialize without an initialisation; ",
         t.comUnbalanced, t.comUninitialised},
        {t.objectsAlive != 0, "%ld of %ld shell-link objects not released; ", t.objectsAlive,
         t.objectsCreated},
        {t.objectReferences != 0, "%ld references held on %ld live shell-link objects; ",
         t.objectReferences, t.objectsAlive},
        {t.objectsAliveAtUninitialise != 0,
         "%ld of %ld CoUninitialize calls with a shell-link object alive; ",
         t.objectsAliveAtUninitialise, t.comUninitialised},
        {t.realObjectsLeaked != 0, "%ld of %ld real shell-link objects kept references; ",
         t.realObjectsLeaked, t.objectsCreated},
        {t.processesOpen != 0, "%ld of %ld process handles not closed; ", t.processesOpen,
         t.processesOpened},
        {t.unknownHandleCloses != 0, "%ld closes of handles it did not open (%ld opened); ",
         t.unknownHandleCloses, t.processesOpened},
        {t.mutexesOpen != 0, "%ld of %ld mutex handles not closed; ", t.mutexesOpen,
         t.mutexesOpened},
        {t.mutexesHeld != 0, "%ld of %ld mutex ownerships not released; ", t.mutexesHeld,
         t.mutexesTaken},
    };
    std::string described;
    for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
        if (!lines[i].broken)
            continue;
        char text[200];
        _snprintf(text, sizeof text, lines[i].format, lines[i].a, lines[i].b);
        text[sizeof text - 1] = '\0';
        described += text;
    }
    return described;
}

ImportCounter::ImportCounter(HMODULE module, int groups, const ImportFaults& faults)
    : groups_(groups & ~g_activeGroups), wideSearches_(0), wideFolderLookups_(0)
{
    if (groups_ != groups)
        missing_.push_back("(a group already counted by another scope)");
    ResetGroups(groups_);
    SetFaults(groups_, faults);
    g_activeGroups |= groups_;
    for (int i = 0; i < ENTRY_COUNT; ++i) {
        if ((PATCHES[i].group & groups_) == 0)
            continue;
        ImportPatch* patch =
            new ImportPatch(module, PATCHES[i].dll, PATCHES[i].function, PATCHES[i].replacement);
        if (patch->Active())
            g_original[i] = patch->Original();
        else if (!IsOptional(i))
            missing_.push_back(PATCHES[i].function);
        patches_.push_back(patch);
    }
    // The run-time lookups of the groups, where the system has the function.
    if (groups_ & COUNT_SEARCHES) {
        g_originalWideSearch = LookUpAsModule(module, "kernel32.dll", "FindFirstFileW");
        if (g_originalWideSearch != 0)
            wideSearches_ = new ProcAddressFake(module, "kernel32.dll", "FindFirstFileW",
                                                reinterpret_cast<void*>(CountedFindFirstFileW));
    }
    if (groups_ & COUNT_LOOKUPS) {
        g_originalWideFolderLookup =
            LookUpAsModule(module, "shell32.dll", "SHGetSpecialFolderPathW");
        if (g_originalWideFolderLookup != 0)
            wideFolderLookups_ =
                new ProcAddressFake(module, "shell32.dll", "SHGetSpecialFolderPathW",
                                    reinterpret_cast<void*>(CountedWideFolderPath));
    }
}

ImportCounter::~ImportCounter()
{
    delete wideFolderLookups_;
    delete wideSearches_;
    for (size_t i = patches_.size(); i > 0; --i)
        delete patches_[i - 1];
    g_activeGroups &= ~groups_;
    SetFaults(groups_, ImportFaults());
}

bool ImportCounter::Complete(std::string* missing, const std::string& exempt) const
{
    missing->clear();
    for (size_t i = 0; i < missing_.size(); ++i) {
        if (exempt.find(missing_[i]) == std::string::npos)
            *missing += missing_[i] + " ";
    }
    return missing->empty();
}

bool ImportCounter::Complete() const
{
    std::string missing;
    return Complete(&missing);
}

const ImportTally& ImportCounter::Tally() const
{
    SyncObjects();
    return g_tally;
}

ImportFaults& ImportCounter::Faults()
{
    return g_faults;
}

const std::vector<std::string>& ImportCounter::SearchPatterns() const
{
    return g_patterns;
}

const std::vector<UINT>& ImportCounter::SendTimeouts() const
{
    return g_sendTimeouts;
}

const std::vector<DWORD>& ImportCounter::WaitTimeouts() const
{
    return g_waitTimeouts;
}

const std::vector<std::string>& ImportCounter::LinkCalls() const
{
    return g_links.calls;
}

const ObjectRequest& ImportCounter::LastObjectRequest() const
{
    return g_request;
}

const std::vector<int>& ImportCounter::FolderLookups() const
{
    return g_folderLookups;
}

const std::vector<int>& ImportCounter::WideFolderLookups() const
{
    return g_wideFolderLookups;
}

const std::vector<std::string>& ImportCounter::AttributeReads() const
{
    return g_attributeReads;
}

const std::vector<std::string>& ImportCounter::AttributeWrites() const
{
    return g_attributeWrites;
}
