// The sample driver-interface library of the sample media, built once for
// each OS family with CTLBRIDGE_FAMILY naming it ("win2000-xp" or
// "win98-me"), so that the two differ as a real family's libraries do. It
// drives nothing; its version resource says it is a sample.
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
