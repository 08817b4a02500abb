// Figure 4: CloseRunningTool with a window that closes on the 1000th
// command, against the floor of the work it must do: the first FindWindowA,
// then after each SendMessageTimeoutA one FindWindowA; the send waits up to
// its 10 seconds (SMTO_NORMAL), as the routine's does, however long the
// system has counted the tool as hung. Also shown: the same with bare
// SendMessageA, which would wait for ever on a tool that never answers.
#include "bench/BenchShared.h"

#include <stdio.h>

#include "entry/CloseRunningTool.h"
#include "testkit/CountingToolWindow.h"

namespace {

const char BENCH_TITLE[] = "arraymon bench tool";
volatile long g_commands;
ToolWindowState g_tool;
HANDLE g_windowReady;

// The tool's window, on a thread of its own.
DWORD WINAPI ToolThread(void*)
{
    CreateCountingToolWindow(BENCH_TITLE, &g_tool);
    SetEvent(g_windowReady);
    MSG message;
    while (GetMessageA(&message, 0, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}

HANDLE StartToolWindow(long closeAt)
{
    g_commands = 0;
    g_tool.commands = &g_commands;
    g_tool.closeAfter = closeAt;
    g_tool.blockMs = 0;
    g_tool.release = 0;
    g_tool.window = 0;
    ResetEvent(g_windowReady);
    HANDLE thread = CreateThread(0, 0, ToolThread, 0, 0, 0);
    WaitForSingleObject(g_windowReady, 10000);
    return thread;
}

// The floor: the first search, then one search after every send, until the
// window is gone (at most 1001 sends, as the routine).
void CloseBare(bool timeoutSend)
{
    HWND window = FindWindowA(0, BENCH_TITLE);
    for (int sent = 0; window != 0 && sent <= 1000; ++sent) {
        if (timeoutSend) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(window, WM_COMMAND, TOOL_EXIT_COMMAND, 0, SMTO_NORMAL, 10000,
                                &answer);
        } else {
            SendMessageA(window, WM_COMMAND, TOOL_EXIT_COMMAND, 0);
        }
        window = FindWindowA(0, BENCH_TITLE);
    }
}

} // namespace

void CloseFigure(int runs)
{
    g_windowReady = CreateEventA(0, TRUE, FALSE, 0);
    // Ours, the floor with the routine's send, the floor with the bare one;
    // every other run in the opposite order.
    std::vector<double> samples[3];
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        for (int step = 0; step < 3; ++step) {
            int kind = run % 2 == 0 ? step : 2 - step;
            HANDLE thread = StartToolWindow(1000);
            double start = Now();
            if (kind == 0)
                ok = ok && CloseRunningTool(BENCH_TITLE) == 0;
            else
                CloseBare(kind == 1);
            samples[kind].push_back(Now() - start);
            ok = ok && g_commands == 1000;
            WaitForSingleObject(thread, 10000);
            CloseHandle(thread);
        }
    }
    PrintHeading("4. closing a tool that goes on the 1000th command (median of runs)",
                 "CloseRunningTool", samples[0]);
    PrintYardstick("floor: timeout sends, FindWindowA", samples[1], samples[0], 1.10);
    PrintYardstick("floor, bare SendMessageA sends", samples[2], samples[0], 0);
    // Where the time goes: the search after each command, and the send
    // with its bound against the plain one.
    HANDLE thread = StartToolWindow(NEVER_CLOSE);
    HWND window = g_tool.window;
    double start = Now();
    for (int i = 0; i < 1000; ++i)
        FindWindowA(0, BENCH_TITLE);
    double finds = Now() - start;
    start = Now();
    for (int i = 0; i < 1000; ++i)
        SendMessageA(window, WM_COMMAND, 0, 0);
    double sends = Now() - start;
    start = Now();
    DWORD_PTR answer;
    for (int i = 0; i < 1000; ++i)
        SendMessageTimeoutA(window, WM_COMMAND, 0, 0, SMTO_NORMAL, 10000, &answer);
    double timeouts = Now() - start;
    PostMessageA(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(g_windowReady);
    printf("  (1000 FindWindowA take %.1f ms, 1000 SendMessageA %.1f ms, 1000 "
           "SendMessageTimeoutA %.1f ms)%s\n\n",
           finds, sends, timeouts, ok ? "" : "  WARNING: a count was wrong");
}
