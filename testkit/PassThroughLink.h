// Test helper: stands between the code under test and the real shell-link
// object. Forwards every call, fails the ones a test switches on, logs the
// settings and the save, and counts the references the caller holds.
#ifndef ARRAYMON_TESTKIT_PASSTHROUGHLINK_H
#define ARRAYMON_TESTKIT_PASSTHROUGHLINK_H

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

// The calls of the object that fail instead of reaching the real one.
struct LinkFaults {
    bool noPersist; // QueryInterface(IPersistFile) answers E_NOINTERFACE
    bool failSetPath;
    bool failSetWorkingDirectory;
    bool failSetDescription;
    bool failSave; // nothing is written
};

// What the objects saw, shared by every object of one scope.
struct LinkEvents {
    LinkFaults faults;
    long created;        // objects made
    long alive;          // objects not yet released by the caller
    long released;       // objects the caller released to the end
    long references;     // references the caller holds on live objects
    long realLeaked;     // real objects that kept references after the wrapper went
    std::vector<std::string> calls; // "SetPath ...", "Save ... remember", ...
    LinkEvents() : faults(), created(0), alive(0), released(0), references(0), realLeaked(0) {}
};

// Wraps real (an IShellLinkA from CoCreateInstance; the wrapper takes over
// its reference) and reports to events.
IShellLinkA* WrapShellLink(IShellLinkA* real, LinkEvents* events);

#endif
