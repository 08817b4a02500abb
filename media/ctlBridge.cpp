// The sample driver-interface library of the sample media, built once for
// each OS family with CTLBRIDGE_FAMILY naming it ("win2000-xp" or
// "win98-me"), so that an installed copy tells which build it is.
#include <windows.h>

#ifndef CTLBRIDGE_FAMILY
#error "CTLBRIDGE_FAMILY must name the family of this build"
#endif

// The family folder of the media that this build belongs in.
extern "C" __declspec(dllexport) const char* GetBridgeFamily(void)
{
    return CTLBRIDGE_FAMILY;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}
