#include "testkit/CallCensus.h"

#include "testkit/ImportPatch.h"

#include <string.h>

namespace {

const size_t STUB_BYTES = 16;
const size_t CODE_BYTES = 65536;

CallCensus* g_census;

void WriteSlot(void** slot, void* value)
{
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

// The C runtime's imports are partly data (_iob), and no system call.
bool IsRuntimeLibrary(const char* dll)
{
    return _strnicmp(dll, "msvcr", 5) == 0 || _strnicmp(dll, "ucrtbase", 8) == 0 ||
           _strnicmp(dll, "api-ms-win-crt", 14) == 0;
}

} // namespace

struct CallCensus::Stub {
    std::string name;
    void* target;
    volatile long count;
    BYTE* code;
};

CallCensus::CallCensus(HMODULE module)
    : code_(static_cast<BYTE*>(
          VirtualAlloc(0, CODE_BYTES, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE))),
      used_(0), systemGetProcAddress_(0), outer_(g_census)
{
    if (code_ == 0)
        return;
    VisitImportSlots(module, RouteSlot, this);
    FlushInstructionCache(GetCurrentProcess(), code_, CODE_BYTES);
    g_census = this;
    // The patching's own calls are none of the module's.
    for (size_t i = 0; i < stubs_.size(); ++i)
        stubs_[i]->count = 0;
}

// Routes one import through a counting stub.
bool CallCensus::RouteSlot(const char* dll, const char* function, void** slot, void* context)
{
    CallCensus* census = static_cast<CallCensus*>(context);
    if (IsRuntimeLibrary(dll))
        return true;
    void* original = *slot;
    // GetProcAddress is counted, and its answers are counted in turn.
    bool lookup = strcmp(function, "GetProcAddress") == 0;
    Stub* stub = census->MakeStub(
        function, lookup ? reinterpret_cast<void*>(CountedGetProcAddress) : original);
    if (stub == 0)
        return true;
    if (lookup)
        census->systemGetProcAddress_ = original;
    census->slots_.push_back(slot);
    census->originals_.push_back(original);
    WriteSlot(slot, stub->code);
    return true;
}

CallCensus::~CallCensus()
{
    for (size_t i = slots_.size(); i > 0; --i)
        WriteSlot(slots_[i - 1], originals_[i - 1]);
    g_census = outer_;
    for (size_t i = 0; i < stubs_.size(); ++i)
        delete stubs_[i];
    // Freed only now: a call that is under way in a stub has returned.
    if (code_ != 0)
        VirtualFree(code_, 0, MEM_RELEASE);
}

// inc dword ptr [count]; jmp dword ptr [target]: touches neither the stack
// nor a register the callee reads, so it serves any calling convention.
CallCensus::Stub* CallCensus::MakeStub(const std::string& name, void* target)
{
    if (code_ == 0 || (used_ + 1) * STUB_BYTES > CODE_BYTES)
        return 0;
    Stub* stub = new Stub;
    stub->name = name;
    stub->target = target;
    stub->count = 0;
    stub->code = code_ + used_ * STUB_BYTES;
    ++used_;
    BYTE* p = stub->code;
    DWORD countAddress = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(&stub->count));
    DWORD targetAddress = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(&stub->target));
    p[0] = 0xFF;
    p[1] = 0x05;
    memcpy(p + 2, &countAddress, 4);
    p[6] = 0xFF;
    p[7] = 0x25;
    memcpy(p + 8, &targetAddress, 4);
    memset(p + 12, 0xCC, STUB_BYTES - 12);
    stubs_.push_back(stub);
    return stub;
}

FARPROC WINAPI CallCensus::CountedGetProcAddress(HMODULE module, LPCSTR name)
{
    CallCensus* census = g_census;
    typedef FARPROC(WINAPI * Lookup)(HMODULE, LPCSTR);
    FARPROC found = reinterpret_cast<Lookup>(census->systemGetProcAddress_)(module, name);
    // Ordinals and misses go back as the system gave them.
    if (found == 0 || HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0)
        return found;
    void* target = reinterpret_cast<void*>(found);
    for (size_t i = 0; i < census->stubs_.size(); ++i) {
        Stub* stub = census->stubs_[i];
        if (stub->target == target && stub->name == name)
            return reinterpret_cast<FARPROC>(stub->code);
    }
    // No flush of the instruction cache, which x86 keeps coherent itself:
    // through this program's own imports it would count as a call.
    Stub* stub = census->MakeStub(name, target);
    return stub != 0 ? reinterpret_cast<FARPROC>(stub->code) : found;
}

std::map<std::string, long> CallCensus::Counts() const
{
    std::map<std::string, long> counts;
    for (size_t i = 0; i < stubs_.size(); ++i) {
        if (stubs_[i]->count != 0)
            counts[stubs_[i]->name] += stubs_[i]->count;
    }
    return counts;
}
