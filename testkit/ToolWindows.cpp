#include "testkit/ToolWindows.h"

#include <stdio.h>

#include <vector>

#include "testkit/TestFiles.h"

static const char WINDOW_CLASS[] = "ArraymonTestToolWindow";

static void RegisterToolClass()
{
    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(0);
    windowClass.lpszClassName = WINDOW_CLASS;
    RegisterClassA(&windowClass);
}

ToolWindowThread::ToolWindowThread(const std::string& title, long closeAfter, DWORD blockMs)
    : title_(title), closeAfter_(closeAfter), blockMs_(blockMs), commands_(0), window_(0),
      ready_(CreateEventA(0, TRUE, FALSE, 0)), release_(CreateEventA(0, TRUE, FALSE, 0)),
      thread_(0)
{
    thread_ = CreateThread(0, 0, Run, this, 0, 0);
    WaitForSingleObject(ready_, 10000);
}

ToolWindowThread::~ToolWindowThread()
{
    SetEvent(release_);
    HWND window = window_;
    if (window != 0)
        PostMessageA(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread_, 20000);
    CloseHandle(thread_);
    CloseHandle(ready_);
    CloseHandle(release_);
}

DWORD WINAPI ToolWindowThread::Run(void* parameter)
{
    ToolWindowThread* self = static_cast<ToolWindowThread*>(parameter);
    RegisterToolClass();
    HWND window = CreateWindowExA(0, WINDOW_CLASS, self->title_.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                  100, 100, 0, 0, GetModuleHandleA(0), 0);
    if (window != 0) {
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Procedure));
    }
    self->window_ = window;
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

LRESULT CALLBACK ToolWindowThread::Procedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam)
{
    ToolWindowThread* self =
        reinterpret_cast<ToolWindowThread*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == TOOL_EXIT_COMMAND && lParam == 0) {
            long count = InterlockedIncrement(&self->commands_);
            if (self->blockMs_ != 0)
                WaitForSingleObject(self->release_, self->blockMs_);
            if (self->closeAfter_ != NEVER_CLOSE && count == self->closeAfter_)
                DestroyWindow(window);
            return 0;
        }
        break;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        self->window_ = 0;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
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
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (CreateProcessA(0, &buffer[0], 0, 0, FALSE, 0, 0, 0, &startup, &process_) != FALSE) {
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

std::string UniqueTitle(const std::string& title)
{
    return title + " " + std::to_string(GetCurrentProcessId());
}
