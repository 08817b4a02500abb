/*
 * ExitCodeRunner PROGRAM [ARGUMENTS...]: runs PROGRAM with the rest of its
 * own command line as it was given; ExitCodeRunner --line LINE runs the one
 * argument LINE as a whole command line, the way Add/Remove Programs runs an
 * UninstallString (a Unix caller cannot hand over an unquoted argument that
 * holds spaces). It waits for the program and prints its exit code in full:
 *
 *   exit code 0xE6060002 (-435814398)
 *
 * A Unix exit status keeps only the low byte of a Windows exit code, so the
 * scripts that run setup programs under Wine read the whole 32 bits here.
 * The runner's own status: 0 when it printed a code, 1 when the program
 * could not be started, 2 when it did not end within the bound (it is then
 * ended), 3 for a usage error.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* Every wait in a test is bounded: a setup program that hangs is ended. */
#define RUN_LIMIT_MS 240000

/* The command line after the runner's own name, quoted or not. */
static const char* SkipOwnName(const char* line)
{
    if (*line == '"') {
        ++line;
        while (*line != '\0' && *line != '"')
            ++line;
        if (*line == '"')
            ++line;
    } else {
        while (*line != '\0' && *line != ' ' && *line != '\t')
            ++line;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

int main(int argc, char** argv)
{
    static char command[32768];
    const char* rest = argc == 3 && strcmp(argv[1], "--line") == 0
                           ? argv[2]
                           : SkipOwnName(GetCommandLineA());
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    DWORD code = 0;

    if (*rest == '\0' || lstrlenA(rest) >= (int)sizeof command) {
        fprintf(stderr, "usage: ExitCodeRunner PROGRAM [ARGUMENTS...] | --line LINE\n");
        return 3;
    }
    lstrcpyA(command, rest);
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "ExitCodeRunner: %s could not be started (error %lu)\n", command,
                (unsigned long)GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, RUN_LIMIT_MS) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 0xDEAD);
        CloseHandle(process.hProcess);
        fprintf(stderr, "ExitCodeRunner: %s did not end within %d ms\n", command, RUN_LIMIT_MS);
        return 2;
    }
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    fflush(stderr);
    printf("exit code 0x%08lX (%ld)\n", (unsigned long)code, (long)(LONG)code);
    fflush(stdout);
    return 0;
}
