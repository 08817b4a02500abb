// The sample tool of the sample media: a small windowed program whose main
// window is titled by its first argument (default "QUENLO ARRAYMON"). Like
// the real tool it exits when its main window receives the command 0xE141,
// which is how a setup closes it before replacing its files.
#include <windows.h>

#include <stdlib.h>

static const UINT TOOL_EXIT_COMMAND = 0xE141;
static const char DEFAULT_TITLE[] = "QUENLO ARRAYMON";
static const char WINDOW_CLASS[] = "QuenloArraymonSample";
static const char SAMPLE_TEXT[] =
    "Sample Arraymon from the ArraymonSetup sample media.\r\n"
    "It monitors no arrays; a setup closes it with command 0xE141.";

static LRESULT CALLBACK MainWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        CreateWindowExA(0, "STATIC", SAMPLE_TEXT, WS_CHILD | WS_VISIBLE, 10, 10, 380, 60, window,
                        0, create->hInstance, 0);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == TOOL_EXIT_COMMAND) {
            DestroyWindow(window);
            return 0;
        }
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)previous;
    (void)commandLine;
    // The argument comes parsed and unquoted from the C runtime.
    const char* title = __argc > 1 ? __argv[1] : DEFAULT_TITLE;

    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = MainWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(0, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = WINDOW_CLASS;
    if (RegisterClassA(&windowClass) == 0)
        return 1;

    HWND window = CreateWindowExA(0, WINDOW_CLASS, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 420, 140, 0, 0, instance, 0);
    if (window == 0)
        return 1;
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    while (GetMessageA(&message, 0, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
