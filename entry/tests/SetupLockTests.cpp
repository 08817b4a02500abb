// One setup at a time: two setup processes that call the exports at the
// same moment, a setup that hangs or dies holding the lock, and a lock that
// the system does not give. The second setups are copies of this program
// (so that the 98/Me run's copies are 98/Me programs too), each loading the
// shipped DLL from a media folder as a setup program does.
#include <gtest/gtest.h>

#include <sddl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "entry/SetupLock.h"
#include "testkit/Hex.h"
#include "testkit/ImportCounter.h"
#include "testkit/ImportPatch.h"
#include "testkit/InstalledState.h"
#include "testkit/MediaFiles.h"
#include "testkit/MediaFixture.h"
#include "testkit/ProcAddressFake.h"
#include "testkit/SetupLog.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"

namespace {

const char* const TOOL_TITLE = SHIPPED_DISPLAY_NAME;
const char WORKER_SWITCH[] = "--setup-lock-worker";

// The name a setup author reads in the release README: the global one
// wherever the system takes it, the NT family reporting a 98 version too.
const char* ExpectedLockName()
{
    return "Global\\ArraymonSetup.Lock";
}

typedef DWORD(WINAPI* MsgWait)(DWORD, const HANDLE*, BOOL, DWORD, DWORD);

// ---------------------------------------------------------------------------
// The second setup: what a worker process does, told through a shared block.

enum Operation { INSTALL = 1, UNINSTALL = 2 };

enum Behaviour {
    // The call as a setup makes it.
    CALL_PLAINLY,
    // The call holds the lock a while (each tool search is late), so that a
    // call started at the same moment in the other process meets it.
    CALL_SLOWLY,
    // The call hangs after its first file copy, holding the lock, until the
    // process is killed.
    HANG_AFTER_FIRST_COPY,
    // The call waits at most SHORT_BOUND_MS for the lock.
    WAIT_BRIEFLY,
    // The calling thread owns a window (WindowTitle) and has a message
    // posted to itself in its queue, as a setup's main thread does.
    CALL_WITH_WINDOW,
};

// The worker's window: answers SENT_MESSAGE with SENT_ANSWER; POSTED_MESSAGE
// is posted to it before the call.
const UINT SENT_MESSAGE = WM_APP + 8;
const UINT POSTED_MESSAGE = WM_APP + 7;
const LRESULT SENT_ANSWER = 0x5E7;
// What the broadcasting tool sends to every top-level window as it closes.
const char BROADCAST_NAME[] = "ArraymonSetupLockTest.Broadcast";
UINT g_broadcastMessage;

const DWORD SLOW_SEARCH_MS = 300;
const DWORD SHORT_BOUND_MS = 400;

struct WorkerJob {
    char dllPath[MAX_PATH]; // set by the test
    LONG operation;
    LONG selector;
    LONG behaviour;
    volatile LONG ready;   // set by the worker: loaded, waiting for the start
    volatile LONG hanging; // inside the call, holding the lock
    volatile LONG done;
    volatile LONG result;
    volatile LONG waited;  // the lock was held by the other when this call asked
    volatile LONG order;   // 1 for the call that took the lock first, 2 second
    volatile LONG waitTimeout; // the bound the call asked for
    volatile LONG answer;  // what the wait for the lock gave
    volatile LONG sentAnswered; // messages sent to the window that it answered
    volatile LONG postedLeft;   // the posted message was still queued after the call
};

struct SharedBlock {
    volatile LONG taken; // locks taken so far, for the order
    WorkerJob jobs[2];
};

SharedBlock* g_block;
WorkerJob* g_job;
void* g_systemWait;
void* g_systemFindWindow;
void* g_systemCopyFile;

DWORD WINAPI WorkerWait(DWORD count, const HANDLE* handles, BOOL all, DWORD timeout, DWORD wake)
{
    MsgWait wait = reinterpret_cast<MsgWait>(g_systemWait);
    // The first wait of the call only: later ones follow a sent message.
    if (g_job->waitTimeout == 0)
        g_job->waitTimeout = static_cast<LONG>(timeout);
    // Asked once without waiting first: the answer tells whether the other
    // setup held the lock at that moment; the wait itself is unchanged.
    DWORD waited = wait(count, handles, all, 0, wake);
    if (waited == WAIT_TIMEOUT) {
        g_job->waited = 1;
        waited = wait(count, handles, all,
                      g_job->behaviour == WAIT_BRIEFLY ? SHORT_BOUND_MS : timeout, wake);
    }
    if (waited == WAIT_OBJECT_0 + 1)
        return waited;
    g_job->answer = static_cast<LONG>(waited);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        g_job->order = InterlockedIncrement(&g_block->taken);
    return waited;
}

HWND WINAPI WorkerFindWindow(LPCSTR className, LPCSTR title)
{
    Sleep(SLOW_SEARCH_MS);
    return reinterpret_cast<HWND(WINAPI*)(LPCSTR, LPCSTR)>(g_systemFindWindow)(className, title);
}

BOOL WINAPI WorkerCopyFile(LPCSTR from, LPCSTR to, BOOL failIfExists)
{
    typedef BOOL(WINAPI * Copy)(LPCSTR, LPCSTR, BOOL);
    BOOL copied = reinterpret_cast<Copy>(g_systemCopyFile)(from, to, failIfExists);
    g_job->hanging = 1;
    // Longer than any case waits for it; short enough that a copy left
    // behind by a test that broke off does not keep other setups out long.
    Sleep(30000);
    return copied;
}

std::string WindowTitle(const char* mappingName, int index)
{
    return std::string(mappingName) + "-window-" + std::to_string(index);
}

LRESULT CALLBACK WorkerWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == SENT_MESSAGE || (message == g_broadcastMessage && message != 0)) {
        InterlockedIncrement(&g_job->sentAnswered);
        return SENT_ANSWER;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A top-level window of a class of its own, on the calling thread.
HWND CreateTestWindow(WNDPROC procedure, const char* className, const char* title)
{
    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(0);
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0,
                           windowClass.hInstance, 0);
}

HWND CreateWorkerWindow(const char* mappingName, int index)
{
    g_broadcastMessage = RegisterWindowMessageA(BROADCAST_NAME);
    HWND window = CreateTestWindow(WorkerWindowProcedure, "ArraymonSetupLockWorker",
                                   WindowTitle(mappingName, index).c_str());
    if (window != 0 && PostMessageA(window, POSTED_MESSAGE, 0, 0) == FALSE)
        return 0;
    return window;
}

int RunWorker(const char* mappingName, int index)
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, mappingName);
    if (mapping == 0)
        return 2;
    g_block = static_cast<SharedBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (g_block == 0 || index < 0 || index > 1)
        return 2;
    g_job = &g_block->jobs[index];
    HMODULE dll = LoadLibraryA(g_job->dllPath);
    if (dll == 0)
        return 3;
    ArraymonOperation operation = reinterpret_cast<ArraymonOperation>(GetProcAddress(
        dll, g_job->operation == INSTALL ? "InstallArraymon" : "UninstallArraymon"));
    if (operation == 0)
        return 3;
    ImportPatch wait(dll, "user32.dll", "MsgWaitForMultipleObjects",
                     reinterpret_cast<void*>(WorkerWait));
    g_systemWait = wait.Original();
    std::unique_ptr<ImportPatch> slow;
    if (g_job->behaviour == CALL_SLOWLY) {
        slow.reset(new ImportPatch(dll, "user32.dll", "FindWindowA",
                                   reinterpret_cast<void*>(WorkerFindWindow)));
        g_systemFindWindow = slow->Original();
    }
    std::unique_ptr<ImportPatch> hang;
    if (g_job->behaviour == HANG_AFTER_FIRST_COPY) {
        hang.reset(new ImportPatch(dll, "kernel32.dll", "CopyFileA",
                                   reinterpret_cast<void*>(WorkerCopyFile)));
        g_systemCopyFile = hang->Original();
    }
    if (!wait.Active() || (slow && !slow->Active()) || (hang && !hang->Active()))
        return 4;

    char startName[MAX_PATH];
    _snprintf(startName, sizeof startName, "%s-start", mappingName);
    HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, startName);
    if (start == 0)
        return 5;
    g_job->ready = 1;
    if (WaitForSingleObject(start, 30000) != WAIT_OBJECT_0)
        return 6;
    HWND window = 0;
    if (g_job->behaviour == CALL_WITH_WINDOW && (window = CreateWorkerWindow(mappingName, index)) == 0)
        return 7;
    LONG selector = g_job->selector;
    g_job->result = operation(0, &selector, TOOL_TITLE);
    if (window != 0) {
        MSG message;
        g_job->postedLeft = PeekMessageA(&message, window, POSTED_MESSAGE, POSTED_MESSAGE, PM_REMOVE);
        DestroyWindow(window);
    }
    g_job->done = 1;
    return 0;
}

// A copy of this program started with the worker switch is a second setup:
// it does its job before the tests' main() and ends.
int RunWorkerIfAsked()
{
    const char* line = GetCommandLineA();
    const char* at = strstr(line, WORKER_SWITCH);
    if (at == 0)
        return 0;
    char mappingName[MAX_PATH] = "";
    int index = -1;
    if (sscanf(at + sizeof WORKER_SWITCH - 1, " %259s %d", mappingName, &index) != 2)
        ExitProcess(2);
    ExitProcess(static_cast<UINT>(RunWorker(mappingName, index)));
    return 0;
}

const int g_worker = RunWorkerIfAsked();

// ---------------------------------------------------------------------------
// The test's side: the shared block, and the worker processes.

bool WaitForFlag(volatile LONG* flag, DWORD ms)
{
    for (DWORD waited = 0; *flag == 0; waited += 5) {
        if (waited >= ms)
            return false;
        Sleep(5);
    }
    return true;
}

class Workers {
public:
    Workers() : mapping_(0), block_(0), start_(0)
    {
        static long serial = 0;
        char name[64];
        sprintf(name, "ArraymonSetupLockTest-%lu-%ld", GetCurrentProcessId(),
                InterlockedIncrement(&serial));
        name_ = name;
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, 0, PAGE_READWRITE, 0,
                                      sizeof(SharedBlock), name);
        block_ = static_cast<SharedBlock*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0));
        if (block_ != 0)
            ZeroMemory(block_, sizeof *block_);
        start_ = CreateEventA(0, TRUE, FALSE, (name_ + "-start").c_str());
        ZeroMemory(processes_, sizeof processes_);
    }

    ~Workers()
    {
        for (int i = 0; i < 2; ++i)
            Kill(i);
        if (block_ != 0)
            UnmapViewOfFile(block_);
        CloseHandle(mapping_);
        CloseHandle(start_);
    }

    bool Usable() const { return block_ != 0 && start_ != 0; }
    const std::string& Name() const { return name_; }
    // Readies a new round: the order counts from 1 again, and the launched
    // workers wait for Start().
    void Prepare()
    {
        block_->taken = 0;
        ResetEvent(start_);
    }
    WorkerJob& Job(int index) { return block_->jobs[index]; }

    // Starts worker index with its job; true once it waits for the start.
    bool Launch(int index, const std::string& dllPath, Operation operation, LONG selector,
                Behaviour behaviour)
    {
        WorkerJob& job = Job(index);
        ZeroMemory(&job, sizeof job);
        lstrcpynA(job.dllPath, dllPath.c_str(), MAX_PATH);
        job.operation = operation;
        job.selector = selector;
        job.behaviour = behaviour;
        std::string line = "\"" + ProgramPath() + "\" " + WORKER_SWITCH + " " + name_ + " " +
                           std::to_string(index);
        if (!StartProgram(line, &processes_[index]))
            return false;
        return WaitForFlag(&job.ready, 30000);
    }

    // Lets every launched worker make its call at the same moment.
    void Start() { SetEvent(start_); }

    // Waits for worker index to end; its exit code, or -1 when it did not.
    long Finish(int index)
    {
        PROCESS_INFORMATION& p = processes_[index];
        if (p.hProcess == 0 || WaitForSingleObject(p.hProcess, 60000) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(p.hProcess, &code);
        Close(index);
        return static_cast<long>(code);
    }

    // Ends worker index where it is, as a setup that dies.
    void Kill(int index)
    {
        PROCESS_INFORMATION& p = processes_[index];
        if (p.hProcess == 0)
            return;
        TerminateProcess(p.hProcess, 1);
        WaitForSingleObject(p.hProcess, 10000);
        Close(index);
    }

private:
    Workers(const Workers&);
    Workers& operator=(const Workers&);
    void Close(int index)
    {
        CloseHandle(processes_[index].hThread);
        CloseHandle(processes_[index].hProcess);
        ZeroMemory(&processes_[index], sizeof processes_[index]);
    }
    std::string name_;
    HANDLE mapping_;
    SharedBlock* block_;
    HANDLE start_;
    PROCESS_INFORMATION processes_[2];
};

// ---------------------------------------------------------------------------
// Media of one version: every file holds its version's text, long enough
// that two copies over each other would show.

std::string VersionText(char version, const std::string& file)
{
    std::string line = std::string("version ") + version + " of " + file + "\r\n";
    std::string text;
    while (text.size() < 256 * 1024)
        text += line;
    return text;
}

bool MakeVersionMedia(const std::string& folder, char version)
{
    std::vector<std::string> files = AllMediaFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        if (!MakeFolders(folder + "\\" + file.substr(0, file.rfind('\\'))) ||
            !WriteTextFile(folder + "\\" + file, VersionText(version, file)))
            return false;
    }
    return CopyFileA(BuiltDllPath().c_str(), (folder + "\\ArraymonSetup.dll").c_str(), FALSE) !=
           FALSE;
}

// The installed files, each named with the version it equals whole ("A",
// "B"), or "mixed", or "missing": "arraymon.exe A, arraymon.chm A, ...".
std::string DescribeInstalledVersions(LONG selector)
{
    std::vector<std::string> files = MediaFilesOf(selector);
    std::string described;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string name = files[i].substr(files[i].rfind('\\') + 1);
        std::string content;
        std::string version = "missing";
        if (ReadWholeFile(InstallFolder() + "\\" + name, &content)) {
            version = content == VersionText('A', files[i])   ? "A"
                      : content == VersionText('B', files[i]) ? "B"
                                                              : "mixed";
        }
        described += (i == 0 ? "" : ", ") + name + " " + version;
    }
    return described;
}

std::string AllOfVersion(LONG selector, char version)
{
    std::vector<std::string> files = MediaFilesOf(selector);
    std::string described;
    for (size_t i = 0; i < files.size(); ++i)
        described += (i == 0 ? "" : ", ") + files[i].substr(files[i].rfind('\\') + 1) + " " +
                     version;
    return described;
}

// Everything the installed state holds, with each file's content: two
// records compare equal when nothing was written or removed.
std::string RecordInstalledState()
{
    std::string record = ListInstalledItems();
    for (LONG selector = 0; selector < 2; ++selector) {
        std::vector<std::string> shortcuts = InstalledShortcuts(selector, TOOL_TITLE);
        for (size_t i = 0; i < shortcuts.size(); ++i)
            record += shortcuts[i] + (PathExists(shortcuts[i]) ? " present\n" : " absent\n");
    }
    std::vector<std::string> files = InstalledFiles();
    for (size_t i = 0; i < files.size(); ++i)
        record += files[i] + ": " + ReadText(files[i]).substr(0, 64) + "\n";
    return record;
}

class SetupLockTest : public MediaTest {
protected:
    SetupLockTest() : MediaTest("setup-lock"), versionA_("setup-lock-a"), versionB_("setup-lock-b")
    {
    }
    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_TRUE(workers_.Usable());
    }
    std::string MediaDll() const { return media_ / "ArraymonSetup.dll"; }

    Workers workers_;
    ScratchFolder versionA_;
    ScratchFolder versionB_;
};

// The two calls of one round: worker i's, and which took the lock second.
struct RoundCalls {
    const WorkerJob* first;
    const WorkerJob* second;
};

// Launches both workers, starts them together and waits for both; false
// (with a failure) when a worker did not do its job.
bool RunRound(Workers* workers, const std::string dlls[2], const Operation operations[2],
              LONG selector, RoundCalls* calls)
{
    workers->Prepare();
    for (int i = 0; i < 2; ++i) {
        if (!workers->Launch(i, dlls[i], operations[i], selector, CALL_SLOWLY)) {
            ADD_FAILURE() << "worker " << i << " did not get ready";
            return false;
        }
    }
    workers->Start();
    for (int i = 0; i < 2; ++i) {
        long code = workers->Finish(i);
        if (code != 0 || workers->Job(i).done == 0) {
            ADD_FAILURE() << "worker " << i << " ended with " << code
                          << " before its call returned";
            return false;
        }
    }
    const WorkerJob& a = workers->Job(0);
    const WorkerJob& b = workers->Job(1);
    // The order of taking the lock says which call ran second; the round
    // raced only when that one found the lock held as it asked (another test
    // program's call may hold it too, so the first may have waited as well).
    EXPECT_EQ(3, a.order + b.order) << "the lock taken once by each call, in turn";
    if (a.order + b.order != 3)
        return false;
    calls->first = a.order == 1 ? &a : &b;
    calls->second = a.order == 1 ? &b : &a;
    EXPECT_EQ(1, calls->second->waited)
        << "the second call did not wait: the calls never overlapped, or did not lock";
    return true;
}

const int ROUNDS = 6;

TEST_F(SetupLockTest, TwoInstallsFromTheSameMediaBothSucceedAndLeaveEverythingInPlace)
{
    const std::string dlls[2] = {MediaDll(), MediaDll()};
    const Operation operations[2] = {INSTALL, INSTALL};
    for (int round = 0; round < ROUNDS; ++round) {
        LONG selector = round % 2;
        SCOPED_TRACE("round " + std::to_string(round) + ", selector " + std::to_string(selector));
        RemoveInstalledState();
        RoundCalls calls;
        if (!RunRound(&workers_, dlls, operations, selector, &calls))
            continue;
        EXPECT_EQ(Hex(0), Hex(calls.first->result)) << "the call that ran first";
        EXPECT_EQ(Hex(0), Hex(calls.second->result)) << "the call that ran second";
        EXPECT_EQ("", ListMissingInstalled(selector, TOOL_TITLE));
        std::vector<std::string> files = MediaFilesOf(selector);
        for (size_t i = 0; i < files.size(); ++i) {
            std::string installed = InstallFolder() + files[i].substr(files[i].rfind('\\'));
            EXPECT_EQ(MediaText(files[i]), ReadText(installed)) << installed;
        }
    }
}

TEST_F(SetupLockTest, TwoInstallsFromTwoMediaVersionsLeaveTheWholeVersionOfTheSecond)
{
    ASSERT_TRUE(MakeVersionMedia(versionA_.Path(), 'A'));
    ASSERT_TRUE(MakeVersionMedia(versionB_.Path(), 'B'));
    const std::string dlls[2] = {versionA_ / "ArraymonSetup.dll", versionB_ / "ArraymonSetup.dll"};
    const Operation operations[2] = {INSTALL, INSTALL};
    for (int round = 0; round < ROUNDS; ++round) {
        LONG selector = round % 2;
        SCOPED_TRACE("round " + std::to_string(round) + ", selector " + std::to_string(selector));
        RoundCalls calls;
        if (!RunRound(&workers_, dlls, operations, selector, &calls))
            continue;
        EXPECT_EQ(Hex(0), Hex(workers_.Job(0).result)) << "the install of version A";
        EXPECT_EQ(Hex(0), Hex(workers_.Job(1).result)) << "the install of version B";
        char second = calls.second == &workers_.Job(0) ? 'A' : 'B';
        EXPECT_EQ(AllOfVersion(selector, second), DescribeInstalledVersions(selector))
            << "version " << second << " was installed second";
        EXPECT_EQ("", ListMissing(InstalledShortcuts(selector, TOOL_TITLE)));
    }
}

TEST_F(SetupLockTest, AnInstallAndAnUninstallLeaveExactlyWhatTheSecondDid)
{
    const std::string dlls[2] = {MediaDll(), MediaDll()};
    const Operation operations[2] = {INSTALL, UNINSTALL};
    int installedLast = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        LONG selector = round % 2;
        SCOPED_TRACE("round " + std::to_string(round) + ", selector " + std::to_string(selector));
        // Each round starts from the installed state of its selector alone.
        RemoveInstalledState();
        ASSERT_EQ(0, module_->Install(selector, TOOL_TITLE));
        RoundCalls calls;
        if (!RunRound(&workers_, dlls, operations, selector, &calls))
            continue;
        EXPECT_EQ(Hex(0), Hex(workers_.Job(0).result)) << "the install";
        EXPECT_EQ(Hex(0), Hex(workers_.Job(1).result)) << "the uninstall";
        if (calls.second->operation == INSTALL) {
            ++installedLast;
            EXPECT_EQ("", ListMissingInstalled(selector, TOOL_TITLE))
                << "the install ran second: the state is not whole";
        } else {
            EXPECT_EQ("", ListInstalledItems()) << "the uninstall ran second: left behind";
        }
    }
    // Which one ran second depends on the start; both orders are checked
    // above whenever they occur.
    RecordProperty("installed_last", installedLast);
}

// Two setups at once that log to the same file: each line is whole, and each
// process's lines run from its begin line to its end line.
TEST_F(SetupLockTest, TwoSetupsAtOnceEachLeaveWholeLinesInOneLog)
{
    ScratchFolder logs("setup-lock-log");
    const std::string log = logs / "setup.log";
    SetupLogScope scope(log.c_str());
    const std::string dlls[2] = {MediaDll(), MediaDll()};
    const Operation operations[2] = {INSTALL, UNINSTALL};
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RoundCalls calls;
        if (!RunRound(&workers_, dlls, operations, 0, &calls))
            continue;
    }
    std::vector<SetupLogLine> lines;
    ASSERT_EQ("", ReadSetupLog(log, &lines));
    std::vector<DWORD> pids;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (std::find(pids.begin(), pids.end(), lines[i].pid) == pids.end())
            pids.push_back(lines[i].pid);
    }
    EXPECT_EQ(static_cast<size_t>(2 * rounds), pids.size()) << "one process per call";
    bool interleaved = false;
    for (size_t p = 0; p < pids.size(); ++p) {
        std::vector<std::string> texts = TextsOf(lines, pids[p]);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(0u, texts.front().find("begin ")) << texts.front();
        EXPECT_NE(std::string::npos, texts.back().find("end ")) << texts.back();
        EXPECT_NE(std::string::npos, texts.back().find(" returned 0x00000000 RC_SUCCESS"))
            << texts.back();
        for (size_t k = 1; k + 1 < texts.size(); ++k)
            EXPECT_TRUE(texts[k].find("begin ") != 0 && texts[k].find("end ") != 0) << texts[k];
    }
    // The second call's begin line comes while the first holds the lock.
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        interleaved = interleaved || (lines[i].pid != lines[i - 1].pid &&
                                      lines[i].text.find("begin ") == 0 &&
                                      lines[i - 1].text.find("end ") != 0);
    EXPECT_TRUE(interleaved) << "the calls' lines never interleaved";
}

// ---------------------------------------------------------------------------
// Mutexes of the lock's name made by the test with a chosen owner and DACL,
// as another user or a LocalSystem deployment tool makes them.

enum MutexOwner { OWNER_CALLING_USER, OWNER_ADMINISTRATORS, OWNER_SYSTEM, OWNER_OTHER_USER };

enum MutexDacl {
    DACL_SETUP,          // all rights to the owner, Administrators and SYSTEM
    DACL_EVERYONE,       // all rights to everyone
    DACL_REFUSING_ALL,   // no ACE: nobody but the owner's implicit rights
    DACL_SYSTEM_DEFAULT, // SYSTEM all, Administrators read and wait (a LocalSystem default)
};

// The calling user's SID as text: "S-1-5-21-...".
std::string CallingUserSid()
{
    HANDLE token = 0;
    DWORD block[64];
    DWORD size = 0;
    char* text = 0;
    std::string sid;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, block, sizeof block, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(block)->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    if (token != 0)
        CloseHandle(token);
    return sid;
}

std::string OwnerSid(MutexOwner owner)
{
    switch (owner) {
    case OWNER_CALLING_USER:
        return CallingUserSid();
    case OWNER_ADMINISTRATORS:
        return "S-1-5-32-544";
    case OWNER_SYSTEM:
        return "S-1-5-18";
    default:
        return "S-1-5-21-1-2-3-1001";
    }
}

// Reads "S-1-5-21-..." into block (a SID of up to 15 parts). By hand: a
// program that Wine tells it runs on 98 gets ERROR_CALL_NOT_IMPLEMENTED from
// ConvertStringSidToSidA.
bool ParseSid(const std::string& text, DWORD* block)
{
    unsigned long authority = 0;
    int read = 0;
    if (sscanf(text.c_str(), "S-1-%lu%n", &authority, &read) != 1)
        return false;
    std::vector<DWORD> parts;
    const char* at = text.c_str() + read;
    unsigned long part = 0;
    while (*at == '-' && sscanf(at, "-%lu%n", &part, &read) == 1) {
        parts.push_back(static_cast<DWORD>(part));
        at += read;
    }
    SID_IDENTIFIER_AUTHORITY identifier = {{0, 0, 0, 0, 0, static_cast<BYTE>(authority)}};
    PSID sid = block;
    if (*at != '\0' || parts.empty() || parts.size() > 15 ||
        !InitializeSid(sid, &identifier, static_cast<BYTE>(parts.size())))
        return false;
    for (size_t k = 0; k < parts.size(); ++k)
        *GetSidSubAuthority(sid, static_cast<DWORD>(k)) = parts[k];
    return true;
}

// One ACE: rights for the SID given as text.
bool AddTextAce(PACL acl, DWORD rights, const std::string& sidText)
{
    DWORD sid[17];
    return ParseSid(sidText, sid) && AddAccessAllowedAce(acl, ACL_REVISION, rights, sid) != FALSE;
}

bool BuildTestDacl(PACL acl, DWORD size, MutexDacl dacl, const std::string& owner)
{
    if (!InitializeAcl(acl, size, ACL_REVISION))
        return false;
    switch (dacl) {
    case DACL_SETUP:
        return AddTextAce(acl, MUTEX_ALL_ACCESS, owner) &&
               AddTextAce(acl, MUTEX_ALL_ACCESS, "S-1-5-32-544") &&
               AddTextAce(acl, MUTEX_ALL_ACCESS, "S-1-5-18");
    case DACL_EVERYONE:
        return AddTextAce(acl, GENERIC_ALL, "S-1-1-0");
    case DACL_REFUSING_ALL:
        return true;
    default:
        // GENERIC_READ | GENERIC_EXECUTE as a mutex maps them.
        return AddTextAce(acl, MUTEX_ALL_ACCESS, "S-1-5-18") &&
               AddTextAce(acl, READ_CONTROL | MUTEX_MODIFY_STATE | SYNCHRONIZE, "S-1-5-32-544");
    }
}

// Makes the lock's mutex anew with that owner and DACL; 0 when it cannot,
// or when the name was taken already (the security would not be ours).
HANDLE CreateTestLock(MutexOwner owner, MutexDacl dacl)
{
    std::string ownerText = OwnerSid(owner);
    DWORD ownerSid[17];
    if (!ParseSid(ownerText, ownerSid))
        return 0;
    DWORD acl[128];
    SECURITY_DESCRIPTOR descriptor;
    HANDLE mutex = 0;
    if (BuildTestDacl(reinterpret_cast<PACL>(acl), sizeof acl, dacl, ownerText) &&
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorOwner(&descriptor, ownerSid, FALSE) &&
        SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl), FALSE)) {
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
        mutex = CreateMutexA(&attributes, FALSE, ExpectedLockName());
        if (mutex != 0 && GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(mutex);
            mutex = 0;
        }
    }
    return mutex;
}

// The test thread itself holds the lock, as a setup in mid-call does (by
// default the calling user's, as a setup of its own makes it).
class HeldLock {
public:
    explicit HeldLock(MutexOwner owner = OWNER_CALLING_USER, MutexDacl dacl = DACL_SETUP)
        : mutex_(CreateTestLock(owner, dacl)), owned_(false)
    {
        owned_ = mutex_ != 0 && WaitForSingleObject(mutex_, 5000) == WAIT_OBJECT_0;
    }
    ~HeldLock()
    {
        Release();
        if (mutex_ != 0)
            CloseHandle(mutex_);
    }
    bool Owned() const { return owned_; }
    HANDLE Handle() const { return mutex_; }
    void Release()
    {
        if (owned_)
            ReleaseMutex(mutex_);
        owned_ = false;
    }

private:
    HeldLock(const HeldLock&);
    HeldLock& operator=(const HeldLock&);
    HANDLE mutex_;
    bool owned_;
};

// A thread of the test that holds a mutex until it ends.
class HoldingThread {
public:
    explicit HoldingThread(HANDLE mutex)
        : mutex_(mutex), held_(CreateEventA(0, TRUE, FALSE, 0)),
          stop_(CreateEventA(0, TRUE, FALSE, 0)), thread_(0)
    {
        thread_ = CreateThread(0, 0, Run, this, 0, 0);
        if (thread_ != 0)
            WaitForSingleObject(held_, 10000);
    }
    ~HoldingThread()
    {
        SetEvent(stop_);
        if (thread_ != 0) {
            WaitForSingleObject(thread_, 10000);
            CloseHandle(thread_);
        }
        CloseHandle(held_);
        CloseHandle(stop_);
    }
    bool Holds() const { return WaitForSingleObject(held_, 0) == WAIT_OBJECT_0; }

private:
    HoldingThread(const HoldingThread&);
    HoldingThread& operator=(const HoldingThread&);
    static DWORD WINAPI Run(void* self)
    {
        HoldingThread* holder = static_cast<HoldingThread*>(self);
        if (WaitForSingleObject(holder->mutex_, 10000) != WAIT_OBJECT_0)
            return 1;
        SetEvent(holder->held_);
        WaitForSingleObject(holder->stop_, INFINITE);
        ReleaseMutex(holder->mutex_);
        return 0;
    }
    HANDLE mutex_;
    HANDLE held_;
    HANDLE stop_;
    HANDLE thread_;
};

TEST_F(SetupLockTest, TakesTheLockUnderTheFamilysNameAndIsReentrantOnTheOwningThread)
{
    HeldLock held;
    ASSERT_TRUE(held.Owned()) << "the lock " << ExpectedLockName() << " could not be taken";
    // A call on the owning thread goes on at once.
    EXPECT_EQ(Hex(0), Hex(module_->Install(0, TOOL_TITLE)));
    EXPECT_EQ("", ListMissingInstalled(0, TOOL_TITLE));
    EXPECT_EQ(Hex(0), Hex(module_->Uninstall(0, TOOL_TITLE)));
    EXPECT_EQ("", ListInstalledItems());

    // Another setup meets the lock under that name: it waits (here briefly)
    // and refuses, having written nothing.
    const Operation operations[2] = {INSTALL, UNINSTALL};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(operations[i] == INSTALL ? "install" : "uninstall");
        if (operations[i] == UNINSTALL) {
            ASSERT_EQ(0, module_->Install(0, TOOL_TITLE));
        }
        std::string before = RecordInstalledState();
        workers_.Prepare();
        ASSERT_TRUE(workers_.Launch(0, MediaDll(), operations[i], 0, WAIT_BRIEFLY));
        workers_.Start();
        ASSERT_EQ(0, workers_.Finish(0));
        EXPECT_EQ(1, workers_.Job(0).waited) << "the other setup did not find the lock held";
        EXPECT_EQ(Hex(static_cast<DWORD>(-1)), Hex(workers_.Job(0).result));
        EXPECT_EQ(before, RecordInstalledState());
    }
}

struct NameRecord {
    std::vector<std::string> names;
    void* system;
};
NameRecord g_names;

HANDLE WINAPI RecordingCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name)
{
    g_names.names.push_back(name != 0 ? name : "(no name)");
    typedef HANDLE(WINAPI * Create)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
    return reinterpret_cast<Create>(g_names.system)(security, owned, name);
}

TEST_F(SetupLockTest, BothExportsAskForTheLockByTheFamilysNameAndGiveItBack)
{
    ImportPatch create(module_->Handle(), "kernel32.dll", "CreateMutexA",
                       reinterpret_cast<void*>(RecordingCreateMutex));
    ASSERT_TRUE(create.Active());
    g_names.system = create.Original();
    g_names.names.clear();
    ImportTally tally;
    LONG installed;
    LONG uninstalled;
    {
        ImportCounter counting(module_->Handle(), COUNT_PROCESSES);
        installed = module_->Install(0, TOOL_TITLE);
        uninstalled = module_->Uninstall(0, TOOL_TITLE);
        tally = counting.Tally();
    }
    EXPECT_EQ(Hex(0), Hex(installed));
    EXPECT_EQ(Hex(0), Hex(uninstalled));
    ASSERT_EQ(2u, g_names.names.size()) << "one lock for each call";
    EXPECT_EQ(ExpectedLockName(), g_names.names[0]) << "install";
    EXPECT_EQ(ExpectedLockName(), g_names.names[1]) << "uninstall";
    EXPECT_EQ(2, tally.mutexesTaken) << "the lock taken by each call";
    EXPECT_EQ("", DescribeImbalance(tally));
}

// A setup that hangs holding the lock: worker 0, stopped after its first
// copy from media that is newer than what is installed.
void StartHangingSetup(Workers* workers, const std::string& dll)
{
    workers->Prepare();
    ASSERT_TRUE(workers->Launch(0, dll, INSTALL, 0, HANG_AFTER_FIRST_COPY));
    workers->Start();
    ASSERT_TRUE(WaitForFlag(&workers->Job(0).hanging, 30000)) << "the setup did not start copying";
}

// Renews the media: every file newer than the installed one.
void RenewMedia(const std::string& folder)
{
    std::vector<std::string> files = AllMediaFiles();
    for (size_t i = 0; i < files.size(); ++i)
        ASSERT_TRUE(WriteTextFile(folder + "\\" + files[i], "newer " + files[i]));
}

struct BoundRecord {
    std::vector<DWORD> asked;
    std::vector<DWORD> answers;
    DWORD shortBound; // 0: the wait as asked
    void* system;
};
BoundRecord g_bound;

DWORD WINAPI RecordingWait(DWORD count, const HANDLE* handles, BOOL all, DWORD timeout,
                           DWORD wake)
{
    g_bound.asked.push_back(timeout);
    DWORD waited = reinterpret_cast<MsgWait>(g_bound.system)(
        count, handles, all, g_bound.shortBound != 0 ? g_bound.shortBound : timeout, wake);
    g_bound.answers.push_back(waited);
    return waited;
}

class WaitRecorder {
public:
    WaitRecorder(HMODULE module, DWORD shortBound)
        : patch_(module, "user32.dll", "MsgWaitForMultipleObjects",
                 reinterpret_cast<void*>(RecordingWait))
    {
        g_bound.asked.clear();
        g_bound.answers.clear();
        g_bound.shortBound = shortBound;
        g_bound.system = patch_.Original();
    }
    bool Active() const { return patch_.Active(); }

private:
    ImportPatch patch_;
};

TEST_F(SetupLockTest, ALockHeldPastTheBoundRefusesBothCallsWithNothingTouched)
{
    ASSERT_EQ(0, module_->Install(0, TOOL_TITLE));
    RenewMedia(media_.Path());
    StartHangingSetup(&workers_, MediaDll());
    std::string before = RecordInstalledState();
    // A running tool: a call that went on would send it the exit command.
    ToolWindowThread tool(TOOL_TITLE, NEVER_CLOSE);
    ASSERT_TRUE(tool.Ready());
    const Operation operations[2] = {INSTALL, UNINSTALL};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(operations[i] == INSTALL ? "install" : "uninstall");
        WaitRecorder recorder(module_->Handle(), SHORT_BOUND_MS);
        ASSERT_TRUE(recorder.Active());
        SetLastError(0xdeadbeef);
        LONG result = operations[i] == INSTALL ? module_->Install(0, TOOL_TITLE)
                                               : module_->Uninstall(0, TOOL_TITLE);
        EXPECT_EQ(Hex(static_cast<DWORD>(-1)), Hex(result));
        ASSERT_EQ(1u, g_bound.asked.size()) << "one wait for the lock";
        EXPECT_EQ(SETUP_LOCK_WAIT_MS, g_bound.asked[0]) << "the bound asked for";
        EXPECT_GE(g_bound.asked[0], 60000u) << "a bound shorter than the longest call";
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), g_bound.answers[0]);
        EXPECT_EQ(before, RecordInstalledState()) << "something was written or removed";
        EXPECT_EQ(0, tool.Commands()) << "the tool was sent its exit command";
    }
}

// Messages sent without pause during the wait (a broadcast storm): each
// wait answers at once that one came, and the module's clock moves on by a
// step. The lock stays held by another thread throughout.
struct MessageStorm {
    DWORD now;  // the tick count the module reads
    DWORD step; // how far it moves per wait
    std::vector<DWORD> asked;
} g_storm;

// Past any wait the bound allows: the wait never ends by itself.
const size_t STORM_WAIT_CAP = 50;

DWORD WINAPI ReadStormClock()
{
    return g_storm.now;
}

DWORD WINAPI WaitInStorm(DWORD, const HANDLE*, BOOL, DWORD timeout, DWORD)
{
    g_storm.asked.push_back(timeout);
    if (g_storm.asked.size() > STORM_WAIT_CAP) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    g_storm.now += g_storm.step;
    return WAIT_OBJECT_0 + 1;
}

TEST_F(SetupLockTest, MessagesSentWithoutPauseDoNotStretchTheBound)
{
    const DWORD fifths[] = {120000, 95000, 70000, 45000, 20000};
    struct {
        const char* name;
        DWORD start;
        DWORD step;
        std::vector<DWORD> asked; // the time left asked of each wait
    } cases[] = {
        {"a message every 25 s", 1000000, 25000, std::vector<DWORD>(fifths, fifths + 5)},
        {"the tick count wraps during the wait", 0xFFFFFFFFu - 60000, 25000,
         std::vector<DWORD>(fifths, fifths + 5)},
        {"one message after the bound", 5000, 200000, std::vector<DWORD>(1, SETUP_LOCK_WAIT_MS)},
    };
    HeldLock made;
    made.Release();
    HoldingThread holder(made.Handle());
    ASSERT_TRUE(holder.Holds());
    std::string before = RecordInstalledState();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].name);
        ImportPatch clock(module_->Handle(), "kernel32.dll", "GetTickCount",
                          reinterpret_cast<void*>(ReadStormClock));
        ImportPatch wait(module_->Handle(), "user32.dll", "MsgWaitForMultipleObjects",
                         reinterpret_cast<void*>(WaitInStorm));
        ASSERT_TRUE(clock.Active() && wait.Active());
        g_storm = MessageStorm();
        g_storm.now = cases[i].start;
        g_storm.step = cases[i].step;
        SetLastError(0xdeadbeef);
        LONG result = module_->Install(0, TOOL_TITLE);
        EXPECT_EQ(Hex(static_cast<DWORD>(-1)), Hex(result)) << "refused once the bound is spent";
        EXPECT_EQ(cases[i].asked, g_storm.asked) << "the time left asked of each wait";
        EXPECT_EQ(before, RecordInstalledState()) << "something was written or removed";
    }
}

// A setup killed in mid-install, holding the lock: the next setup goes on
// and completes the install. While another process has the mutex open (a
// setup waiting for it, or one that opened it) the lock stays, abandoned,
// and the next call takes it over; when none has, the system removes it and
// the next call makes a fresh one.
enum NextSetup {
    WAITING_WORKER,      // a second setup process already waits at the kill
    THIS_PROGRAM,        // this program has the mutex open and calls after the kill
    LATER_WORKER,        // a second setup process starts after the kill
};

struct KilledCase {
    const char* name;
    NextSetup next;
    DWORD answer; // what the next call's wait for the lock gives
};

const KilledCase KILLED_CASES[] = {
    {"another setup waits for the lock", WAITING_WORKER, WAIT_ABANDONED},
    {"this setup has the lock open and calls later", THIS_PROGRAM, WAIT_ABANDONED},
    {"no setup has the lock open", LATER_WORKER, WAIT_OBJECT_0},
};

TEST_F(SetupLockTest, ASetupKilledHoldingTheLockLeavesItToTheNextWhichCompletesTheInstall)
{
    for (size_t i = 0; i < sizeof KILLED_CASES / sizeof KILLED_CASES[0]; ++i) {
        const KilledCase& c = KILLED_CASES[i];
        SCOPED_TRACE(c.name);
        RemoveInstalledState();
        ASSERT_TRUE(MakeSampleMedia(media_.Path()));
        ASSERT_EQ(0, module_->Install(0, TOOL_TITLE));
        RenewMedia(media_.Path());
        StartHangingSetup(&workers_, MediaDll());
        HANDLE opened = 0;
        if (c.next == WAITING_WORKER) {
            ASSERT_TRUE(workers_.Launch(1, MediaDll(), INSTALL, 0, CALL_PLAINLY));
            ASSERT_TRUE(WaitForFlag(&workers_.Job(1).waited, 30000))
                << "the next setup did not wait for the lock";
        }
        if (c.next == THIS_PROGRAM) {
            opened = OpenMutexA(SYNCHRONIZE, FALSE, ExpectedLockName());
            ASSERT_NE(static_cast<HANDLE>(0), opened) << "the lock's mutex does not exist";
        }
        workers_.Kill(0);
        // The killed setup copied one file at most: the executable is the old.
        EXPECT_EQ(MediaText("utility\\arraymon.exe"),
                  ReadText(InstallFolder() + "\\arraymon.exe"));

        LONG result;
        DWORD answer;
        if (c.next == THIS_PROGRAM) {
            WaitRecorder recorder(module_->Handle(), 0);
            ImportTally tally;
            {
                ImportCounter counting(module_->Handle(), COUNT_PROCESSES);
                result = module_->Install(0, TOOL_TITLE);
                tally = counting.Tally();
            }
            CloseHandle(opened);
            ASSERT_EQ(1u, g_bound.answers.size()) << "one wait for the lock";
            answer = g_bound.answers[0];
            EXPECT_EQ("", DescribeImbalance(tally));
        } else {
            if (c.next == LATER_WORKER) {
                ASSERT_TRUE(workers_.Launch(1, MediaDll(), INSTALL, 0, CALL_PLAINLY));
            }
            ASSERT_EQ(0, workers_.Finish(1));
            result = workers_.Job(1).result;
            answer = static_cast<DWORD>(workers_.Job(1).answer);
        }
        EXPECT_EQ(Hex(0), Hex(result));
        EXPECT_EQ(Hex(c.answer), Hex(answer)) << "the wait for the lock";
        std::vector<std::string> files = MediaFilesOf(0);
        for (size_t k = 0; k < files.size(); ++k) {
            std::string installed = InstallFolder() + files[k].substr(files[k].rfind('\\'));
            EXPECT_EQ("newer " + files[k], ReadText(installed)) << installed;
        }
        EXPECT_EQ("", ListMissingInstalled(0, TOOL_TITLE));
        // The lock was given back: another setup takes it at once.
        workers_.Prepare();
        ASSERT_TRUE(workers_.Launch(1, MediaDll(), UNINSTALL, 0, WAIT_BRIEFLY));
        workers_.Start();
        ASSERT_EQ(0, workers_.Finish(1));
        EXPECT_EQ(0, workers_.Job(1).waited) << "the lock was not given back";
        EXPECT_EQ(Hex(0), Hex(workers_.Job(1).result));
        EXPECT_EQ("", ListInstalledItems());
    }
}

// ---------------------------------------------------------------------------
// A lock that the system does not give: the call goes on as a lone setup.

struct NoLockFaults {
    DWORD createError; // CreateMutexA fails with it; 0: the system's answer
    DWORD openError;   // the open for the lock's rights fails with it; 0: the system's answer
    bool waitFails;    // the wait gives WAIT_FAILED
} g_noLock;

// How a mutex that CreateMutexA is refused is opened for the lock's rights.
enum OpenCall {
    OPEN_BY_CREATE_EX,  // CreateMutexExA, where the system has it (Vista on, Wine)
    OPEN_BY_OPEN_MUTEX, // OpenMutexA, where it lacks CreateMutexExA (2000, XP)
};

// One open for the lock's rights: the call and the access it asked for.
struct OpenRecord {
    OpenCall call;
    DWORD access;
    bool operator==(const OpenRecord& other) const
    {
        return call == other.call && access == other.access;
    }
};

void PrintTo(const OpenRecord& open, std::ostream* out)
{
    *out << (open.call == OPEN_BY_CREATE_EX ? "CreateMutexExA " : "OpenMutexA ")
         << Hex(open.access);
}

// What holds the lock's name during a case.
enum NameHolder { NAME_FREE, NAME_OF_A_MUTEX, NAME_OF_AN_EVENT };
void* g_systemCreate;
void* g_systemOpen;
void* g_systemWaitForLock;
void* g_systemCreateEx;
std::vector<OpenRecord> g_opens;

HANDLE WINAPI FailingCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name)
{
    if (g_noLock.createError != 0) {
        SetLastError(g_noLock.createError);
        return 0;
    }
    typedef HANDLE(WINAPI * Create)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
    return reinterpret_cast<Create>(g_systemCreate)(security, owned, name);
}

HANDLE WINAPI FailingOpenMutex(DWORD access, BOOL inherit, LPCSTR name)
{
    OpenRecord open = {OPEN_BY_OPEN_MUTEX, access};
    g_opens.push_back(open);
    if (g_noLock.openError != 0) {
        SetLastError(g_noLock.openError);
        return 0;
    }
    typedef HANDLE(WINAPI * Open)(DWORD, BOOL, LPCSTR);
    return reinterpret_cast<Open>(g_systemOpen)(access, inherit, name);
}

HANDLE WINAPI FailingCreateMutexEx(LPSECURITY_ATTRIBUTES security, LPCSTR name, DWORD flags,
                                   DWORD access)
{
    OpenRecord open = {OPEN_BY_CREATE_EX, access};
    g_opens.push_back(open);
    if (g_noLock.openError != 0) {
        SetLastError(g_noLock.openError);
        return 0;
    }
    typedef HANDLE(WINAPI * Create)(LPSECURITY_ATTRIBUTES, LPCSTR, DWORD, DWORD);
    return reinterpret_cast<Create>(g_systemCreateEx)(security, name, flags, access);
}

DWORD WINAPI FailingWait(DWORD count, const HANDLE* handles, BOOL all, DWORD timeout, DWORD wake)
{
    if (g_noLock.waitFails) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return reinterpret_cast<MsgWait>(g_systemWaitForLock)(count, handles, all, timeout, wake);
}

struct NoLockCase {
    const char* name;
    NoLockFaults faults;
    NameHolder holder;
    OpenCall openCall; // the system has CreateMutexExA, or lacks it
    size_t opens;      // opens for the lock's rights expected, by openCall
    long taken;        // the lock taken per call (1: through that open)
};

const NoLockCase NO_LOCK_CASES[] = {
    {"the mutex cannot be created (no memory)", {ERROR_NOT_ENOUGH_MEMORY, 0, false}, NAME_FREE,
     OPEN_BY_CREATE_EX, 0, 0},
    {"the mutex is refused and cannot be opened", {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, false},
     NAME_OF_A_MUTEX, OPEN_BY_CREATE_EX, 1, 0},
    {"the mutex is refused and cannot be opened, no CreateMutexExA",
     {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, false}, NAME_OF_A_MUTEX, OPEN_BY_OPEN_MUTEX, 1, 0},
    {"the lock's name is another kind of object's", {0, 0, false}, NAME_OF_AN_EVENT,
     OPEN_BY_CREATE_EX, 0, 0},
    {"the wait fails", {0, 0, true}, NAME_FREE, OPEN_BY_CREATE_EX, 0, 0},
    // Not a lock refused: the call takes it with just the rights it needs.
    {"the mutex is refused full access, opened for waiting and releasing",
     {ERROR_ACCESS_DENIED, 0, false}, NAME_OF_A_MUTEX, OPEN_BY_CREATE_EX, 1, 1},
    {"the mutex is refused full access, opened for waiting and releasing, no CreateMutexExA",
     {ERROR_ACCESS_DENIED, 0, false}, NAME_OF_A_MUTEX, OPEN_BY_OPEN_MUTEX, 1, 1},
};

TEST_F(SetupLockTest, ALockTheSystemDoesNotGiveLeavesBothCallsGoingOn)
{
    ImportPatch create(module_->Handle(), "kernel32.dll", "CreateMutexA",
                       reinterpret_cast<void*>(FailingCreateMutex));
    ImportPatch open(module_->Handle(), "kernel32.dll", "OpenMutexA",
                     reinterpret_cast<void*>(FailingOpenMutex));
    ImportPatch wait(module_->Handle(), "user32.dll", "MsgWaitForMultipleObjects",
                     reinterpret_cast<void*>(FailingWait));
    ASSERT_TRUE(create.Active() && open.Active() && wait.Active());
    g_systemCreate = create.Original();
    g_systemOpen = open.Original();
    g_systemWaitForLock = wait.Original();
    g_systemCreateEx = reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateMutexExA"));
    ASSERT_NE(static_cast<void*>(0), g_systemCreateEx);
    for (size_t i = 0; i < sizeof NO_LOCK_CASES / sizeof NO_LOCK_CASES[0]; ++i) {
        const NoLockCase& c = NO_LOCK_CASES[i];
        SCOPED_TRACE(c.name);
        g_noLock = c.faults;
        g_opens.clear();
        ProcAddressFake createEx(module_->Handle(), "kernel32.dll", "CreateMutexExA",
                                 c.openCall == OPEN_BY_CREATE_EX
                                     ? reinterpret_cast<void*>(FailingCreateMutexEx)
                                     : 0);
        ASSERT_TRUE(createEx.Active());
        HANDLE holder = 0;
        if (c.holder == NAME_OF_A_MUTEX)
            holder = CreateTestLock(OWNER_CALLING_USER, DACL_SETUP);
        // While another test program's call holds the lock, the name is
        // its mutex's: the event waits until that call has returned.
        for (int tries = 0; c.holder == NAME_OF_AN_EVENT && holder == 0 && tries < 600; ++tries) {
            holder = CreateEventA(0, TRUE, FALSE, ExpectedLockName());
            if (holder == 0)
                Sleep(50);
        }
        if (c.holder != NAME_FREE) {
            ASSERT_NE(static_cast<HANDLE>(0), holder) << "the name could not be taken";
        }
        LONG installed;
        LONG uninstalled;
        ImportTally tally;
        std::string installedState;
        {
            ImportCounter counting(module_->Handle(), COUNT_PROCESSES);
            SetLastError(0xdeadbeef);
            installed = module_->Install(0, TOOL_TITLE);
            installedState = ListMissingInstalled(0, TOOL_TITLE);
            SetLastError(0xdeadbeef);
            uninstalled = module_->Uninstall(0, TOOL_TITLE);
            tally = counting.Tally();
        }
        if (holder != 0)
            CloseHandle(holder);
        EXPECT_EQ(Hex(0), Hex(installed));
        EXPECT_EQ("", installedState) << "the install did not go on";
        EXPECT_EQ(Hex(0), Hex(uninstalled));
        EXPECT_EQ("", ListInstalledItems()) << "the uninstall did not go on";
        OpenRecord expectedOpen = {c.openCall, SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL};
        EXPECT_EQ(std::vector<OpenRecord>(c.opens * 2, expectedOpen), g_opens)
            << "the opens for the lock's rights, by call and access";
        EXPECT_EQ(c.taken * 2, tally.mutexesTaken) << "locks taken";
        EXPECT_EQ("", DescribeImbalance(tally));
    }
}

// ---------------------------------------------------------------------------
// Whose lock is waited for: a mutex of the lock's name that no setup made.

struct OwnerCase {
    const char* name;
    MutexOwner owner;
    MutexDacl dacl;
    bool held;     // the test thread holds it during the call
    bool waits;    // the call waits for it (and, held, refuses after the bound)
    long taken;    // the lock taken by the call
};

const OwnerCase OWNER_CASES[] = {
    {"another user's mutex that lets everyone in, held", OWNER_OTHER_USER, DACL_EVERYONE, true,
     false, 0},
    {"another user's mutex whose DACL refuses the setup, held", OWNER_OTHER_USER,
     DACL_REFUSING_ALL, true, false, 0},
    {"a mutex made as LocalSystem's default, held", OWNER_SYSTEM, DACL_SYSTEM_DEFAULT, true, true,
     0},
    {"a mutex made as LocalSystem's default, free", OWNER_SYSTEM, DACL_SYSTEM_DEFAULT, false, true,
     1},
    {"Administrators' mutex, held", OWNER_ADMINISTRATORS, DACL_SETUP, true, true, 0},
    {"the calling user's own mutex, held", OWNER_CALLING_USER, DACL_SETUP, true, true, 0},
};

TEST_F(SetupLockTest, AMutexThatNoSetupOwnsIsNotWaitedForAndOneASetupOwnsIs)
{
    for (size_t i = 0; i < sizeof OWNER_CASES / sizeof OWNER_CASES[0]; ++i) {
        const OwnerCase& c = OWNER_CASES[i];
        SCOPED_TRACE(c.name);
        RemoveInstalledState();
        HeldLock made(c.owner, c.dacl);
        made.Release();
        ASSERT_NE(static_cast<HANDLE>(0), made.Handle()) << "the test's mutex could not be made";
        // Held by another thread: on this one the call would be re-entrant.
        std::unique_ptr<HoldingThread> holder;
        if (c.held) {
            holder.reset(new HoldingThread(made.Handle()));
            ASSERT_TRUE(holder->Holds()) << "the test's mutex could not be taken";
        }
        std::string before = RecordInstalledState();
        WaitRecorder recorder(module_->Handle(), SHORT_BOUND_MS);
        ASSERT_TRUE(recorder.Active());
        ImportTally tally;
        LONG result;
        {
            ImportCounter counting(module_->Handle(), COUNT_PROCESSES);
            SetLastError(0xdeadbeef);
            result = module_->Install(0, TOOL_TITLE);
            tally = counting.Tally();
        }
        LONG expected = c.waits && c.held ? -1 : 0;
        EXPECT_EQ(Hex(static_cast<DWORD>(expected)), Hex(result));
        EXPECT_EQ(c.waits ? 1u : 0u, g_bound.asked.size()) << "waits for the lock";
        EXPECT_EQ(c.taken, tally.mutexesTaken) << "locks taken";
        EXPECT_EQ("", DescribeImbalance(tally));
        if (expected == 0) {
            EXPECT_EQ("", ListMissingInstalled(0, TOOL_TITLE)) << "the install did not go on";
        } else {
            EXPECT_EQ(before, RecordInstalledState()) << "something was written or removed";
        }
    }
}

// What the lock's mutex carries, read while a call holds it: its owner and
// each ACE as "SID rights".
struct LockSecurityRecord {
    bool read;
    std::string owner;
    std::vector<std::string> aces;
    void* system;
} g_lockSecurity;

std::string SidText(PSID sid)
{
    char* text = 0;
    if (sid == 0 || !ConvertSidToStringSidA(sid, &text))
        return "(none)";
    std::string result = text;
    LocalFree(text);
    return result;
}

void ReadLockSecurity()
{
    HANDLE mutex = OpenMutexA(READ_CONTROL, FALSE, ExpectedLockName());
    DWORD block[256];
    DWORD size = 0;
    PSID owner = 0;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    PACL dacl = 0;
    g_lockSecurity.read =
        mutex != 0 &&
        GetKernelObjectSecurity(mutex, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                block, sizeof block, &size) &&
        GetSecurityDescriptorOwner(block, &owner, &defaulted) &&
        GetSecurityDescriptorDacl(block, &present, &dacl, &defaulted) && present && dacl != 0;
    if (mutex != 0)
        CloseHandle(mutex);
    if (!g_lockSecurity.read)
        return;
    g_lockSecurity.owner = SidText(owner);
    for (DWORD k = 0; k < dacl->AceCount; ++k) {
        ACCESS_ALLOWED_ACE* ace = 0;
        if (!GetAce(dacl, k, reinterpret_cast<void**>(&ace)))
            continue;
        g_lockSecurity.aces.push_back(
            (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ? "allow " : "other ") +
            SidText(&ace->SidStart) + " " + Hex(ace->Mask));
    }
}

// The window search runs inside the lock.
HWND WINAPI ReadingFindWindow(LPCSTR className, LPCSTR title)
{
    if (!g_lockSecurity.read)
        ReadLockSecurity();
    return reinterpret_cast<HWND(WINAPI*)(LPCSTR, LPCSTR)>(g_lockSecurity.system)(className,
                                                                                    title);
}

BOOL WINAPI AnswerAdministrator(HANDLE, PSID, PBOOL member)
{
    *member = TRUE;
    return TRUE;
}

BOOL WINAPI AnswerNoAdministrator(HANDLE, PSID, PBOOL member)
{
    *member = FALSE;
    return TRUE;
}

const DWORD LOCK_RIGHTS = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;

TEST_F(SetupLockTest, TheLockGrantsWaitingAndReleasingToAdministratorsSystemAndTheUserAlone)
{
    const std::string user = CallingUserSid();
    ASSERT_NE("", user);
    const std::string rights = " " + Hex(LOCK_RIGHTS);
    struct {
        const char* name;
        void* membership;
        std::string owner;
        std::vector<std::string> aces;
    } cases[] = {
        {"an administrator's setup", reinterpret_cast<void*>(AnswerAdministrator), "S-1-5-32-544",
         {"allow S-1-5-32-544" + rights, "allow S-1-5-18" + rights}},
        {"a limited user's setup", reinterpret_cast<void*>(AnswerNoAdministrator), user,
         {"allow S-1-5-32-544" + rights, "allow S-1-5-18" + rights, "allow " + user + rights}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].name);
        RemoveInstalledState();
        ProcAddressFake membership(module_->Handle(), "advapi32.dll", "CheckTokenMembership",
                                   cases[i].membership);
        ImportPatch find(module_->Handle(), "user32.dll", "FindWindowA",
                         reinterpret_cast<void*>(ReadingFindWindow));
        ASSERT_TRUE(membership.Active() && find.Active());
        g_lockSecurity = LockSecurityRecord();
        g_lockSecurity.system = find.Original();
        EXPECT_EQ(Hex(0), Hex(module_->Install(0, TOOL_TITLE)));
        ASSERT_TRUE(g_lockSecurity.read) << "the lock's security could not be read in the call";
        EXPECT_EQ(cases[i].owner, g_lockSecurity.owner) << "the lock's owner";
        EXPECT_EQ(cases[i].aces, g_lockSecurity.aces) << "the lock's DACL";
        EXPECT_EQ(1, membership.lookups);
    }
}

// ---------------------------------------------------------------------------
// Where the system rejects the global name (98/Me, which takes no backslash
// in a name; NT without the global namespace), the lock is the session's.

struct RejectionRecord {
    DWORD globalError; // CreateMutexA of the global name fails with it
    std::vector<std::string> names;
    std::vector<bool> described; // a security descriptor came with the call
    void* system;
} g_rejection;

HANDLE WINAPI RejectingCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name)
{
    g_rejection.names.push_back(name);
    g_rejection.described.push_back(security != 0 && security->lpSecurityDescriptor != 0);
    if (strncmp(name, "Global\\", 7) == 0) {
        SetLastError(g_rejection.globalError);
        return 0;
    }
    typedef HANDLE(WINAPI * Create)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
    return reinterpret_cast<Create>(g_rejection.system)(security, owned, name);
}

BOOL WINAPI AnswerNotImplemented(HANDLE, DWORD, BOOL, PHANDLE)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

enum SecurityCallsFaked {
    SECURITY_AS_NT,          // the system's calls
    SECURITY_MISSING,        // advapi32 lacks OpenThreadToken
    SECURITY_NOT_IMPLEMENTED // OpenThreadToken answers ERROR_CALL_NOT_IMPLEMENTED
};

struct RejectionCase {
    const char* name;
    DWORD globalError;
    SecurityCallsFaked security;
    const char* secondName; // the name asked next, or 0
    bool described;         // the mutex asked for with a security descriptor
    long taken;
};

const RejectionCase REJECTION_CASES[] = {
    {"98/Me: the name rejected, no token call", ERROR_BAD_PATHNAME, SECURITY_MISSING,
     "ArraymonSetup.Lock", false, 1},
    {"98/Me: the name rejected, token calls not implemented", ERROR_BAD_PATHNAME,
     SECURITY_NOT_IMPLEMENTED, "ArraymonSetup.Lock", false, 1},
    {"no global namespace", ERROR_PATH_NOT_FOUND, SECURITY_AS_NT, "ArraymonSetup.Lock", true, 1},
    {"an invalid name", ERROR_INVALID_NAME, SECURITY_AS_NT, "ArraymonSetup.Lock", true, 1},
    {"another kind of object's name is no rejection", ERROR_INVALID_HANDLE, SECURITY_AS_NT, 0,
     true, 0},
};

TEST_F(SetupLockTest, WhereTheSystemRejectsTheGlobalNameTheLockTakesTheSessionsName)
{
    for (size_t i = 0; i < sizeof REJECTION_CASES / sizeof REJECTION_CASES[0]; ++i) {
        const RejectionCase& c = REJECTION_CASES[i];
        SCOPED_TRACE(c.name);
        RemoveInstalledState();
        std::unique_ptr<ProcAddressFake> token;
        if (c.security != SECURITY_AS_NT) {
            token.reset(new ProcAddressFake(
                module_->Handle(), "advapi32.dll", "OpenThreadToken",
                c.security == SECURITY_MISSING ? 0 : reinterpret_cast<void*>(AnswerNotImplemented)));
            ASSERT_TRUE(token->Active());
        }
        ImportPatch create(module_->Handle(), "kernel32.dll", "CreateMutexA",
                           reinterpret_cast<void*>(RejectingCreateMutex));
        ASSERT_TRUE(create.Active());
        g_rejection = RejectionRecord();
        g_rejection.globalError = c.globalError;
        g_rejection.system = create.Original();
        ImportTally tally;
        LONG result;
        {
            ImportCounter counting(module_->Handle(), COUNT_PROCESSES);
            result = module_->Install(0, TOOL_TITLE);
            tally = counting.Tally();
        }
        EXPECT_EQ(Hex(0), Hex(result));
        EXPECT_EQ("", ListMissingInstalled(0, TOOL_TITLE));
        std::vector<std::string> names(1, ExpectedLockName());
        if (c.secondName != 0)
            names.push_back(c.secondName);
        EXPECT_EQ(names, g_rejection.names) << "the names asked for, in order";
        for (size_t k = 0; k < g_rejection.described.size(); ++k)
            EXPECT_EQ(c.described, g_rejection.described[k]) << "a security descriptor, call " << k;
        EXPECT_EQ(c.taken, tally.mutexesTaken) << "locks taken";
        EXPECT_EQ("", DescribeImbalance(tally));
    }
}

// ---------------------------------------------------------------------------
// A setup that waits for the lock on its window's thread answers the
// messages sent to its windows meanwhile.

TEST_F(SetupLockTest, ASetupWaitingOnItsWindowsThreadAnswersSentMessagesAndKeepsPostedOnes)
{
    HeldLock held;
    ASSERT_TRUE(held.Owned());
    workers_.Prepare();
    ASSERT_TRUE(workers_.Launch(1, MediaDll(), INSTALL, 0, CALL_WITH_WINDOW));
    workers_.Start();
    ASSERT_TRUE(WaitForFlag(&workers_.Job(1).waited, 30000)) << "the setup did not wait";
    HWND window = FindWindowA(0, WindowTitle(workers_.Name().c_str(), 1).c_str());
    ASSERT_NE(static_cast<HWND>(0), window) << "the waiting setup's window";
    DWORD_PTR answer = 0;
    SetLastError(0xdeadbeef);
    LRESULT sent = SendMessageTimeoutA(window, SENT_MESSAGE, 0, 0, SMTO_NORMAL, 20000, &answer);
    EXPECT_NE(0, sent) << "not answered during the wait, error " << GetLastError();
    EXPECT_EQ(Hex(static_cast<DWORD>(SENT_ANSWER)), Hex(static_cast<DWORD>(answer)));
    EXPECT_EQ(0, workers_.Job(1).done) << "the call did not wait for the lock";
    held.Release();
    ASSERT_EQ(0, workers_.Finish(1));
    EXPECT_EQ(Hex(0), Hex(workers_.Job(1).result));
    EXPECT_EQ(1, workers_.Job(1).sentAnswered);
    EXPECT_NE(0, workers_.Job(1).postedLeft) << "the posted message was taken from the queue";
    EXPECT_EQ("", ListMissingInstalled(0, TOOL_TITLE));
}

// A tool that, on its exit command, sends a message to every top-level
// window and waits for each (a broadcast) before it goes.

struct BroadcastingTool {
    HWND window;
    volatile LONG commands;
    volatile LONG broadcasts; // broadcasts that every window answered
};
BroadcastingTool g_tool;

LRESULT CALLBACK BroadcastingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == 0xE141 && lParam == 0) {
        InterlockedIncrement(&g_tool.commands);
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutA(HWND_BROADCAST, g_broadcastMessage, 0, 0, SMTO_NORMAL, 30000,
                                &answer) != 0)
            InterlockedIncrement(&g_tool.broadcasts);
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI RunBroadcastingTool(void* ready)
{
    g_tool.window = CreateTestWindow(BroadcastingProcedure, "ArraymonBroadcastingTool", TOOL_TITLE);
    SetEvent(static_cast<HANDLE>(ready));
    MSG message;
    while (g_tool.window != 0 && GetMessageA(&message, 0, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}

TEST_F(SetupLockTest, AToolThatBroadcastsAsItClosesClosesWhileASecondSetupWaitsOnItsWindow)
{
    g_broadcastMessage = RegisterWindowMessageA(BROADCAST_NAME);
    ASSERT_NE(0u, g_broadcastMessage);
    g_tool = BroadcastingTool();
    HANDLE ready = CreateEventA(0, TRUE, FALSE, 0);
    HANDLE thread = CreateThread(0, 0, RunBroadcastingTool, ready, 0, 0);
    ASSERT_NE(static_cast<HANDLE>(0), thread);
    WaitForSingleObject(ready, 10000);
    CloseHandle(ready);
    ASSERT_NE(static_cast<HWND>(0), g_tool.window);
    {
        // Both setups queue behind the test's hold: the first to wait takes
        // the lock first and closes the tool while the second waits.
        HeldLock held;
        ASSERT_TRUE(held.Owned());
        workers_.Prepare();
        ASSERT_TRUE(workers_.Launch(0, MediaDll(), INSTALL, 0, CALL_PLAINLY));
        workers_.Start();
        ASSERT_TRUE(WaitForFlag(&workers_.Job(0).waited, 30000));
        ASSERT_TRUE(workers_.Launch(1, MediaDll(), INSTALL, 0, CALL_WITH_WINDOW));
        ASSERT_TRUE(WaitForFlag(&workers_.Job(1).waited, 30000));
    }
    EXPECT_EQ(0, workers_.Finish(0));
    EXPECT_EQ(0, workers_.Finish(1));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 30000)) << "the tool did not close";
    CloseHandle(thread);
    EXPECT_EQ(1, workers_.Job(0).order) << "the setup that waited first did not go first";
    EXPECT_EQ(Hex(0), Hex(workers_.Job(0).result)) << "the setup that closed the tool";
    EXPECT_EQ(Hex(0), Hex(workers_.Job(1).result)) << "the setup that waited";
    EXPECT_EQ(1, g_tool.commands);
    EXPECT_EQ(1, g_tool.broadcasts) << "a window did not answer the broadcast";
    EXPECT_EQ(1, workers_.Job(1).sentAnswered) << "the waiting setup's window";
    EXPECT_EQ("", ListMissingInstalled(0, TOOL_TITLE));
}

// ---------------------------------------------------------------------------
// Media that install cannot use is refused inside the lock: the call waits
// for another setup first, unlike an unusable argument, refused at once.

TEST_F(SetupLockTest, MediaTheInstallCannotUseIsRefusedInsideTheLock)
{
    // A load folder whose DLL path fits 260 bytes, but not the family's
    // library folder below it ("\utility\win2000-xp").
    ScratchFolder root("setup-lock-long");
    std::string folder = root.Path() + "\\";
    folder += std::string(241 - folder.size(), 'm');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), 0));
    std::string dll = folder + "\\ArraymonSetup.dll";
    ASSERT_EQ(259u, dll.size());
    ASSERT_TRUE(CopyFileA(BuiltDllPath().c_str(), dll.c_str(), FALSE));
    HMODULE module = LoadLibraryA(dll.c_str());
    ASSERT_NE(static_cast<HMODULE>(0), module);
    ArraymonOperation install =
        reinterpret_cast<ArraymonOperation>(GetProcAddress(module, "InstallArraymon"));
    HeldLock made;
    made.Release();
    {
        HoldingThread holder(made.Handle());
        ASSERT_TRUE(holder.Holds());
        struct {
            const char* name;
            bool usableArguments;
            size_t waits;
        } cases[] = {
            {"unusable media", true, 1},
            {"an unusable argument (no selector)", false, 0},
        };
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            SCOPED_TRACE(cases[i].name);
            WaitRecorder recorder(module, SHORT_BOUND_MS);
            ASSERT_TRUE(recorder.Active());
            LONG selector = 0;
            SetLastError(0xdeadbeef);
            LONG result = install(0, cases[i].usableArguments ? &selector : 0, TOOL_TITLE);
            EXPECT_EQ(Hex(static_cast<DWORD>(-1)), Hex(result));
            EXPECT_EQ(cases[i].waits, g_bound.asked.size()) << "waits for the lock";
        }
    }
    FreeLibrary(module);
    DeleteFileA(dll.c_str());
    RemoveDirectoryA(folder.c_str());
}

} // namespace
