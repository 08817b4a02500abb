/*
 * ReportExitCode.c: runs the rest of its own command line as one program,
 * or with --line LINE the command line LINE as it is (the way Add/Remove
 * Programs runs an UninstallString), waits for it at most two minutes and
 * prints its exit code in full:
 *
 *   exit code 0xE6060002
 *
 * A Unix exit status keeps only the low byte of a Windows exit code; this
 * runner is how the tests read all 32 bits under Wine. Exit status: 0 when
 * the code was read, 1 when the program could not be started, 2 when it
 * did not end in time (it is then terminated).
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#define RUN_TIMEOUT_MS 120000

/* The command line after this program's own name, as it was given. */
static char* FindRestOfCommandLine(char* line)
{
    int quoted = 0;
    while (*line != '\0' && (quoted || (*line != ' ' && *line != '\t'))) {
        if (*line == '"')
            quoted = !quoted;
        ++line;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

int main(int argc, char** argv)
{
    char* command = argc == 3 && strcmp(argv[1], "--line") == 0
                        ? argv[2]
                        : FindRestOfCommandLine(GetCommandLineA());
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    DWORD code = 0;

    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        printf("not started: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, RUN_TIMEOUT_MS) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        printf("did not end\n");
        return 2;
    }
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    printf("exit code 0x%08lX\n", (unsigned long)code);
    return 0;
}
