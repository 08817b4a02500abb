// Closes a running copy of the tool: sends its exit command to the window
// titled with the display name until no such window is left, then waits a
// bounded time for the processes that owned those windows, which may still
// hold the tool's files open while they shut down.
#include <windows.h>

#include "entry/CloseRunningTool.h"
#include "fstool/FsTool.h"

static const UINT TOOL_EXIT_COMMAND = 0xE141;
static const int COMMAND_LIMIT = 1000;
// A command that the tool does not handle within this time ends the call.
static const UINT COMMAND_TIMEOUT_MS = 10000;
static const DWORD PROCESS_WAIT_MS = 10000;

struct ToolProcesses {
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD ids[MAXIMUM_WAIT_OBJECTS];
    DWORD count;
};

// Notes the process that owns window, opened for waiting only. The calling
// process, processes already noted, and processes that cannot be opened are
// not waited for.
static void NoteToolProcess(ToolProcesses* processes, HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == 0 || processId == GetCurrentProcessId())
        return;
    for (DWORD i = 0; i < processes->count; ++i) {
        if (processes->ids[i] == processId)
            return;
    }
    if (processes->count == MAXIMUM_WAIT_OBJECTS)
        return;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == 0)
        return;
    processes->handles[processes->count] = process;
    processes->ids[processes->count] = processId;
    ++processes->count;
}

static void WaitForToolProcesses(const ToolProcesses* processes)
{
    if (processes->count == 0)
        return;
    WaitForMultipleObjects(processes->count, processes->handles, TRUE, PROCESS_WAIT_MS);
}

static void CloseToolProcesses(ToolProcesses* processes)
{
    for (DWORD i = 0; i < processes->count; ++i)
        CloseHandle(processes->handles[i]);
    processes->count = 0;
}

// Sends one exit command. False when the window is still there but did not
// handle the command in time or the send failed.
//
// A tool busy with its disks handles no message for a while, and the system
// then counts its window as hung; it gets its full time all the same, since
// it may well handle the command before the time is up (no SMTO_ABORTIFHUNG).
// SMTO_NORMAL, not SMTO_BLOCK: while it waits, the setup's thread still
// answers messages that other threads send to its own windows, as a plain
// SendMessage does. A tool that sends to the setup's windows while it shuts
// down (a broadcast) would otherwise wait for the setup while the setup
// waits for it, and the close would fail after its time for nothing.
static bool SendExitCommand(HWND window)
{
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(window, WM_COMMAND, TOOL_EXIT_COMMAND, 0, SMTO_NORMAL,
                            COMMAND_TIMEOUT_MS, &answer) != 0)
        return true;
    // A window that went away on its own before the send is no failure.
    return IsWindow(window) == FALSE;
}

int CloseRunningTool(const char* title)
{
    HWND window = FindWindowA(0, title);
    if (window == 0) {
        LogStepOutcome("no tool window titled", title, 0, 0);
        return 0;
    }
    DWORD started = IsCallLogged() ? GetTickCount() : 0;

    ToolProcesses processes;
    processes.count = 0;
    int result = 0;
    int commands = 0;
    // A window that stays is the same window: its process is asked for once.
    HWND noted = 0;
    for (;;) {
        if (window != noted) {
            NoteToolProcess(&processes, window);
            noted = window;
        }
        ++commands;
        if (!SendExitCommand(window)) {
            RecordStepFailure(STEP_CLOSE_TOOL, "the window did not take the exit command in 10 s:",
                              title, 0, 0, static_cast<ResultCode>(-1), GetLastError());
            result = -1;
            break;
        }
        window = FindWindowA(0, title);
        if (commands > COMMAND_LIMIT) {
            RecordStepFailure(STEP_CLOSE_TOOL, "the window stayed after 1001 exit commands:", title,
                              0, 0, static_cast<ResultCode>(-1), ERROR_SUCCESS);
            result = -1;
            break;
        }
        if (window == 0)
            break;
    }
    if (result == 0)
        WaitForToolProcesses(&processes);
    CloseToolProcesses(&processes);
    if (result == 0) {
        LogStepNumber("closed the tool window", title, static_cast<uint32_t>(commands),
                      "exit commands");
        LogStepNumber("the tool's processes ended or the wait ran out after", 0,
                      GetTickCount() - started, "ms");
    }
    return result;
}
