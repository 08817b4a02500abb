#include "testkit/CallCensus.h"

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
    if (module == 0)
        module = GetModuleHandleA(0);
    BYTE* base = reinterpret_cast<BYTE*>(module);
    IMAGE_DOS_HEADER* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    IMAGE_NT_HEADERS* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (code_ == 0 || directory.VirtualAddress == 0)
        return;
    IMAGE_IMPORT_DESCRIPTOR* import =
        reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; import->Name != 0; ++import) {
        if (IsRuntimeLibrary(reinterpret_cast<char*>(base + import->Name)))
            continue;
        DWORD namesRva = import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk
                                                          : import->FirstThunk;
        IMAGE_THUNK_DATA* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesRva);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const char* name = reinterpret_cast<char*>(
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
            void** slot = reinterpret_cast<void**>(&slots->u1.Function);
            void* original = *slot;
            void* replacement;
            if (strcmp(name, "GetProcAddress") == 0) {
                // Counted, and its answers counted in turn.
                Stub* stub = MakeStub(name, reinterpret_cast<void*>(CountedGetProcAddress));
                if (stub == 0)
                    continue;
                systemGetProcAddress_ = original;
                replacement = stub->code;
            } else {
                Stub* stub = MakeStub(name, original);
                if (stub == 0)
                    continue;
                replacement = stub->code;
            }
            slots_.push_back(slot);
            originals_.push_back(original);
            WriteSlot(slot, replacement);
        }
    }
    FlushInstructionCache(GetCurrentProcess(), code_, CODE_BYTES);
    g_census = this;
    // The patching's own calls are none of the module's.
    for (size_t i = 0; i < stubs_.size(); ++i)
        stubs_[i]->count = 0;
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
