#include "testkit/ToolWindows.h"

#include <stdio.h>

#include <vector>

#include "testkit/TestFiles.h"

ToolWindowThread::ToolWindowThread(const std::string& title, long closeAfter, DWORD blockMs)
    : title_(title), commands_(0), ready_(CreateEventA(0, TRUE, FALSE, 0)), thread_(0),
      created_(0)
{
    state_.commands = &commands_;
    state_.closeAfter = closeAfter;
    state_.blockMs = blockMs;
    state_.release = CreateEventA(0, TRUE, FALSE, 0);
    state_.window = 0;
    // The thread reads state_ and signals ready_, so both must be set up before it starts.
    thread_ = CreateThread(0, 0, Run, this, 0, 0);
    WaitForSingleObject(ready_, 10000);
}

ToolWindowThread::~ToolWindowThread()
{
    // The release comes first: a handler still blocked would keep the thread from reaching the
    // WM_CLOSE. The event is manual-reset, so it stays set for later commands too.
    SetEvent(state_.release);
    // Read once, since the window's thread may clear it between the test and the post.
    HWND window = state_.window;
    if (window != 0)
        PostMessageA(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread_, 20000);
    CloseHandle(thread_);
    CloseHandle(ready_);
    CloseHandle(state_.release);
}

DWORD WINAPI ToolWindowThread::Run(void* parameter)
{
    ToolWindowThread* self = static_cast<ToolWindowThread*>(parameter);
    HWND window = CreateCountingToolWindow(self->title_.c_str(), &self->state_);
    self->created_ = window;
    // Signalled on failure too, so the constructor need not sit out its 10 seconds.
    SetEvent(self->ready_);
    if (window == 0)
        return 1;
    MSG message;
    while (GetMessageA(&message, 0, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

FakeToolProcess::FakeToolProcess(const std::string& title, const FakeToolOptions& options)
    : counter_(0), commands_(0), ready_(false)
{
    ZeroMemory(&process_, sizeof process_);
    char mappingName[64];
    static long serial = 0;
    sprintf(mappingName, "ArraymonFakeTool-%lu-%ld", GetCurrentProcessId(),
            InterlockedIncrement(&serial));
    counter_ = CreateFileMappingA(INVALID_HANDLE_VALUE, 0, PAGE_READWRITE, 0, 4096, mappingName);
    commands_ = static_cast<volatile long*>(MapViewOfFile(counter_, FILE_MAP_WRITE, 0, 0, 0));
    *commands_ = 0;
    char readyName[80];
    sprintf(readyName, "%s-ready", mappingName);
    HANDLE ready = CreateEventA(0, TRUE, FALSE, readyName);

    char numbers[64];
    sprintf(numbers, " %ld %lu ", options.closeAfter, options.lingerMs);
    std::string line = "\"" + ProgramFolder() + "\\fake_tool.exe\" \"" + title + "\"" + numbers +
                       mappingName + " \"" + options.holdPath + "\"";
    if (StartProgram(line, &process_)) {
        HANDLE waits[2] = {ready, process_.hProcess};
        ready_ = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
    }
    CloseHandle(ready);
}

FakeToolProcess::~FakeToolProcess()
{
    if (process_.hProcess != 0) {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 1);
            // Termination is asynchronous; a file the helper holds is released only once it has
            // ended.
            WaitForSingleObject(process_.hProcess, 10000);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    UnmapViewOfFile(const_cast<long*>(commands_));
    CloseHandle(counter_);
}

long FakeToolProcess::Commands() const
{
    return *commands_;
}

bool FakeToolProcess::WaitForExit(DWORD ms)
{
    return WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0;
}

std::unique_ptr<FakeToolProcess> StartFileHolder(const std::string& path)
{
    static long serial = 0;
    FakeToolOptions options;
    options.closeAfter = NEVER_CLOSE;
    options.holdPath = path;
    char title[64];
    sprintf(title, "file holder %lu-%ld", GetCurrentProcessId(), InterlockedIncrement(&serial));
    return std::unique_ptr<FakeToolProcess>(new FakeToolProcess(title, options));
}

struct TitleCount {
    const char* title;
    int count;
};

static BOOL CALLBACK CountTitled(HWND window, LPARAM parameter)
{
    TitleCount* counting = reinterpret_cast<TitleCount*>(parameter);
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    // Text is cut at 511 characters, so a longer title never matches.
    if (lstrcmpA(text, counting->title) == 0)
        ++counting->count;
    return TRUE;
}

int CountWindowsTitled(const std::string& title)
{
    TitleCount counting = {title.c_str(), 0};
    EnumWindows(CountTitled, reinterpret_cast<LPARAM>(&counting));
    return counting.count;
}

bool MakeToolBusyUntilHung(const std::string& title, DWORD busyMs)
{
    HWND window = FindWindowA(0, title.c_str());
    // Posted, not sent: sending would block this thread for the whole busy time.
    if (window == 0 || PostMessageA(window, TOOL_BUSY_MESSAGE, busyMs, 0) == FALSE)
        return false;
    // At most 150 polls of 100 ms; busyMs must outlast the system's hung threshold.
    for (int waited = 0; waited < 15000; waited += 100) {
        if (IsHungAppWindow(window) != FALSE)
            return true;
        Sleep(100);
    }
    return false;
}

std::string UniqueTitle(const std::string& title)
{
    return title + " " + std::to_string(GetCurrentProcessId());
}
