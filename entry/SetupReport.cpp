// The third export: the report of the process's last call.
#include <windows.h>

#include "entry/ArraymonSetup.h"
#include "fstool/FsTool.h"

extern "C" DWORD WINAPI GetArraymonSetupReport(char* buffer, DWORD size)
{
    return CopyCallReport(buffer, size);
}
