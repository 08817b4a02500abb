// The window that plays the running tool, for the tests' tool threads, the
// fake tool process and the benchmark (which links no GoogleTest): a
// top-level window that counts the exit commands it receives and destroys
// itself on a given one, which ends its thread's message loop.
#ifndef ARRAYMON_TESTKIT_COUNTINGTOOLWINDOW_H
#define ARRAYMON_TESTKIT_COUNTINGTOOLWINDOW_H

#include <windows.h>

const UINT TOOL_EXIT_COMMAND = 0xE141;
const long NEVER_CLOSE = 0;
// Posted to the window: its thread stays busy for wParam milliseconds (a
// tool scanning its disks), handling no message meanwhile; set, the state's
// release event ends that at once.
const UINT TOOL_BUSY_MESSAGE = WM_APP + 1;

// What the window works with; it must outlive the window.
struct ToolWindowState {
    volatile long* commands; // one added for each exit command
    long closeAfter;         // the command that destroys the window, or NEVER_CLOSE
    DWORD blockMs;           // how long each command's handler waits for release at most
    HANDLE release;          // an event; set, it ends the wait at once (0: no wait)
    HWND volatile window;    // the window; 0 once it is destroyed
};

// Creates the window on the calling thread, titled title, and records it in
// state->window. An exit command is WM_COMMAND 0xE141 from no control
// (lParam 0), as a menu sends it. 0 when the window cannot be created.
HWND CreateCountingToolWindow(const char* title, ToolWindowState* state);

#endif
