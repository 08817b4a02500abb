// Test helper: answers a module's run-time lookup of one function of one
// system DLL (its import of GetProcAddress; module 0: this program) with a
// replacement for the length of a scope. Every other lookup, the same name
// in another DLL too, goes to the system. Fakes may nest, innermost first;
// each ends in the reverse order of its start.
#ifndef ARRAYMON_TESTKIT_PROCADDRESSFAKE_H
#define ARRAYMON_TESTKIT_PROCADDRESSFAKE_H

#include <windows.h>

#include <string>

#include "testkit/ImportPatch.h"

class ProcAddressFake {
public:
    // dll: the system DLL whose function is faked ("kernel32.dll"); a
    // replacement of 0 answers that the DLL lacks the function.
    ProcAddressFake(HMODULE module, const char* dll, const char* function, void* replacement);
    ~ProcAddressFake();
    // True when every lookup of the function in that DLL goes through the
    // fake: the module's GetProcAddress is patched and the DLL is loaded
    // (an unloaded one is found by no lookup).
    bool Active() const;
    // How often the replacement was handed out.
    int lookups;
    // Lookups of the same name in other modules, handed to the system.
    int otherModuleLookups;

private:
    ProcAddressFake(const ProcAddressFake&);
    ProcAddressFake& operator=(const ProcAddressFake&);
    static FARPROC WINAPI Replacement(HMODULE module, LPCSTR name);

    std::string dll_;
    std::string function_;
    void* replacement_;
    ProcAddressFake* outer_;
    ImportPatch patch_;
};

#endif
