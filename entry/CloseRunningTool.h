// The closing of a running tool, which both operations start with.
#ifndef ARRAYMON_ENTRY_CLOSERUNNINGTOOL_H
#define ARRAYMON_ENTRY_CLOSERUNNINGTOOL_H

// Sends the tool's exit command to the top-level window titled title until
// none is left (0) or after 1001 commands (-1); -1 as well when a command
// is not handled in time. Then waits, at most 10 seconds in all, for the
// processes that owned those windows to end.
int CloseRunningTool(const char* title);

#endif
