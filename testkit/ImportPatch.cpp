#include "testkit/ImportPatch.h"

#include <string.h>

bool VisitImportSlots(HMODULE module, ImportSlotVisitor visit, void* context)
{
    if (module == 0)
        module = GetModuleHandleA(0);
    BYTE* base = reinterpret_cast<BYTE*>(module);
    IMAGE_DOS_HEADER* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    IMAGE_NT_HEADERS* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return false;
    IMAGE_IMPORT_DESCRIPTOR* import =
        reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; import->Name != 0; ++import) {
        const char* dll = reinterpret_cast<char*>(base + import->Name);
        DWORD namesRva = import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk
                                                          : import->FirstThunk;
        IMAGE_THUNK_DATA* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesRva);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (!visit(dll, reinterpret_cast<char*>(byName->Name),
                       reinterpret_cast<void**>(&slots->u1.Function), context))
                return true;
        }
    }
    return false;
}

namespace {

struct SlotSearch {
    const char* dll;
    const char* function;
    void** slot;
};

bool MatchSlot(const char* dll, const char* function, void** slot, void* context)
{
    SlotSearch* search = static_cast<SlotSearch*>(context);
    if (_stricmp(dll, search->dll) != 0 || strcmp(function, search->function) != 0)
        return true;
    search->slot = slot;
    return false;
}

} // namespace

void** FindImportSlot(HMODULE module, const char* dll, const char* function)
{
    SlotSearch search = {dll, function, 0};
    VisitImportSlots(module, MatchSlot, &search);
    return search.slot;
}

// The slot of dll's export of function: its address, as an offset from
// the DLL's base, or 0.
static DWORD* FindExportSlot(HMODULE dll, const char* function)
{
    BYTE* base = reinterpret_cast<BYTE*>(dll);
    IMAGE_DOS_HEADER* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    IMAGE_NT_HEADERS* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0)
        return 0;
    IMAGE_EXPORT_DIRECTORY* exports =
        reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    DWORD* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
    WORD* ordinals = reinterpret_cast<WORD*>(base + exports->AddressOfNameOrdinals);
    DWORD* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        // The name's index is not the function's: if names[2] matches and ordinals[2] is 5, the
        // slot is functions[5].
        if (strcmp(reinterpret_cast<char*>(base + names[i]), function) == 0)
            return &functions[ordinals[i]];
    }
    return 0;
}

static void WriteOffset(DWORD* slot, DWORD value)
{
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = value;
    // VirtualProtect fails without a place for the old protection, so the variable is used again
    // for it.
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

ExportPatch::ExportPatch(const char* dll, const char* function, void* replacement)
    : slot_(0), originalOffset_(0), original_(0)
{
    HMODULE module = GetModuleHandleA(dll);
    if (module == 0)
        return;
    // Looked up before the write, because afterwards the same call answers replacement.
    original_ = reinterpret_cast<void*>(GetProcAddress(module, function));
    DWORD* slot = FindExportSlot(module, function);
    if (slot == 0 || original_ == 0)
        return;
    slot_ = slot;
    // Kept as an offset, as the table holds it. With the DLL at 0x70000000 and replacement at
    // 0x00401000, the new offset is 0x90401000, and adding the base wraps back to 0x00401000.
    originalOffset_ = *slot;
    // A 32-bit process: the offset wraps round to any address.
    WriteOffset(slot_, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(replacement) -
                                          reinterpret_cast<ULONG_PTR>(module)));
    // The patch counts only if a real lookup answers replacement. Otherwise the old offset goes
    // back and slot_ is cleared, so Active() is false and the destructor leaves the table alone.
    if (reinterpret_cast<void*>(GetProcAddress(module, function)) != replacement) {
        WriteOffset(slot_, originalOffset_);
        slot_ = 0;
    }
}

ExportPatch::~ExportPatch()
{
    if (slot_ != 0)
        WriteOffset(slot_, originalOffset_);
}

static void WriteSlot(void** slot, void* value)
{
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof *slot);
}

ImportPatch::ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement)
    : slot_(FindImportSlot(module, dll, function)), original_(0)
{
    if (slot_ == 0)
        return;
    // This may be the replacement of an earlier ImportPatch, so patches of the same import must
    // end in the reverse order of their making.
    original_ = *slot_;
    WriteSlot(slot_, replacement);
}

ImportPatch::~ImportPatch()
{
    if (slot_ != 0)
        WriteSlot(slot_, original_);
}
