// The check of the arguments that both exports take.
#ifndef ARRAYMON_ENTRY_ARGUMENTS_H
#define ARRAYMON_ENTRY_ARGUMENTS_H

#include <windows.h>

// True when both operations can go on with their arguments: a selector
// address and a display name that is not empty (an empty title would match
// arbitrary untitled windows).
bool IsUsableRequest(const LONG* selector, const char* displayName);

#endif
