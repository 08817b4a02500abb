// Test helper: answers a module's run-time lookup of one system function
// (its import of GetProcAddress; module 0: this program) with a replacement
// for the length of a scope. Every other lookup goes to the system. Fakes
// may nest, innermost first; each ends in the reverse order of its start.
#ifndef ARRAYMON_TESTKIT_PROCADDRESSFAKE_H
#define ARRAYMON_TESTKIT_PROCADDRESSFAKE_H

#include <windows.h>

#include <string>

#include "testkit/ImportPatch.h"

class ProcAddressFake {
public:
    ProcAddressFake(HMODULE module, const char* function, void* replacement);
    ~ProcAddressFake();
    bool Active() const { return patch_.Active(); }
    // How often the replacement was handed out.
    int lookups;

private:
    ProcAddressFake(const ProcAddressFake&);
    ProcAddressFake& operator=(const ProcAddressFake&);
    static FARPROC WINAPI Replacement(HMODULE module, LPCSTR name);

    std::string function_;
    void* replacement_;
    ProcAddressFake* outer_;
    ImportPatch patch_;
};

#endif
