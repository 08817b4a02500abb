// fake_tool.exe TITLE CLOSE_AFTER LINGER_MS MAPPING HOLD_PATH
// Plays a running tool in its own process: a window titled TITLE that
// destroys itself on exit command number CLOSE_AFTER (0: never), counting
// the commands in the shared mapping MAPPING; it holds HOLD_PATH open
// without write or delete sharing, and stays LINGER_MS after its window is
// gone. Signals the event MAPPING-ready once its window exists. MAPPING "-"
// counts in the process alone: a shell test's file holder, which runs until
// it is ended.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "testkit/CountingToolWindow.h"

int main(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    long closeAfter = atol(argv[2]);
    DWORD lingerMs = static_cast<DWORD>(atol(argv[3]));
    static long ownCount = 0;
    volatile long* commands = &ownCount;
    if (lstrcmpA(argv[4], "-") != 0) {
        HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, argv[4]);
        commands = static_cast<volatile long*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    }
    if (commands == 0)
        return 3;
    HANDLE held = INVALID_HANDLE_VALUE;
    if (argv[5][0] != '\0')
        held = CreateFileA(argv[5], GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);

    ToolWindowState state = {commands, closeAfter, 0, 0, 0};
    HWND window = CreateCountingToolWindow(argv[1], &state);
    if (window == 0)
        return 4;
    char readyName[300];
    _snprintf(readyName, sizeof readyName, "%s-ready", argv[4]);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName);
    if (ready != 0)
        SetEvent(ready);

    MSG message;
    while (GetMessageA(&message, 0, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    Sleep(lingerMs);
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    return 0;
}
