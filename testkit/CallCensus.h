// Test helper: counts every call that a module makes to the system for the
// length of a scope, by function name: through each import of its import
// table (the C runtime's excepted, whose imports are partly data) and
// through each function it finds at run time with GetProcAddress. Each
// slot is routed through a small counting stub that jumps on to whatever
// the slot held before, so fakes and counters installed earlier stay in
// force below it; a census started after them ends before them.
#ifndef ARRAYMON_TESTKIT_CALLCENSUS_H
#define ARRAYMON_TESTKIT_CALLCENSUS_H

#include <windows.h>

#include <map>
#include <string>
#include <vector>

class CallCensus {
public:
    // module 0: this program.
    explicit CallCensus(HMODULE module);
    ~CallCensus();
    // The calls made so far, by function name; names never called are left
    // out. GetProcAddress counts as a call of its own.
    std::map<std::string, long> Counts() const;

private:
    CallCensus(const CallCensus&);
    CallCensus& operator=(const CallCensus&);
    struct Stub;
    Stub* MakeStub(const std::string& name, void* target);
    static bool RouteSlot(const char* dll, const char* function, void** slot, void* context);
    static FARPROC WINAPI CountedGetProcAddress(HMODULE module, LPCSTR name);

    BYTE* code_;      // the stubs, executable
    size_t used_;     // stubs made
    std::vector<Stub*> stubs_;
    std::vector<void**> slots_;
    std::vector<void*> originals_;
    void* systemGetProcAddress_;
    CallCensus* outer_;
};

#endif
