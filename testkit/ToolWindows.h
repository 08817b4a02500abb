// Test helpers that play the running tool: a top-level window that counts
// the exit commands it receives and goes away after a given number.
#ifndef ARRAYMON_TESTKIT_TOOLWINDOWS_H
#define ARRAYMON_TESTKIT_TOOLWINDOWS_H

#include <windows.h>

#include <memory>
#include <string>

#include "testkit/CountingToolWindow.h"

// A window owned by a thread of the test process.
class ToolWindowThread {
public:
    // closeAfter: the command on which the window destroys itself, or
    // NEVER_CLOSE. blockMs: how long the handler of each command takes at
    // most; the destructor releases a blocked handler at once.
    ToolWindowThread(const std::string& title, long closeAfter, DWORD blockMs = 0);
    ~ToolWindowThread();
    bool Ready() const { return created_ != 0; }
    long Commands() const { return commands_; }
    // 0 once the window is gone.
    HWND Window() const { return state_.window; }

private:
    ToolWindowThread(const ToolWindowThread&);
    ToolWindowThread& operator=(const ToolWindowThread&);
    static DWORD WINAPI Run(void* self);

    std::string title_;
    volatile long commands_;
    ToolWindowState state_;
    HANDLE ready_;
    HANDLE thread_;
    HWND created_;
};

// A window owned by a helper process (fake_tool.exe beside the test).
struct FakeToolOptions {
    long closeAfter;      // NEVER_CLOSE or the command that closes the window
    DWORD lingerMs;       // how long the process stays after its window is gone
    std::string holdPath; // a file held open without delete or write sharing, or ""
    FakeToolOptions() : closeAfter(1), lingerMs(0) {}
};

class FakeToolProcess {
public:
    FakeToolProcess(const std::string& title, const FakeToolOptions& options);
    ~FakeToolProcess();
    bool Ready() const { return ready_; }
    // The exit commands the process has counted so far.
    long Commands() const;
    // Waits for the process to end; true when it did within ms.
    bool WaitForExit(DWORD ms);
    DWORD ProcessId() const { return process_.dwProcessId; }

private:
    FakeToolProcess(const FakeToolProcess&);
    FakeToolProcess& operator=(const FakeToolProcess&);
    PROCESS_INFORMATION process_;
    HANDLE counter_;
    volatile long* commands_;
    bool ready_;
};

// A helper process without a window the operations look for that holds
// path open without write or delete sharing.
std::unique_ptr<FakeToolProcess> StartFileHolder(const std::string& path);

// Keeps the thread of the window titled title busy for busyMs (it handles
// no message meanwhile), and waits until the system counts the window as
// hung (IsHungAppWindow; Wine: no message handled for 5 seconds). False
// when there is no such window or it did not count as hung within 15
// seconds.
bool MakeToolBusyUntilHung(const std::string& title, DWORD busyMs);

// title followed by the process id: windows of test programs that run at
// the same time never share a title.
std::string UniqueTitle(const std::string& title);

// Counts top-level windows with the title.
int CountWindowsTitled(const std::string& title);

#endif
