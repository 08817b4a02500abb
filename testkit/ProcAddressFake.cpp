/*
 * Patches one module's GetProcAddress import with a static function that walks the live fakes from
 * g_innermost outward through outer_. The first fake whose function name and DLL handle both match
 * answers; otherwise the call goes on to g_system. Fakes must end in reverse order, because each
 * destructor just makes its own outer_ the head again.
 */
#include "testkit/ProcAddressFake.h"

#include <string.h>

namespace {
ProcAddressFake* g_innermost;
// The system's GetProcAddress, as the outermost fake found it: an inner
// fake's original entry may be the outer fake's replacement.
FARPROC(WINAPI* g_system)(HMODULE, LPCSTR);
} // namespace

ProcAddressFake::ProcAddressFake(HMODULE module, const char* dll, const char* function,
                                 void* replacement)
    : lookups(0), otherModuleLookups(0), dll_(dll), function_(function),
      replacement_(replacement), outer_(g_innermost),
      patch_(module, "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(Replacement))
{
    if (outer_ == 0)
        g_system = patch_.OriginalAs<FARPROC(WINAPI*)(HMODULE, LPCSTR)>();
    g_innermost = this;
}

ProcAddressFake::~ProcAddressFake()
{
    g_innermost = outer_;
}

bool ProcAddressFake::Active() const
{
    return patch_.Active() && GetModuleHandleA(dll_.c_str()) != 0;
}

FARPROC WINAPI ProcAddressFake::Replacement(HMODULE module, LPCSTR name)
{
    // An ordinal is no name.
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0) {
        for (ProcAddressFake* fake = g_innermost; fake != 0; fake = fake->outer_) {
            if (fake->function_ != name)
                continue;
            if (module != 0 && module == GetModuleHandleA(fake->dll_.c_str())) {
                ++fake->lookups;
                return reinterpret_cast<FARPROC>(fake->replacement_);
            }
            // The walk goes on, since an outer fake may cover the same name in the DLL asked for;
            // one lookup can count here and in that fake's lookups.
            ++fake->otherModuleLookups;
        }
    }
    return g_system(module, name);
}
