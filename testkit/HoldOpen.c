/*
 * HoldOpen FILE LINE: opens FILE with no sharing at all, as a program that
 * holds a file does (no other open succeeds, not even for reading), runs
 * the command line LINE while it is held, waits for it, then closes FILE.
 * LINE's output goes where HoldOpen's goes. Exit status: LINE's exit code;
 * 3 when FILE cannot be opened or LINE cannot be started (or did not end
 * within the bound), 4 for a usage error.
 */
#include <windows.h>

#include <stdio.h>

/* Every wait in a test is bounded. */
#define RUN_LIMIT_MS 240000

int main(int argc, char** argv)
{
    static char command[32768];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    HANDLE held;
    DWORD code = 3;

    if (argc != 3 || lstrlenA(argv[2]) >= (int)sizeof command) {
        fprintf(stderr, "usage: HoldOpen FILE LINE\n");
        return 4;
    }
    held = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "HoldOpen: %s cannot be opened (error %lu)\n", argv[1],
                (unsigned long)GetLastError());
        return 3;
    }
    lstrcpyA(command, argv[2]);
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "HoldOpen: %s could not be started (error %lu)\n", command,
                (unsigned long)GetLastError());
        CloseHandle(held);
        return 3;
    }
    CloseHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, RUN_LIMIT_MS) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 3);
        fprintf(stderr, "HoldOpen: %s did not end within %d ms\n", command, RUN_LIMIT_MS);
    }
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(held);
    return (int)code;
}
