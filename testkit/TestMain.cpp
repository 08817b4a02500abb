// main() of every test program: checks that Wine gives the program the
// code page and Windows version it was started for, so that no case passes
// under the wrong one, then runs the tests, and ends the program when they
// end (see EndProgram).
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>

#include <iostream>

#include "testkit/CodePage.h"
#include "testkit/Windows98.h"

namespace {

// The file name of a snapshot entry, which may carry a folder.
const char* BaseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    return name;
}

// When process was created; false when that cannot be read.
bool ReadCreationTime(HANDLE process, FILETIME* created)
{
    FILETIME exited, kernel, user;
    return GetProcessTimes(process, created, &exited, &kernel, &user) != FALSE;
}

// Ends every process this program started that still runs, each named on
// stderr; their count. A process counts as started here when its parent
// id is this program's and it was created after it: ids are reused, so a
// process whose parent ended before this program started may carry this
// program's id as its parent's (a service of the prefix). The desktop
// process that Wine starts for the prefix's first window is left: the
// other programs of the prefix use it.
int EndLeftoverChildren()
{
    FILETIME started;
    if (!ReadCreationTime(GetCurrentProcess(), &started)) {
        fprintf(stderr, "this program's start time cannot be read (error %lu): helpers left "
                        "running are not ended\n", GetLastError());
        return 0;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "the process list cannot be read (error %lu): helpers left running "
                        "are not ended\n", GetLastError());
        return 0;
    }
    const DWORD self = GetCurrentProcessId();
    int ended = 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more != FALSE;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID != self || entry.th32ProcessID == self ||
            lstrcmpiA(BaseName(entry.szExeFile), "explorer.exe") == 0)
            continue;
        HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | SYNCHRONIZE,
                                     FALSE, entry.th32ProcessID);
        if (process == 0)
            continue; // gone since the snapshot
        FILETIME created;
        bool ours = ReadCreationTime(process, &created) && CompareFileTime(&created, &started) >= 0;
        if (ours && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            fprintf(stderr, "a helper outlived the cases and is ended: %s (process %lu)\n",
                    entry.szExeFile, entry.th32ProcessID);
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            ++ended;
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return ended;
}

// Ends the program with status once its cases have run. A helper it left
// running is ended and fails the run. The program then terminates itself
// after flushing its output, instead of returning from main: nothing after
// the last case (a thread still waiting, a static destructor, a library's
// detach) can keep it alive.
int EndProgram(int status)
{
    if (EndLeftoverChildren() != 0 && status == 0)
        status = 1;
    std::cout.flush();
    std::cerr.flush();
    fflush(0);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GetACP() != ExpectedCodePage()) {
        fprintf(stderr, "expected ANSI code page %u, running under %u\n", ExpectedCodePage(),
                GetACP());
        return 1;
    }
    if (RunsAsWindows98() != StartedForWindows98()) {
        fprintf(stderr, "expected %s, Wine reports version 0x%08lx\n",
                StartedForWindows98() ? "Windows 98" : "the NT family", GetVersion());
        return 1;
    }
    return EndProgram(RUN_ALL_TESTS());
}
