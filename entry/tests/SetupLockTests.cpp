// One setup at a time: two setup processes that call the exports at the
// same moment, a setup that hangs or dies holding the lock, and a lock that
// the system does not give. The second setups are copies of this program
// (so that the 98/Me run's copies are 98/Me programs too), each loading the
// shipped DLL from a media folder as a setup program does.
#include <gtest/gtest.h>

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
#include "testkit/SetupLog.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"
#include "testkit/Windows98.h"

namespace {

const char* const TOOL_TITLE = SHIPPED_DISPLAY_NAME;
const char WORKER_SWITCH[] = "--setup-lock-worker";

// The name a setup author reads in the release README, for each family.
const char* ExpectedLockName()
{
    return RunsAsWindows98() ? "ArraymonSetup.Lock" : "Global\\ArraymonSetup.Lock";
}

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
};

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

DWORD WINAPI WorkerWait(HANDLE handle, DWORD timeout)
{
    typedef DWORD(WINAPI * Wait)(HANDLE, DWORD);
    Wait wait = reinterpret_cast<Wait>(g_systemWait);
    g_job->waitTimeout = static_cast<LONG>(timeout);
    // Asked once without waiting first: the answer tells whether the other
    // setup held the lock at that moment; the wait itself is unchanged.
    DWORD waited = wait(handle, 0);
    if (waited == WAIT_TIMEOUT) {
        g_job->waited = 1;
        waited = wait(handle, g_job->behaviour == WAIT_BRIEFLY ? SHORT_BOUND_MS : timeout);
    }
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
    ImportPatch wait(dll, "kernel32.dll", "WaitForSingleObject",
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
    LONG selector = g_job->selector;
    g_job->result = operation(0, &selector, TOOL_TITLE);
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
        char path[MAX_PATH] = "";
        GetModuleFileNameA(0, path, MAX_PATH);
        std::string line = std::string("\"") + path + "\" " + WORKER_SWITCH + " " + name_ + " " +
                           std::to_string(index);
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        STARTUPINFOA startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        if (CreateProcessA(0, &buffer[0], 0, 0, FALSE, 0, 0, 0, &startup, &processes_[index]) ==
            FALSE)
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

// The test thread itself holds the lock, as a setup in mid-call does.
class HeldLock {
public:
    HeldLock() : mutex_(CreateMutexA(0, FALSE, ExpectedLockName())), owned_(false)
    {
        owned_ = mutex_ != 0 && WaitForSingleObject(mutex_, 5000) == WAIT_OBJECT_0;
    }
    ~HeldLock()
    {
        if (owned_)
            ReleaseMutex(mutex_);
        if (mutex_ != 0)
            CloseHandle(mutex_);
    }
    bool Owned() const { return owned_; }

private:
    HeldLock(const HeldLock&);
    HeldLock& operator=(const HeldLock&);
    HANDLE mutex_;
    bool owned_;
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

DWORD WINAPI RecordingWait(HANDLE handle, DWORD timeout)
{
    g_bound.asked.push_back(timeout);
    DWORD waited = reinterpret_cast<DWORD(WINAPI*)(HANDLE, DWORD)>(g_bound.system)(
        handle, g_bound.shortBound != 0 ? g_bound.shortBound : timeout);
    g_bound.answers.push_back(waited);
    return waited;
}

class WaitRecorder {
public:
    WaitRecorder(HMODULE module, DWORD shortBound)
        : patch_(module, "kernel32.dll", "WaitForSingleObject",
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
    DWORD openError;   // OpenMutexA fails with it; 0: the system's answer
    bool waitFails;    // WaitForSingleObject gives WAIT_FAILED
} g_noLock;

// What holds the lock's name during a case.
enum NameHolder { NAME_FREE, NAME_OF_A_MUTEX, NAME_OF_AN_EVENT };
void* g_systemCreate;
void* g_systemOpen;
void* g_systemWaitForLock;
std::vector<DWORD> g_openAccess;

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
    g_openAccess.push_back(access);
    if (g_noLock.openError != 0) {
        SetLastError(g_noLock.openError);
        return 0;
    }
    typedef HANDLE(WINAPI * Open)(DWORD, BOOL, LPCSTR);
    return reinterpret_cast<Open>(g_systemOpen)(access, inherit, name);
}

DWORD WINAPI FailingWait(HANDLE handle, DWORD timeout)
{
    if (g_noLock.waitFails) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return reinterpret_cast<DWORD(WINAPI*)(HANDLE, DWORD)>(g_systemWaitForLock)(handle, timeout);
}

struct NoLockCase {
    const char* name;
    NoLockFaults faults;
    NameHolder holder;
    size_t opens;   // OpenMutexA calls expected
    long taken;     // the lock taken per call (1: through OpenMutexA)
};

const NoLockCase NO_LOCK_CASES[] = {
    {"the mutex cannot be created (no memory)", {ERROR_NOT_ENOUGH_MEMORY, 0, false}, NAME_FREE,
     0, 0},
    {"the mutex is refused and cannot be opened", {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, false},
     NAME_OF_A_MUTEX, 1, 0},
    {"the lock's name is another kind of object's", {0, 0, false}, NAME_OF_AN_EVENT, 0, 0},
    {"the wait fails", {0, 0, true}, NAME_FREE, 0, 0},
    // Not a lock refused: the call takes it with just the rights it needs.
    {"the mutex is refused full access, opened for waiting and releasing",
     {ERROR_ACCESS_DENIED, 0, false}, NAME_OF_A_MUTEX, 1, 1},
};

TEST_F(SetupLockTest, ALockTheSystemDoesNotGiveLeavesBothCallsGoingOn)
{
    ImportPatch create(module_->Handle(), "kernel32.dll", "CreateMutexA",
                       reinterpret_cast<void*>(FailingCreateMutex));
    ImportPatch open(module_->Handle(), "kernel32.dll", "OpenMutexA",
                     reinterpret_cast<void*>(FailingOpenMutex));
    ImportPatch wait(module_->Handle(), "kernel32.dll", "WaitForSingleObject",
                     reinterpret_cast<void*>(FailingWait));
    ASSERT_TRUE(create.Active() && open.Active() && wait.Active());
    g_systemCreate = create.Original();
    g_systemOpen = open.Original();
    g_systemWaitForLock = wait.Original();
    for (size_t i = 0; i < sizeof NO_LOCK_CASES / sizeof NO_LOCK_CASES[0]; ++i) {
        const NoLockCase& c = NO_LOCK_CASES[i];
        SCOPED_TRACE(c.name);
        g_noLock = c.faults;
        g_openAccess.clear();
        HANDLE holder = 0;
        if (c.holder == NAME_OF_A_MUTEX)
            holder = CreateMutexA(0, FALSE, ExpectedLockName());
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
        ASSERT_EQ(c.opens * 2, g_openAccess.size()) << "OpenMutexA calls";
        for (size_t k = 0; k < g_openAccess.size(); ++k)
            EXPECT_EQ(Hex(SYNCHRONIZE | MUTEX_MODIFY_STATE), Hex(g_openAccess[k]))
                << "the access asked of OpenMutexA";
        EXPECT_EQ(c.taken * 2, tally.mutexesTaken) << "locks taken";
        EXPECT_EQ("", DescribeImbalance(tally));
    }
}

} // namespace
