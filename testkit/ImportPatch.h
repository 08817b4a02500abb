// Test helper: replaces one entry of a module's import address table for
// the length of a scope, so that a test can make a system call fail or
// answer differently, in the shipped DLL or in a test program that links
// the toolkit statically.
#ifndef ARRAYMON_TESTKIT_IMPORTPATCH_H
#define ARRAYMON_TESTKIT_IMPORTPATCH_H

#include <windows.h>

class ImportPatch {
public:
    // Patches module's import of function from dll (names compared without
    // regard to case). module 0 means the test program itself.
    ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement);
    ~ImportPatch();

    // True when the import was found and patched.
    bool Active() const { return slot_ != 0; }
    // The original entry, to call through from a replacement.
    void* Original() const { return original_; }

    template <typename F>
    F OriginalAs() const { return reinterpret_cast<F>(original_); }

private:
    ImportPatch(const ImportPatch&);
    ImportPatch& operator=(const ImportPatch&);

    void** slot_;
    void* original_;
};

// The slot of module's import of function from dll, or 0.
void** FindImportSlot(HMODULE module, const char* dll, const char* function);

// Called with each import by name of a module: its DLL's name as the
// module spells it, the function and its slot; false stops the walk.
typedef bool (*ImportSlotVisitor)(const char* dll, const char* function, void** slot,
                                  void* context);
// Hands each import by name of module (0: this program) to visit, in
// table order; true when visit stopped the walk.
bool VisitImportSlots(HMODULE module, ImportSlotVisitor visit, void* context);

// Replaces the loaded system DLL dll's export of function for the length of
// a scope: every run-time lookup of it answers replacement, those of a
// module that is loading too (before any import of it could be patched).
// Imports bound before the scope keep the function itself.
class ExportPatch {
public:
    ExportPatch(const char* dll, const char* function, void* replacement);
    ~ExportPatch();
    bool Active() const { return slot_ != 0; }
    // The function itself, to call through from a replacement.
    void* Original() const { return original_; }

private:
    ExportPatch(const ExportPatch&);
    ExportPatch& operator=(const ExportPatch&);

    DWORD* slot_;
    DWORD originalOffset_;
    void* original_;
};

#endif
