// The report of the last call (GetArraymonSetupReport) and the system error
// a call leaves, through the shipped DLL loaded from scratch media: each
// failure injected through the DLL's imports names its step, its path, the
// project code and the system's code with the system's own message.
#include <gtest/gtest.h>

#include <string.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fstool/ResultCodes.h"
#include "testkit/CodePage.h"
#include "testkit/FileCallFake.h"
#include "testkit/Hex.h"
#include "testkit/ImportCounter.h"
#include "testkit/ImportPatch.h"
#include "testkit/InstalledState.h"
#include "testkit/MediaFixture.h"
#include "testkit/SetupLog.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"

namespace {

// One fault of CopyFileA: a copy from source fails with error.
struct CopyFault {
    std::string source;
    DWORD error;
};
std::vector<CopyFault> g_copyFaults;
ImportPatch* g_copyPatch = 0;

BOOL WINAPI FaultyCopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists)
{
    for (size_t i = 0; i < g_copyFaults.size(); ++i) {
        if (_stricmp(from, g_copyFaults[i].source.c_str()) == 0) {
            SetLastError(g_copyFaults[i].error);
            return FALSE;
        }
    }
    typedef BOOL(WINAPI * CopyFunction)(LPCSTR, LPCSTR, BOOL);
    return g_copyPatch->OriginalAs<CopyFunction>()(from, to, failIfExists);
}

class ReportTest : public MediaTest {
protected:
    ReportTest() : MediaTest("report-media", true, std::vector<std::string>(1, "Report Test Tool"))
    {
    }

    void TearDown() override
    {
        module_->Uninstall(0, SHIPPED_DISPLAY_NAME);
        MediaTest::TearDown();
    }

    ArraymonReportFunction ReportFunction(const LoadedModule& module) const
    {
        return reinterpret_cast<ArraymonReportFunction>(
            GetProcAddress(module.Handle(), "GetArraymonSetupReport"));
    }

    std::string Report(const LoadedModule& module) const { return ReadSetupReport(module.Handle()); }
};

TEST_F(ReportTest, SaysThatThereWasNoCallBeforeTheFirst)
{
    // Each test loads the DLL afresh.
    EXPECT_EQ("no call of InstallArraymon or UninstallArraymon yet\r\n", Report(*module_));
}

TEST_F(ReportTest, SaysInOneLineThatACallSucceeded)
{
    LONG result = module_->Install(0, SHIPPED_DISPLAY_NAME);
    ASSERT_EQ(0, result) << Hex(result);
    EXPECT_EQ("InstallArraymon succeeded: every step was done\r\n", Report(*module_));
    SetLastError(0xdeadbeef);
    result = module_->Uninstall(0, SHIPPED_DISPLAY_NAME);
    EXPECT_EQ(0, result);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    EXPECT_EQ("UninstallArraymon succeeded: every step was done\r\n", Report(*module_));
}

// The fakes of one case, for the length of its call.
struct Scene {
    std::string media;
    std::string installFolder;
    std::string menuFolder;
    std::string startupFolder;
    std::unique_ptr<ImportPatch> copyPatch;
    std::unique_ptr<FileCallFake> files;
    std::unique_ptr<ImportCounter> counter;
    std::unique_ptr<ToolWindowThread> tool;
};

// A copy from the media file below the media folder fails with error.
void FailCopy(Scene* scene, HMODULE module, const char* media, DWORD error)
{
    g_copyFaults.assign(1, CopyFault{scene->media + "\\" + media, error});
    scene->copyPatch.reset(new ImportPatch(module, "kernel32.dll", "CopyFileA",
                                           reinterpret_cast<void*>(FaultyCopyFileA)));
    g_copyPatch = scene->copyPatch.get();
}

// The line of a copy from the media file that failed with error.
std::string CopyLine(const Scene& scene, const char* media, DWORD error)
{
    std::string source = scene.media + "\\" + media;
    std::string name = source.substr(source.rfind('\\') + 1);
    return "copy: could not copy \"" + source + "\" to \"" + scene.installFolder + "\\" + name +
           ".new\": RC_COPY_FILE_FAILED (0xE606F001); " + SystemErrorText(error) + "\r\n";
}

std::string MissingLine(const Scene& scene, const char* media)
{
    return "copy: media file missing \"" + scene.media + "\\" + media +
           "\": RC_COPY_FILE_MISSING (0xE6060002); " + SystemErrorText(ERROR_FILE_NOT_FOUND) + "\r\n";
}

std::string SaveLine(const std::string& shortcut, const std::string& target)
{
    return "shortcut: could not save \"" + shortcut + "\" target \"" + target +
           "\": RC_SHORTCUT_SAVE_FAILED (0xE607F023); " + SystemErrorText(E_ACCESSDENIED) + "\r\n";
}

std::string DeleteLine(const std::string& path, DWORD error)
{
    return "removal: could not delete \"" + path + "\": RC_DELETE_REFUSED (" +
           Hex(RC_DELETE_REFUSED | error) + "); " + SystemErrorText(error) + "\r\n";
}

std::string FolderLeftLine(const std::string& path, DWORD error)
{
    return "removal: could not remove folder \"" + path + "\": RC_DELETE_REFUSED (" +
           Hex(RC_DELETE_REFUSED | error) + "); " + SystemErrorText(error) + "\r\n";
}

const char TOOL_TITLE[] = "Report Test Tool";

struct FailureCase {
    const char* name;
    bool install; // else an uninstall after a whole install
    void (*arrange)(Scene* scene, HMODULE module);
    LONG result;
    DWORD lastError;
    std::string (*report)(const Scene& scene);
    LONG selector;           // 0 unless said
    const char* displayName; // TOOL_TITLE unless said
};

const FailureCase FAILURE_CASES[] = {
    {"a copy onto a full disk", true,
     [](Scene* s, HMODULE m) { FailCopy(s, m, "utility\\arraymon.exe", ERROR_DISK_FULL); },
     static_cast<LONG>(RC_COPY_FILE_FAILED), ERROR_DISK_FULL,
     [](const Scene& s) { return CopyLine(s, "utility\\arraymon.exe", ERROR_DISK_FULL); },
     0, 0},
    {"a copy without access", true,
     [](Scene* s, HMODULE m) { FailCopy(s, m, "utility\\arraymon.chm", ERROR_ACCESS_DENIED); },
     static_cast<LONG>(RC_COPY_FILE_FAILED), ERROR_ACCESS_DENIED,
     [](const Scene& s) { return CopyLine(s, "utility\\arraymon.chm", ERROR_ACCESS_DENIED); },
     0, 0},
    {"a copy of a file in use", true,
     [](Scene* s, HMODULE m) {
         FailCopy(s, m, "utility\\win2000-xp\\ctlBridge.dll", ERROR_SHARING_VIOLATION);
     },
     static_cast<LONG>(RC_COPY_FILE_FAILED), ERROR_SHARING_VIOLATION,
     [](const Scene& s) {
         return CopyLine(s, "utility\\win2000-xp\\ctlBridge.dll", ERROR_SHARING_VIOLATION);
     },
     0, 0},
    {"a missing media file", true,
     [](Scene* s, HMODULE) { DeleteFileA((s->media + "\\utility\\arraymon.chm").c_str()); },
     static_cast<LONG>(RC_COPY_FILE_MISSING), ERROR_FILE_NOT_FOUND,
     [](const Scene& s) { return MissingLine(s, "utility\\arraymon.chm"); },
     0, 0},
    {"two failures in one call", true,
     [](Scene* s, HMODULE m) {
         DeleteFileA((s->media + "\\utility\\arraymon.chm").c_str());
         FailCopy(s, m, "utility\\win2000-xp\\ctlBridge.dll", ERROR_DISK_FULL);
     },
     static_cast<LONG>(RC_COPY_FILE_FAILED), ERROR_DISK_FULL,
     [](const Scene& s) {
         return MissingLine(s, "utility\\arraymon.chm") +
                CopyLine(s, "utility\\win2000-xp\\ctlBridge.dll", ERROR_DISK_FULL);
     },
     0, 0},
    // Both copies meet the chain; nothing is copied.
    {"an install folder that cannot be created", true,
     [](Scene* s, HMODULE m) {
         s->files.reset(new FileCallFake(m));
         s->files->refuse.insert(s->installFolder);
     },
     static_cast<LONG>(RC_COPY_CHAIN_FAILED), ERROR_ACCESS_DENIED,
     [](const Scene& s) {
         std::string line = "folder chain: could not create folder \"" + s.installFolder +
                            "\": RC_CHAIN_CREATE_FAILED (0xE605F010); " +
                            SystemErrorText(ERROR_ACCESS_DENIED) + "\r\n";
         return line + line;
     },
     0, 0},
    {"shortcuts that cannot be saved", true,
     [](Scene* s, HMODULE m) {
         ImportFaults faults;
         faults.link.failSave = true;
         s->counter.reset(new ImportCounter(m, COUNT_COM, faults));
     },
     static_cast<LONG>(RC_SHORTCUT_SAVE_FAILED), static_cast<DWORD>(E_ACCESSDENIED),
     [](const Scene& s) {
         std::string tool = s.installFolder + "\\arraymon.exe";
         return SaveLine(s.menuFolder + "\\" + TOOL_TITLE + ".lnk", tool) +
                SaveLine(s.menuFolder + "\\Quenlo Arraymon Help.lnk",
                         s.installFolder + "\\arraymon.chm") +
                SaveLine(s.startupFolder + "\\" + TOOL_TITLE + ".lnk", tool);
     },
     0, 0},
    {"a tool that does not close", true,
     [](Scene* s, HMODULE) { s->tool.reset(new ToolWindowThread(TOOL_TITLE, NEVER_CLOSE)); }, -1,
     ERROR_SUCCESS,
     [](const Scene&) {
         return std::string("close tool: the window stayed after 1001 exit commands: \"") +
                TOOL_TITLE + "\": ARRAYMON_REFUSED (0xFFFFFFFF); no system error\r\n";
     },
     0, 0},
    {"a tool that does not take the command in time", true,
     [](Scene* s, HMODULE m) {
         s->tool.reset(new ToolWindowThread(TOOL_TITLE, NEVER_CLOSE));
         ImportFaults faults;
         faults.failSendMessage = true;
         s->counter.reset(new ImportCounter(m, COUNT_WAITS, faults));
     },
     -1, ERROR_TIMEOUT,
     [](const Scene&) {
         return std::string("close tool: the window did not take the exit command in 10 s: \"") +
                TOOL_TITLE + "\": ARRAYMON_REFUSED (0xFFFFFFFF); " + SystemErrorText(ERROR_TIMEOUT) +
                "\r\n";
     },
     0, 0},
    // Uninstall returns 0 all the same: it is best effort.
    {"an uninstall that leaves a file in use", false,
     [](Scene* s, HMODULE m) {
         s->files.reset(new FileCallFake(m));
         s->files->inUse.insert(s->installFolder + "\\arraymon.exe");
     },
     0, ERROR_SUCCESS,
     [](const Scene& s) {
         return DeleteLine(s.installFolder + "\\arraymon.exe", ERROR_SHARING_VIOLATION) +
                FolderLeftLine(s.installFolder, ERROR_DIR_NOT_EMPTY);
     },
     0, 0},
    // The exports' own refusals name their cause too.
    {"a selector that is neither 0 nor 1", true, [](Scene*, HMODULE) {}, -1, ERROR_SUCCESS,
     [](const Scene&) {
         return std::string("call: the selector is neither 0 nor 1, no library or shortcuts: "
                            "ARRAYMON_REFUSED (0xFFFFFFFF); no system error\r\n");
     },
     2, 0},
    {"an empty display name", true, [](Scene*, HMODULE) {}, -1, ERROR_SUCCESS,
     [](const Scene&) {
         return std::string("call: arguments refused (no selector, or no display name): "
                            "ARRAYMON_REFUSED (0xFFFFFFFF); no system error\r\n");
     },
     0, ""},
};

TEST_F(ReportTest, NamesEachFailedStepWithItsPathCodeAndTheSystemsError)
{
    for (size_t i = 0; i < sizeof FAILURE_CASES / sizeof FAILURE_CASES[0]; ++i) {
        const FailureCase& c = FAILURE_CASES[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RemakeMedia(true));
        LONG family = c.selector;
        const char* name = c.displayName != 0 ? c.displayName : TOOL_TITLE;
        Scene scene;
        scene.media = media_.Path();
        scene.installFolder = InstallFolder();
        scene.menuFolder = MenuFolder(family);
        scene.startupFolder = FoldersOf(family).startup;
        if (!c.install) {
            ASSERT_EQ(0, module_->Install(family, TOOL_TITLE));
        }
        c.arrange(&scene, module_->Handle());
        if (scene.tool) {
            ASSERT_TRUE(scene.tool->Ready());
        }
        SetLastError(0xdeadbeef);
        LONG result =
            c.install ? module_->Install(family, name) : module_->Uninstall(family, name);
        DWORD error = GetLastError();
        scene.copyPatch.reset();
        g_copyPatch = 0;
        g_copyFaults.clear();
        scene.files.reset();
        scene.counter.reset();
        scene.tool.reset();
        EXPECT_EQ(Hex(c.result), Hex(result));
        if (result != 0) {
            EXPECT_EQ(Hex(c.lastError), Hex(error)) << "GetLastError() after the call";
        }
        EXPECT_EQ(c.report(scene), Report(*module_));
        module_->Uninstall(family, TOOL_TITLE);
        RemoveInstalledState(std::vector<std::string>(1, TOOL_TITLE));
    }
}

// ---------------------------------------------------------------------------
// The caller's buffer.

// A buffer of size bytes that ends where a page the process may not touch
// begins, so that a write past size faults.
class GuardedBuffer {
public:
    explicit GuardedBuffer(DWORD size) : base_(0), data_(0)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        DWORD page = info.dwPageSize;
        DWORD span = (size + page - 1) / page * page;
        base_ = static_cast<char*>(VirtualAlloc(0, span + page, MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ == 0 || VirtualProtect(base_ + span, page, PAGE_NOACCESS, &old) == FALSE)
            return;
        data_ = base_ + span - size;
        memset(base_, 'x', span);
    }
    ~GuardedBuffer()
    {
        if (base_ != 0)
            VirtualFree(base_, 0, MEM_RELEASE);
    }
    char* Data() const { return data_; }

private:
    GuardedBuffer(const GuardedBuffer&);
    GuardedBuffer& operator=(const GuardedBuffer&);
    char* base_;
    char* data_;
};

// The report of a call that fails with a line holding the title: a tool
// that will not close.
std::string FailWithTitle(const LoadedModule& module, const char* title)
{
    ToolWindowThread tool(title, NEVER_CLOSE);
    if (!tool.Ready())
        return "";
    module.Install(0, title);
    return "close tool: the window stayed after 1001 exit commands: \"" + std::string(title) +
           "\": ARRAYMON_REFUSED (0xFFFFFFFF); no system error\r\n";
}

TEST_F(ReportTest, NeverWritesPastTheBufferAndAlwaysTerminates)
{
    std::string whole = FailWithTitle(*module_, TOOL_TITLE);
    ASSERT_FALSE(whole.empty());
    ArraymonReportFunction report = ReportFunction(*module_);
    ASSERT_NE(nullptr, report);
    const DWORD length = static_cast<DWORD>(whole.size());
    // size 0 with a buffer, and a null buffer, write nothing.
    {
        GuardedBuffer buffer(1);
        ASSERT_NE(nullptr, buffer.Data());
        EXPECT_EQ(length, report(buffer.Data(), 0));
        EXPECT_EQ('x', buffer.Data()[0]) << "written with size 0";
        EXPECT_EQ(length, report(0, 0));
        EXPECT_EQ(length, report(0, 100));
    }
    const DWORD sizes[] = {1, 2, length - 1, length, length + 1};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        DWORD size = sizes[i];
        GuardedBuffer buffer(size);
        ASSERT_NE(nullptr, buffer.Data());
        SetLastError(0xdeadbeef);
        EXPECT_EQ(length, report(buffer.Data(), size)) << "size " << size;
        std::string expected = whole.substr(0, size - 1);
        EXPECT_EQ(expected, std::string(buffer.Data(), strnlen(buffer.Data(), size)))
            << "size " << size;
        EXPECT_EQ('\0', buffer.Data()[expected.size()]) << "size " << size << ": no terminator";
    }
}

// Under a double-byte code page a cut never splits a character: the text
// stops before a lead byte whose trail byte does not fit.
TEST_F(ReportTest, CutsTheTextAtAWholeCharacter)
{
    if (!RunsUnderDoubleByteCodePage()) {
        std::cout << "[ SKIPPED  ] not under a double-byte code page\n";
        return;
    }
    ASSERT_EQ(932u, GetACP());
    // "Report テスト" in 932: three characters of two bytes each.
    const char title[] = "Report \x83\x65\x83\x58\x83\x67";
    std::string whole = FailWithTitle(*module_, title);
    ASSERT_FALSE(whole.empty());
    ArraymonReportFunction report = ReportFunction(*module_);
    ASSERT_NE(nullptr, report);
    size_t lead = whole.find('\x83');
    ASSERT_NE(std::string::npos, lead);
    const DWORD length = static_cast<DWORD>(whole.size());
    // Room for the text up to the lead byte and the lead byte alone; then
    // for the whole character.
    const struct {
        DWORD size;
        size_t kept;
    } cuts[] = {{static_cast<DWORD>(lead + 2), lead},
                {static_cast<DWORD>(lead + 3), lead + 2},
                {static_cast<DWORD>(lead + 4), lead + 2}};
    for (size_t i = 0; i < sizeof cuts / sizeof cuts[0]; ++i) {
        GuardedBuffer buffer(cuts[i].size);
        ASSERT_NE(nullptr, buffer.Data());
        EXPECT_EQ(length, report(buffer.Data(), cuts[i].size));
        EXPECT_EQ(whole.substr(0, cuts[i].kept),
                  std::string(buffer.Data(), strnlen(buffer.Data(), cuts[i].size)))
            << "size " << cuts[i].size;
    }
}

} // namespace
