#include "testkit/CountingToolWindow.h"

static const char WINDOW_CLASS[] = "ArraymonCountingTool";

static LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        ToolWindowState* state = static_cast<ToolWindowState*>(
            reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        state->window = window;
    }
    ToolWindowState* state =
        reinterpret_cast<ToolWindowState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (state == 0)
        return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_COMMAND && LOWORD(wParam) == TOOL_EXIT_COMMAND && lParam == 0) {
        long count = InterlockedIncrement(state->commands);
        if (state->blockMs != 0 && state->release != 0)
            WaitForSingleObject(state->release, state->blockMs);
        if (state->closeAfter != NEVER_CLOSE && count == state->closeAfter)
            DestroyWindow(window);
        return 0;
    }
    if (message == TOOL_BUSY_MESSAGE) {
        if (state->release != 0)
            WaitForSingleObject(state->release, static_cast<DWORD>(wParam));
        else
            Sleep(static_cast<DWORD>(wParam));
        return 0;
    }
    if (message == WM_DESTROY) {
        state->window = 0;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateCountingToolWindow(const char* title, ToolWindowState* state)
{
    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = CountingProcedure;
    windowClass.hInstance = GetModuleHandleA(0);
    windowClass.lpszClassName = WINDOW_CLASS;
    // A later window of the process finds the class registered already.
    RegisterClassA(&windowClass);
    state->window = 0;
    return CreateWindowExA(0, WINDOW_CLASS, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0,
                           windowClass.hInstance, state);
}
