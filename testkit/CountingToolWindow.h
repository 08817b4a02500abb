// A top-level window that plays the running tool: it counts the exit
// commands it receives and destroys itself on a given one, which ends its
// thread's message loop. Shared by the fake tool process and the benchmark,
// which link no GoogleTest.
#ifndef ARRAYMON_TESTKIT_COUNTINGTOOLWINDOW_H
#define ARRAYMON_TESTKIT_COUNTINGTOOLWINDOW_H

#include <windows.h>

const UINT TOOL_EXIT_COMMAND = 0xE141;
const long NEVER_CLOSE = 0;

// Creates the window on the calling thread, titled title. Each exit command
// adds one to *commands; the one that makes it closeAfter (NEVER_CLOSE:
// none) destroys the window. 0 when the window cannot be created.
HWND CreateCountingToolWindow(const char* title, volatile long* commands, long closeAfter);

#endif
