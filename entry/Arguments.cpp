// The check of the arguments that both exports take.
#include <windows.h>

#include "entry/Arguments.h"

bool IsUsableRequest(const LONG* selector, const char* displayName)
{
    return selector != 0 && displayName != 0 && displayName[0] != '\0';
}
