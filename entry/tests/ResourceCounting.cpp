/*
 * Counts what one module acquires and releases through Windows, and can make chosen calls fail on
 * demand. A ResourceCounting object resets the shared tally, copies in the faults and installs one
 * ImportPatch per hooked function. From then on a hooked call enters a Counted function, which may
 * return an injected failure, otherwise calls the real entry point and updates the tally. Shell
 * links created through CoCreateInstance come back wrapped, so their references are counted as
 * well. When the module's work is done, the tally can be turned into text that names each
 * imbalance.
 */
#include "ResourceCounting.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <stdio.h>
#include <string.h>

#include <set>

namespace {

// The real entry points, looked up once: a hook never calls through a slot
// that may itself be patched.
struct RealCalls {
    // Each signature, WINAPI included, has to match the system function exactly, because Look
    // casts the looked-up address to the field's type with no check.
    HANDLE(WINAPI* findFirstFile)(LPCSTR, LPWIN32_FIND_DATAA);
    BOOL(WINAPI* findNextFile)(HANDLE, LPWIN32_FIND_DATAA);
    BOOL(WINAPI* findClose)(HANDLE);
    HLOCAL(WINAPI* localAlloc)(UINT, SIZE_T);
    HLOCAL(WINAPI* localFree)(HLOCAL);
    HRESULT(WINAPI* coInitialize)(LPVOID);
    void(WINAPI* coUninitialize)();
    HRESULT(WINAPI* coCreateInstance)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
    HANDLE(WINAPI* openProcess)(DWORD, BOOL, DWORD);
    BOOL(WINAPI* closeHandle)(HANDLE);
    LRESULT(WINAPI* sendMessageTimeout)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR);
    BOOL(WINAPI* getSpecialFolderPath)(HWND, LPSTR, int, BOOL);
};

// F is deduced from the slot, so the cast always takes the type of the RealCalls field. The
// library reference taken here is not given back, which keeps the stored address valid.
template <typename F>
void Look(F* slot, const char* dll, const char* name)
{
    *slot = reinterpret_cast<F>(GetProcAddress(LoadLibraryA(dll), name));
}

const RealCalls& Real()
{
    static RealCalls calls;
    static bool ready = false;
    // The constructor calls this before it installs a patch, so the table is already filled when a
    // hook first needs it.
    if (!ready) {
        Look(&calls.findFirstFile, "kernel32.dll", "FindFirstFileA");
        Look(&calls.findNextFile, "kernel32.dll", "FindNextFileA");
        Look(&calls.findClose, "kernel32.dll", "FindClose");
        Look(&calls.localAlloc, "kernel32.dll", "LocalAlloc");
        Look(&calls.localFree, "kernel32.dll", "LocalFree");
        Look(&calls.coInitialize, "ole32.dll", "CoInitialize");
        Look(&calls.coUninitialize, "ole32.dll", "CoUninitialize");
        Look(&calls.coCreateInstance, "ole32.dll", "CoCreateInstance");
        Look(&calls.openProcess, "kernel32.dll", "OpenProcess");
        Look(&calls.closeHandle, "kernel32.dll", "CloseHandle");
        Look(&calls.sendMessageTimeout, "user32.dll", "SendMessageTimeoutA");
        Look(&calls.getSpecialFolderPath, "shell32.dll", "SHGetSpecialFolderPathA");
        ready = true;
    }
    return calls;
}

// The hooks are plain functions with fixed Windows signatures and get no object pointer, so their
// state lives at file scope. Two ResourceCounting objects alive together would share it, and the
// second would reset the first one's counts.
ResourceTally g_tally;
ResourceFaults g_faults;
// The three sets hold the values handed out and not yet given back. They let a hook tell a
// matching release from a second release or a foreign value.
std::set<HANDLE> g_searches;
std::set<HLOCAL> g_blocks;
std::set<HANDLE> g_processes;
// These count calls, failed ones included, and drive the periodic faults through FailsNow.
long g_findFirstCalls;
long g_findNextCalls;
long g_localAllocCalls;

// Counts the call, then fails every nth one: with every at 3, calls 3, 6 and 9 fail. Zero turns
// the fault off, and testing it first also avoids a division by zero. The count advances even
// while the fault is off.
bool FailsNow(int every, long* calls)
{
    ++*calls;
    return every != 0 && *calls % every == 0;
}

const IID SHELL_LINK_A = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID PERSIST_FILE = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID UNKNOWN = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Stands between the module and the real shell-link object: counts the
// module's references and can refuse IPersistFile or fail a call.
class CountedLink : public IShellLinkA, public IPersistFile {
public:
    // Takes over the reference that the real CoCreateInstance returned, so there is no AddRef on
    // real. The wrapper's own count starts at 1 for the caller.
    explicit CountedLink(IShellLinkA* real) : references_(1), real_(real), persist_(0)
    {
        ++g_tally.objectsCreated;
        ++g_tally.objectsAlive;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = 0;
        // IUnknown and IShellLinkA give the same pointer, since COM requires one stable IUnknown
        // address per object.
        if (IsEqualIID(iid, UNKNOWN) || IsEqualIID(iid, SHELL_LINK_A)) {
            *out = static_cast<IShellLinkA*>(this);
        } else if (IsEqualIID(iid, PERSIST_FILE)) {
            // The flag is read on each request, so it can be switched while the link exists.
            if (g_faults.failQueryPersistFile)
                return E_NOINTERFACE;
            // The real IPersistFile is fetched on the first request and kept until the last
            // Release. Later requests reuse it and add a reference to the wrapper only.
            if (persist_ == 0 &&
                FAILED(real_->QueryInterface(PERSIST_FILE, reinterpret_cast<void**>(&persist_))))
                return E_NOINTERFACE;
            *out = static_cast<IPersistFile*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is copied to a local because references_ no longer exists after delete this.
        ULONG left = --references_;
        if (left == 0) {
            // This reference has to go first; otherwise the Release of real_ below would still see
            // it and report a leak that the wrapper itself caused.
            if (persist_ != 0)
                persist_->Release();
            // The wrapper held the last expected reference, so a count other than zero means
            // something still holds the real object.
            if (real_->Release() != 0)
                ++g_tally.realObjectsLeaked;
            --g_tally.objectsAlive;
            delete this;
        }
        return left;
    }

    // IShellLinkA
    HRESULT STDMETHODCALLTYPE GetPath(LPSTR file, int cch, WIN32_FIND_DATAA* data,
                                      DWORD flags) override
    {
        // Apart from SetPath, the shell-link methods pass their arguments and results straight
        // through, so the module sees the real object's behaviour.
        return real_->GetPath(file, cch, data, flags);
    }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) override
    {
        return real_->GetIDList(list);
    }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE list) override
    {
        return real_->SetIDList(list);
    }
    HRESULT STDMETHODCALLTYPE GetDescription(LPSTR name, int cch) override
    {
        return real_->GetDescription(name, cch);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR name) override
    {
        return real_->SetDescription(name);
    }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPSTR folder, int cch) override
    {
        return real_->GetWorkingDirectory(folder, cch);
    }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCSTR folder) override
    {
        return real_->SetWorkingDirectory(folder);
    }
    HRESULT STDMETHODCALLTYPE GetArguments(LPSTR arguments, int cch) override
    {
        return real_->GetArguments(arguments, cch);
    }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR arguments) override
    {
        return real_->SetArguments(arguments);
    }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD* key) override { return real_->GetHotkey(key); }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD key) override { return real_->SetHotkey(key); }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int* show) override { return real_->GetShowCmd(show); }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int show) override { return real_->SetShowCmd(show); }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPSTR path, int cch, int* icon) override
    {
        return real_->GetIconLocation(path, cch, icon);
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCSTR path, int icon) override
    {
        return real_->SetIconLocation(path, icon);
    }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCSTR path, DWORD reserved) override
    {
        return real_->SetRelativePath(path, reserved);
    }
    HRESULT STDMETHODCALLTYPE Resolve(HWND window, DWORD flags) override
    {
        return real_->Resolve(window, flags);
    }
    HRESULT STDMETHODCALLTYPE SetPath(LPCSTR file) override
    {
        // The failure comes before the real object is touched, so its path stays as it was.
        if (g_faults.failSetPath)
            return E_FAIL;
        return real_->SetPath(file);
    }

    // IPersistFile
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override { return persist_->GetClassID(id); }
    // The IPersistFile methods use persist_ without a test: a pointer to this interface is handed
    // out only after QueryInterface has filled it.
    HRESULT STDMETHODCALLTYPE IsDirty() override { return persist_->IsDirty(); }
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR name, DWORD mode) override
    {
        return persist_->Load(name, mode);
    }
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR name, BOOL remember) override
    {
        // An injected failure returns before the real Save, so no link file is written.
        if (g_faults.failSave)
            return E_ACCESSDENIED;
        return persist_->Save(name, remember);
    }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR name) override
    {
        return persist_->SaveCompleted(name);
    }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* name) override
    {
        return persist_->GetCurFile(name);
    }

private:
    // Being private, it leaves Release as the only way to end the object and rules out instances
    // on the stack.
    virtual ~CountedLink() {}
    ULONG references_;
    IShellLinkA* real_;
    // Null until IPersistFile is first asked for; from then on it owns one reference on the real
    // object.
    IPersistFile* persist_;
};

HANDLE WINAPI CountedFindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA found)
{
    // An injected failure opens nothing and leaves the tally alone, but sets the last error as a
    // real failure would.
    if (FailsNow(g_faults.failFindFirstEvery, &g_findFirstCalls)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE search = Real().findFirstFile(pattern, found);
    if (search != INVALID_HANDLE_VALUE) {
        g_searches.insert(search);
        ++g_tally.searchesOpened;
        ++g_tally.searchesOpen;
    }
    return search;
}

BOOL WINAPI CountedFindNextFile(HANDLE search, LPWIN32_FIND_DATAA found)
{
    // Checked before the fault, so use of a closed search is counted even when the call is made to
    // fail.
    if (g_searches.count(search) == 0)
        ++g_tally.unknownSearchUses;
    if (FailsNow(g_faults.failFindNextEvery, &g_findNextCalls)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return Real().findNextFile(search, found);
}

BOOL WINAPI CountedFindClose(HANDLE search)
{
    // INVALID_HANDLE_VALUE is never put in the set, so closing the result of a failed search
    // counts as an unknown use.
    if (g_searches.erase(search) == 0)
        ++g_tally.unknownSearchUses;
    else
        --g_tally.searchesOpen;
    return Real().findClose(search);
}

HLOCAL WINAPI CountedLocalAlloc(UINT flags, SIZE_T bytes)
{
    if (FailsNow(g_faults.failLocalAllocEvery, &g_localAllocCalls)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    HLOCAL block = Real().localAlloc(flags, bytes);
    if (block != 0) {
        g_blocks.insert(block);
        ++g_tally.blocksAllocated;
        ++g_tally.blocksHeld;
    }
    return block;
}

HLOCAL WINAPI CountedLocalFree(HLOCAL block)
{
    // Null is never recorded, so freeing it counts as an unknown free, as does freeing a block
    // twice.
    if (g_blocks.erase(block) == 0)
        ++g_tally.unknownFrees;
    else
        --g_tally.blocksHeld;
    return Real().localFree(block);
}

HRESULT WINAPI CountedCoInitialize(LPVOID reserved)
{
    if (g_faults.failCoInitialize)
        return E_OUTOFMEMORY;
    HRESULT result = Real().coInitialize(reserved);
    // SUCCEEDED also accepts S_FALSE, which COM returns when the thread is already initialised and
    // which needs its own CoUninitialize too.
    if (SUCCEEDED(result)) {
        ++g_tally.comInitialised;
        ++g_tally.comDepth;
    }
    return result;
}

void WINAPI CountedCoUninitialize()
{
    ++g_tally.comUninitialised;
    // The depth stops at zero, so an extra call is recorded here and cannot cancel a later
    // initialisation.
    if (g_tally.comDepth == 0)
        ++g_tally.comUnbalanced;
    else
        --g_tally.comDepth;
    // Tested before COM shuts down, while a link still alive can be blamed on this call.
    if (g_tally.objectsAlive != 0)
        ++g_tally.objectsAliveAtUninitialise;
    Real().coUninitialize();
}

HRESULT WINAPI CountedCoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context,
                                       REFIID iid, LPVOID* out)
{
    if (g_faults.failCoCreateInstance) {
        *out = 0;
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT result = Real().coCreateInstance(classId, outer, context, iid, out);
    // Only requests for IShellLinkA are wrapped; other interfaces go back as they are and
    // uncounted. The cast matters because CountedLink has two bases and the caller will read the
    // void pointer as an IShellLinkA.
    if (SUCCEEDED(result) && IsEqualIID(iid, SHELL_LINK_A))
        *out = static_cast<IShellLinkA*>(new CountedLink(static_cast<IShellLinkA*>(*out)));
    return result;
}

HANDLE WINAPI CountedOpenProcess(DWORD access, BOOL inherit, DWORD id)
{
    HANDLE process = Real().openProcess(access, inherit, id);
    if (process != 0) {
        g_processes.insert(process);
        ++g_tally.processesOpened;
        ++g_tally.processesOpen;
    }
    return process;
}

BOOL WINAPI CountedCloseHandle(HANDLE handle)
{
    // Only handles from OpenProcess are known here. Open two and close the first twice:
    // processesOpen ends at 1 and unknownHandleCloses at 1.
    if (g_processes.erase(handle) == 0)
        ++g_tally.unknownHandleCloses;
    else
        --g_tally.processesOpen;
    return Real().closeHandle(handle);
}

LRESULT WINAPI CountedSendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT flags, UINT timeout, PDWORD_PTR answer)
{
    // Zero with ERROR_TIMEOUT looks like a window that did not answer; the message is not sent.
    if (g_faults.failSendMessage) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    return Real().sendMessageTimeout(window, message, wParam, lParam, flags, timeout, answer);
}

BOOL WINAPI CountedGetSpecialFolderPath(HWND owner, LPSTR path, int id, BOOL create)
{
    // The range test guards the array index. An id of 64 or more, or one with no redirection, goes
    // to the real function; a redirected one ignores owner and create.
    if (id >= 0 && id < 64 && !g_faults.redirectedFolder[id].empty()) {
        strcpy(path, g_faults.redirectedFolder[id].c_str());
        return TRUE;
    }
    return Real().getSpecialFolderPath(owner, path, id, create);
}

// The cast to void* drops the type, so the compiler cannot notice a replacement whose signature
// differs from the function it stands in for.
struct PatchEntry {
    const char* dll;
    const char* function;
    void* replacement;
};

const PatchEntry PATCHES[] = {
    {"kernel32.dll", "FindFirstFileA", reinterpret_cast<void*>(CountedFindFirstFile)},
    {"kernel32.dll", "FindNextFileA", reinterpret_cast<void*>(CountedFindNextFile)},
    {"kernel32.dll", "FindClose", reinterpret_cast<void*>(CountedFindClose)},
    {"kernel32.dll", "LocalAlloc", reinterpret_cast<void*>(CountedLocalAlloc)},
    {"kernel32.dll", "LocalFree", reinterpret_cast<void*>(CountedLocalFree)},
    {"ole32.dll", "CoInitialize", reinterpret_cast<void*>(CountedCoInitialize)},
    {"ole32.dll", "CoUninitialize", reinterpret_cast<void*>(CountedCoUninitialize)},
    {"ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(CountedCoCreateInstance)},
    {"kernel32.dll", "OpenProcess", reinterpret_cast<void*>(CountedOpenProcess)},
    {"kernel32.dll", "CloseHandle", reinterpret_cast<void*>(CountedCloseHandle)},
    {"user32.dll", "SendMessageTimeoutA", reinterpret_cast<void*>(CountedSendMessageTimeout)},
    {"shell32.dll", "SHGetSpecialFolderPathA",
     reinterpret_cast<void*>(CountedGetSpecialFolderPath)},
};

} // namespace

// Returns an empty string when everything balances, otherwise one phrase per broken rule. With 3
// searches opened and 1 still open it gives "1 of 3 searches left open; ".
std::string DescribeImbalance(const ResourceTally& t)
{
    // Every format must take exactly two long values, in the order a, b. The totals and the
    // unbalanced count are separate rows because order matters: one CoUninitialize followed by one
    // CoInitialize gives equal totals of 1, and only comUnbalanced shows the mistake.
    struct Line {
        bool broken;
        const char* format;
        long a;
        long b;
    } lines[] = {
        {t.searchesOpen != 0, "%ld of %ld searches left open; ", t.searchesOpen, t.searchesOpened},
        {t.unknownSearchUses != 0, "%ld uses of a closed or unknown search (%ld opened); ",
         t.unknownSearchUses, t.searchesOpened},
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
        {t.objectsAliveAtUninitialise != 0,
         "%ld of %ld CoUninitialize calls with a shell-link object alive; ",
         t.objectsAliveAtUninitialise, t.comUninitialised},
        {t.realObjectsLeaked != 0, "%ld of %ld real shell-link objects kept references; ",
         t.realObjectsLeaked, t.objectsCreated},
        {t.processesOpen != 0, "%ld of %ld process handles not closed; ", t.processesOpen,
         t.processesOpened},
        {t.unknownHandleCloses != 0, "%ld closes of handles it did not open (%ld opened); ",
         t.unknownHandleCloses, t.processesOpened},
    };
    std::string described;
    for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
        if (!lines[i].broken)
            continue;
        char text[200];
        _snprintf(text, sizeof text, lines[i].format, lines[i].a, lines[i].b);
        // _snprintf writes no terminator when the text fills the buffer, so the last byte is set
        // by hand.
        text[sizeof text - 1] = '\0';
        described += text;
    }
    return described;
}

ResourceCounting::ResourceCounting(HMODULE module, const ResourceFaults& faults)
{
    Real();
    // Clearing by memset requires ResourceTally to stay a plain struct of numbers. The faults hold
    // strings, so they are assigned instead.
    memset(&g_tally, 0, sizeof g_tally);
    g_faults = faults;
    g_searches.clear();
    g_blocks.clear();
    g_processes.clear();
    g_findFirstCalls = g_findNextCalls = g_localAllocCalls = 0;
    // Patching comes last, so the first hooked call already finds clean counts and the new faults.
    for (size_t i = 0; i < sizeof PATCHES / sizeof PATCHES[0]; ++i) {
        ImportPatch* patch =
            new ImportPatch(module, PATCHES[i].dll, PATCHES[i].function, PATCHES[i].replacement);
        // A patch that did not take is remembered by function name for Complete, and the object is
        // still kept so that the destructor deletes it.
        if (!patch->Active())
            names_.push_back(PATCHES[i].function);
        patches_.push_back(patch);
    }
}

ResourceCounting::~ResourceCounting()
{
    // Patches are removed newest first. Counting down from size() keeps the unsigned index from
    // wrapping below zero.
    for (size_t i = patches_.size(); i > 0; --i)
        delete patches_[i - 1];
    // The tally is not cleared here, so its figures last until the next construction.
    g_faults = ResourceFaults();
}

// Fills missing with the functions that could not be patched, each followed by a space, and
// returns true if none remain. Exempt is searched as plain text, so "LocalFree CloseHandle"
// excuses both.
bool ResourceCounting::Complete(std::string* missing, const std::string& exempt) const
{
    missing->clear();
    for (size_t i = 0; i < names_.size(); ++i) {
        if (exempt.find(names_[i]) == std::string::npos)
            *missing += names_[i] + " ";
    }
    return missing->empty();
}

// This is the live tally, not a snapshot; copy it to keep figures beyond the next construction.
const ResourceTally& ResourceCounting::Tally() const
{
    return g_tally;
}

// Changes take effect at the next hooked call, but the call counts carry on: setting
// failFindNextEvery to 2 after three calls makes the fourth fail.
ResourceFaults& ResourceCounting::Faults()
{
    return g_faults;
}
