#include "testkit/CountingToolWindow.h"

static const char WINDOW_CLASS[] = "ArraymonCountingTool";

// The window's extra bytes: where it counts, and the command that closes it.
static const int COMMANDS_SLOT = 0;
static const int CLOSE_AFTER_SLOT = sizeof(LONG_PTR);

struct CountingSetup {
    volatile long* commands;
    long closeAfter;
};

static LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const CountingSetup* setup = static_cast<const CountingSetup*>(
            reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(window, COMMANDS_SLOT, reinterpret_cast<LONG_PTR>(setup->commands));
        SetWindowLongPtrA(window, CLOSE_AFTER_SLOT, setup->closeAfter);
    }
    if (message == WM_COMMAND && LOWORD(wParam) == TOOL_EXIT_COMMAND) {
        volatile long* commands =
            reinterpret_cast<volatile long*>(GetWindowLongPtrA(window, COMMANDS_SLOT));
        long closeAfter = static_cast<long>(GetWindowLongPtrA(window, CLOSE_AFTER_SLOT));
        long count = InterlockedIncrement(commands);
        if (closeAfter != NEVER_CLOSE && count == closeAfter)
            DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateCountingToolWindow(const char* title, volatile long* commands, long closeAfter)
{
    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = CountingProcedure;
    windowClass.cbWndExtra = 2 * sizeof(LONG_PTR);
    windowClass.hInstance = GetModuleHandleA(0);
    windowClass.lpszClassName = WINDOW_CLASS;
    // A later window of the process finds the class registered already.
    RegisterClassA(&windowClass);
    CountingSetup setup = {commands, closeAfter};
    return CreateWindowExA(0, WINDOW_CLASS, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0,
                           windowClass.hInstance, &setup);
}
