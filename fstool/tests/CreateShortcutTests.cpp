// CreateShortcut: the folder forms, the refusals that write nothing, the
// faults of the shell-link object, the thread's COM state around each
// call, and names with double-byte characters.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "testkit/CodePage.h"
#include "testkit/ImportPatch.h"
#include "testkit/Shortcuts.h"
#include "testkit/TestFiles.h"

namespace {

const CLSID SHELL_LINK_CLASS = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID SHELL_LINK_INTERFACE = {
    0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID PERSIST_FILE_INTERFACE = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID UNKNOWN_INTERFACE = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

const char TOOL_NAME[] = "Shortcut Test Tool";

std::string Narrow(LPCWSTR text)
{
    char narrow[1024] = "";
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, 0, 0);
    return narrow;
}

// ---------------------------------------------------------------------------
// The wrapper object: stands in for the shell-link object that the routine
// creates, forwards to a real one, fails the methods a case names, logs
// every call and counts the references that the routine holds.

struct FaultPlan {
    bool noObject;
    bool noPersist;
    bool failSetPath;
    bool failSetWorkingDirectory;
    bool failSetDescription;
    bool failSave;
};

struct LinkLog {
    int creations;
    CLSID clsid;
    IID iid;
    DWORD context;
    IUnknown* outer;
    long references; // held on the wrapper by the routine
    bool destroyed;
    std::vector<std::string> calls;
};

FaultPlan g_plan;
LinkLog g_log;
typedef HRESULT(WINAPI* CoCreateInstanceFunction)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
CoCreateInstanceFunction g_realCoCreateInstance;

void ResetLog(const FaultPlan& plan)
{
    g_plan = plan;
    g_log.creations = 0;
    g_log.context = 0;
    g_log.outer = 0;
    g_log.references = 0;
    g_log.destroyed = false;
    g_log.calls.clear();
}

class WrappedShellLink : public IShellLinkA, public IPersistFile {
public:
    WrappedShellLink(IShellLinkA* link, IPersistFile* file) : link_(link), file_(file)
    {
        g_log.references = 1;
    }

    // IUnknown, shared by both interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = 0;
        if (IsEqualIID(iid, PERSIST_FILE_INTERFACE)) {
            g_log.calls.push_back("QueryInterface IPersistFile");
            if (g_plan.noPersist || file_ == 0)
                return E_NOINTERFACE;
            *out = static_cast<IPersistFile*>(this);
        } else if (IsEqualIID(iid, SHELL_LINK_INTERFACE) || IsEqualIID(iid, UNKNOWN_INTERFACE)) {
            g_log.calls.push_back("QueryInterface IShellLinkA");
            *out = static_cast<IShellLinkA*>(this);
        } else {
            g_log.calls.push_back("QueryInterface other");
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_log.references); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        long left = --g_log.references;
        if (left == 0) {
            if (file_ != 0)
                file_->Release();
            link_->Release();
            g_log.destroyed = true;
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // IShellLinkA: the three settings may fail; the rest is logged and
    // forwarded, so that a call the routine should not make shows.
    HRESULT STDMETHODCALLTYPE SetPath(LPCSTR path) override
    {
        g_log.calls.push_back(std::string("SetPath ") + path);
        return g_plan.failSetPath ? E_FAIL : link_->SetPath(path);
    }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCSTR folder) override
    {
        g_log.calls.push_back(std::string("SetWorkingDirectory ") + folder);
        return g_plan.failSetWorkingDirectory ? E_FAIL : link_->SetWorkingDirectory(folder);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR name) override
    {
        g_log.calls.push_back(std::string("SetDescription ") + name);
        return g_plan.failSetDescription ? E_FAIL : link_->SetDescription(name);
    }
    HRESULT STDMETHODCALLTYPE GetPath(LPSTR file, int size, WIN32_FIND_DATAA* found,
                                      DWORD flags) override
    {
        g_log.calls.push_back("GetPath");
        return link_->GetPath(file, size, found, flags);
    }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) override
    {
        g_log.calls.push_back("GetIDList");
        return link_->GetIDList(list);
    }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE list) override
    {
        g_log.calls.push_back("SetIDList");
        return link_->SetIDList(list);
    }
    HRESULT STDMETHODCALLTYPE GetDescription(LPSTR name, int size) override
    {
        g_log.calls.push_back("GetDescription");
        return link_->GetDescription(name, size);
    }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPSTR folder, int size) override
    {
        g_log.calls.push_back("GetWorkingDirectory");
        return link_->GetWorkingDirectory(folder, size);
    }
    HRESULT STDMETHODCALLTYPE GetArguments(LPSTR arguments, int size) override
    {
        g_log.calls.push_back("GetArguments");
        return link_->GetArguments(arguments, size);
    }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR arguments) override
    {
        g_log.calls.push_back("SetArguments");
        return link_->SetArguments(arguments);
    }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD* key) override
    {
        g_log.calls.push_back("GetHotkey");
        return link_->GetHotkey(key);
    }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD key) override
    {
        g_log.calls.push_back("SetHotkey");
        return link_->SetHotkey(key);
    }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int* show) override
    {
        g_log.calls.push_back("GetShowCmd");
        return link_->GetShowCmd(show);
    }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int show) override
    {
        g_log.calls.push_back("SetShowCmd");
        return link_->SetShowCmd(show);
    }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPSTR path, int size, int* icon) override
    {
        g_log.calls.push_back("GetIconLocation");
        return link_->GetIconLocation(path, size, icon);
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCSTR path, int icon) override
    {
        g_log.calls.push_back("SetIconLocation");
        return link_->SetIconLocation(path, icon);
    }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCSTR path, DWORD reserved) override
    {
        g_log.calls.push_back("SetRelativePath");
        return link_->SetRelativePath(path, reserved);
    }
    HRESULT STDMETHODCALLTYPE Resolve(HWND window, DWORD flags) override
    {
        g_log.calls.push_back("Resolve");
        return link_->Resolve(window, flags);
    }

    // IPersistFile: the save may fail, without writing anything.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override
    {
        g_log.calls.push_back("GetClassID");
        return file_->GetClassID(id);
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override
    {
        g_log.calls.push_back("IsDirty");
        return file_->IsDirty();
    }
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR path, DWORD mode) override
    {
        g_log.calls.push_back("Load");
        return file_->Load(path, mode);
    }
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR path, BOOL remember) override
    {
        g_log.calls.push_back("Save " + (path != 0 ? Narrow(path) : std::string("(null)")) +
                              (remember ? " remember" : " forget"));
        return g_plan.failSave ? E_FAIL : file_->Save(path, remember);
    }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR path) override
    {
        g_log.calls.push_back("SaveCompleted");
        return file_->SaveCompleted(path);
    }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* path) override
    {
        g_log.calls.push_back("GetCurFile");
        return file_->GetCurFile(path);
    }

private:
    virtual ~WrappedShellLink() {}
    IShellLinkA* link_;
    IPersistFile* file_;
};

HRESULT WINAPI CreateWrappedObject(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                   LPVOID* out)
{
    ++g_log.creations;
    g_log.clsid = clsid;
    g_log.iid = iid;
    g_log.context = context;
    g_log.outer = outer;
    *out = 0;
    if (g_plan.noObject)
        return REGDB_E_CLASSNOTREG;
    IShellLinkA* link = 0;
    HRESULT created = g_realCoCreateInstance(clsid, outer, context, iid,
                                             reinterpret_cast<void**>(&link));
    if (FAILED(created))
        return created;
    IPersistFile* file = 0;
    if (FAILED(link->QueryInterface(PERSIST_FILE_INTERFACE, reinterpret_cast<void**>(&file))))
        file = 0;
    *out = static_cast<IShellLinkA*>(new WrappedShellLink(link, file));
    return S_OK;
}

// Installs the wrapper on the test program's own import of CoCreateInstance
// for the length of a scope.
class WrapperScope {
public:
    explicit WrapperScope(const FaultPlan& plan)
        : patch_(0, "ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(CreateWrappedObject))
    {
        ResetLog(plan);
        g_realCoCreateInstance = patch_.OriginalAs<CoCreateInstanceFunction>();
    }
    bool Active() const { return patch_.Active(); }

private:
    ImportPatch patch_;
};

// ---------------------------------------------------------------------------
// The calling thread's COM state: its apartment and how many successful
// initialisations it holds. Measured by peeling the initialisations off one
// by one and putting them back.

struct ComState {
    int model; // -1 none, else COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED
    int count;
};

ComState MeasureComState()
{
    ComState state = {-1, 0};
    HRESULT probe = CoInitializeEx(0, COINIT_APARTMENTTHREADED);
    if (probe == S_OK) {
        CoUninitialize();
        return state;
    }
    if (probe == S_FALSE) {
        CoUninitialize();
        state.model = COINIT_APARTMENTTHREADED;
    } else if (probe == RPC_E_CHANGED_MODE) {
        state.model = COINIT_MULTITHREADED;
    } else {
        state.model = -2;
        return state;
    }
    while (state.count < 64) {
        HRESULT again = CoInitializeEx(0, static_cast<DWORD>(state.model));
        CoUninitialize();
        if (again == S_OK)
            break;
        CoUninitialize();
        ++state.count;
    }
    for (int i = 0; i < state.count; ++i)
        CoInitializeEx(0, static_cast<DWORD>(state.model));
    return state;
}

std::string Describe(const ComState& state)
{
    if (state.model == -1)
        return "no COM";
    std::string model = state.model == COINIT_APARTMENTTHREADED ? "STA" : "MTA";
    if (state.model == -2)
        model = "unknown";
    return model + " x" + std::to_string(state.count);
}

bool operator==(const ComState& a, const ComState& b)
{
    return a.model == b.model && (a.model == -1 || a.count == b.count);
}

enum ComStart { START_NONE, START_STA, START_MTA };

const char* DescribeStart(ComStart start)
{
    return start == START_NONE ? "no COM" : start == START_STA ? "STA" : "MTA";
}

struct ShortcutCall {
    int id;
    const char* subfolder;
    std::string targetFolder;
    std::string targetFile;
    std::string name;
};

// One run on a fresh thread: COM set up as start says, the routine called
// twice, the thread's COM state measured before and after each call. The
// checks happen on the test's own thread.
struct ThreadRun {
    ComStart start;
    const ShortcutCall* call;
    ComState before;
    ComState after[2];
    ResultCode results[2];
};

DWORD WINAPI RunOnThread(void* parameter)
{
    ThreadRun* run = static_cast<ThreadRun*>(parameter);
    if (run->start == START_STA)
        CoInitializeEx(0, COINIT_APARTMENTTHREADED);
    else if (run->start == START_MTA)
        CoInitializeEx(0, COINIT_MULTITHREADED);
    run->before = MeasureComState();
    for (int i = 0; i < 2; ++i) {
        const ShortcutCall& c = *run->call;
        run->results[i] = CreateShortcut(c.id, c.subfolder, c.targetFolder.c_str(),
                                         c.targetFile.c_str(), c.name.c_str());
        run->after[i] = MeasureComState();
    }
    if (run->start != START_NONE)
        CoUninitialize();
    return 0;
}

bool RunTwiceOnThread(ThreadRun* run)
{
    HANDLE thread = CreateThread(0, 0, RunOnThread, run, 0, 0);
    if (thread == 0)
        return false;
    bool ended = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// Counts the folders that the routine asks the system to create.
int g_createDirectoryCalls;
typedef BOOL(WINAPI* CreateDirectoryFunction)(LPCSTR, LPSECURITY_ATTRIBUTES);
CreateDirectoryFunction g_realCreateDirectory;

BOOL WINAPI CountCreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    ++g_createDirectoryCalls;
    return g_realCreateDirectory(path, security);
}

// Reports one folder as missing, so that the chain tries to create a folder
// that exists and fails.
std::string g_hiddenFolder;
typedef DWORD(WINAPI* GetFileAttributesFunction)(LPCSTR);
GetFileAttributesFunction g_realGetFileAttributes;

DWORD WINAPI HideOneFolder(LPCSTR path)
{
    if (lstrcmpiA(path, g_hiddenFolder.c_str()) == 0)
        return INVALID_FILE_ATTRIBUTES;
    return g_realGetFileAttributes(path);
}

int WINAPI FailConversion(UINT, DWORD, LPCSTR, int, LPWSTR, int)
{
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
}

// ---------------------------------------------------------------------------

class CreateShortcutTest : public ::testing::Test {
protected:
    CreateShortcutTest() : root_("create-shortcut") {}

    void SetUp() override
    {
        ASSERT_EQ(ExpectedCodePage(), GetACP());
        targetFolder_ = root_ / "target";
        ASSERT_TRUE(MakeFolders(targetFolder_));
        ASSERT_TRUE(WriteTextFile(targetFolder_ + "\\tool.exe", "tool"));
        CleanShellFolders();
    }

    void TearDown() override { CleanShellFolders(); }

    // What the cases may leave in the shell's folders.
    void CleanShellFolders()
    {
        const int programs[] = {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS};
        for (int i = 0; i < 2; ++i) {
            RemoveTree(ShellFolder(programs[i]) + "\\Quenlo");
            RemoveTree(ShellFolder(programs[i]) + "\\ShortcutTest");
        }
        RemoveTree(ShellFolder(CSIDL_COMMON_STARTUP) + "\\" + TOOL_NAME + ".lnk");
        RemoveTree(ShellFolder(CSIDL_STARTUP) + "\\" + TOOL_NAME + ".lnk");
    }

    // Checks the shortcut at path against what the call asked for.
    void ExpectShortcut(const std::string& path, const std::string& targetFile,
                        const std::string& name)
    {
        ShortcutFields fields;
        ASSERT_TRUE(ReadShortcut(path, &fields)) << "no readable shortcut at " << path;
        EXPECT_EQ(targetFolder_ + "\\" + targetFile, fields.target) << path;
        EXPECT_EQ(targetFolder_, fields.workingFolder) << path;
        EXPECT_EQ(name, fields.description) << path;
    }

    ScratchFolder root_;
    std::string targetFolder_;
};

// The folder forms: the shortcut lands in the folder the arguments name,
// which is created first when missing.
struct FormCase {
    const char* what;
    int id;
    const char* subfolder; // with id 0: below the scratch folder
    const char* created;   // the outermost folder the call creates, or 0
};

const FormCase FORM_CASES[] = {
    {"all-users Programs, subfolder", CSIDL_COMMON_PROGRAMS, "Quenlo\\RAID", "Quenlo"},
    {"all-users Programs, subfolder with a leading backslash", CSIDL_COMMON_PROGRAMS,
     "\\Quenlo\\RAID", "Quenlo"},
    {"all-users Startup, no subfolder", CSIDL_COMMON_STARTUP, 0, 0},
    {"current user's Programs, subfolder", CSIDL_PROGRAMS, "Quenlo\\RAID", "Quenlo"},
    {"current user's Startup, no subfolder", CSIDL_STARTUP, 0, 0},
    {"absolute folder, missing", 0, "absolute\\new\\folder", "absolute"},
};

TEST_F(CreateShortcutTest, WritesTheShortcutInTheFolderOfEachForm)
{
    for (size_t i = 0; i < sizeof FORM_CASES / sizeof FORM_CASES[0]; ++i) {
        const FormCase& c = FORM_CASES[i];
        SCOPED_TRACE(c.what);
        std::string base = c.id == 0 ? root_.Path() : ShellFolder(c.id);
        ASSERT_FALSE(base.empty());
        std::string subfolder = c.subfolder == 0 ? "" : c.subfolder;
        if (c.id == 0)
            subfolder = base + "\\" + subfolder;
        std::string folder = c.id == 0 ? subfolder
                             : c.subfolder == 0 ? base
                             : base + (subfolder[0] == '\\' ? "" : "\\") + subfolder;
        if (c.created != 0) {
            ASSERT_FALSE(PathExists(base + "\\" + c.created)) << "left over from an earlier case";
        }

        ResultCode result = CreateShortcut(c.id, c.subfolder == 0 ? 0 : subfolder.c_str(),
                                           targetFolder_.c_str(), "tool.exe", TOOL_NAME);
        EXPECT_EQ(RC_SUCCESS, result) << std::hex << "0x" << result;
        std::string path = folder + "\\" + TOOL_NAME + ".lnk";
        EXPECT_TRUE(IsFile(path)) << path << " was not written";
        ExpectShortcut(path, "tool.exe", TOOL_NAME);
        if (c.created != 0) {
            std::vector<std::string> names = ListFolder(folder);
            ASSERT_EQ(1u, names.size()) << folder << " holds " << names.size() << " entries";
            EXPECT_EQ(std::string(TOOL_NAME) + ".lnk", names[0]);
            RemoveTree(base + "\\" + c.created);
        } else {
            RemoveTree(path);
        }
    }
}

TEST_F(CreateShortcutTest, AcceptsPathsOfExactly259Bytes)
{
    // The shortcut path: folder, backslash, name, ".lnk".
    std::string folder = root_ / "edge";
    std::string name = Repeat('n', 259 - folder.size() - 1 - 4);
    ResultCode result = CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe",
                                       name.c_str());
    EXPECT_EQ(RC_SUCCESS, result) << std::hex << "0x" << result;
    std::string path = folder + "\\" + name + ".lnk";
    ASSERT_EQ(259u, path.size());
    EXPECT_TRUE(IsFile(path)) << "no shortcut of 259 bytes";
    ExpectShortcut(path, "tool.exe", name);

    // The target path: target folder, backslash, target file.
    std::string targetFile = Repeat('t', 259 - targetFolder_.size() - 1);
    ASSERT_TRUE(WriteTextFile(targetFolder_ + "\\" + targetFile, "long"));
    std::string other = root_ / "edge-target";
    result = CreateShortcut(0, other.c_str(), targetFolder_.c_str(), targetFile.c_str(), TOOL_NAME);
    EXPECT_EQ(RC_SUCCESS, result) << std::hex << "0x" << result;
    ExpectShortcut(other + "\\" + TOOL_NAME + ".lnk", targetFile, TOOL_NAME);
}

// Refusals: a non-zero code, no folder created, no COM object made, no file.
struct RefusalCase {
    std::string what;
    int id;
    bool hasSubfolder;
    std::string subfolder;
    std::string targetFile;
    std::string name;
    ResultCode expected;
    std::string untouched; // must not exist afterwards
};

TEST_F(CreateShortcutTest, RefusesWithoutCreatingAnything)
{
    std::string refused = root_ / "refused";
    std::string menuBase = ShellFolder(CSIDL_COMMON_PROGRAMS);
    std::string longMenu = "ShortcutTest\\" + Repeat('m', 260 - menuBase.size() - 1 - 13);
    std::string longAbsolute = refused + "\\" + Repeat('a', 260 - refused.size() - 1);
    std::string longTarget = Repeat('t', 260 - targetFolder_.size() - 1);
    std::string longName = Repeat('n', 260 - refused.size() - 1 - 4);
    ASSERT_EQ(260u, menuBase.size() + 1 + longMenu.size());
    ASSERT_EQ(260u, longAbsolute.size());
    const RefusalCase cases[] = {
        {"a special folder the shell cannot resolve", 0x7F, true, "ShortcutTest", "tool.exe",
         TOOL_NAME, RC_SHORTCUT_NO_FOLDER, ""},
        {"identifier 0 without a folder", 0, false, "", "tool.exe", TOOL_NAME,
         RC_SHORTCUT_NO_FOLDER, ""},
        {"identifier 0 with an empty folder", 0, true, "", "tool.exe", TOOL_NAME,
         RC_SHORTCUT_NO_FOLDER, "C:\\" + std::string(TOOL_NAME) + ".lnk"},
        {"special folder and subfolder of 260 bytes", CSIDL_COMMON_PROGRAMS, true, longMenu,
         "tool.exe", TOOL_NAME, RC_SHORTCUT_PATH_TOO_LONG, menuBase + "\\ShortcutTest"},
        {"absolute folder of 260 bytes", 0, true, longAbsolute, "tool.exe", TOOL_NAME,
         RC_SHORTCUT_PATH_TOO_LONG, refused},
        {"target path of 260 bytes", 0, true, refused, longTarget, TOOL_NAME,
         RC_SHORTCUT_PATH_TOO_LONG, refused},
        {"shortcut path of 260 bytes", 0, true, refused, "tool.exe", longName,
         RC_SHORTCUT_PATH_TOO_LONG, refused},
        {"a name with a backslash", 0, true, refused, "tool.exe", "..\\escaped",
         RC_SHORTCUT_BAD_NAME, refused},
        {"a name with a slash", 0, true, refused, "tool.exe", "sub/escaped", RC_SHORTCUT_BAD_NAME,
         refused},
        {"a name with a colon", 0, true, refused, "tool.exe", "C:escaped", RC_SHORTCUT_BAD_NAME,
         refused},
        {"the name .", 0, true, refused, "tool.exe", ".", RC_SHORTCUT_BAD_NAME, refused},
        {"the name ..", 0, true, refused, "tool.exe", "..", RC_SHORTCUT_BAD_NAME, refused},
        {"an empty name", 0, true, refused, "tool.exe", "", RC_SHORTCUT_BAD_NAME, refused},
        {"a name whose last byte is a backslash", CSIDL_COMMON_STARTUP, false, "", "tool.exe",
         "escaped\\", RC_SHORTCUT_BAD_NAME, ShellFolder(CSIDL_COMMON_STARTUP) + "\\escaped.lnk"},
    };
    FaultPlan passThrough = {};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const RefusalCase& c = cases[i];
        SCOPED_TRACE(c.what);
        ResultCode result;
        {
            WrapperScope wrapper(passThrough);
            ImportPatch directories(0, "kernel32.dll", "CreateDirectoryA",
                                    reinterpret_cast<void*>(CountCreateDirectory));
            ASSERT_TRUE(wrapper.Active());
            ASSERT_TRUE(directories.Active());
            g_realCreateDirectory = directories.OriginalAs<CreateDirectoryFunction>();
            g_createDirectoryCalls = 0;
            result = CreateShortcut(c.id, c.hasSubfolder ? c.subfolder.c_str() : 0,
                                    targetFolder_.c_str(), c.targetFile.c_str(), c.name.c_str());
        }
        EXPECT_EQ(c.expected, result) << std::hex << "expected 0x" << c.expected << ", got 0x"
                                      << result;
        EXPECT_EQ(0, g_createDirectoryCalls) << "folders the refused call tried to create";
        EXPECT_EQ(0, g_log.creations) << "shell-link objects the refused call created";
        if (!c.untouched.empty()) {
            EXPECT_FALSE(PathExists(c.untouched)) << c.untouched << " was created";
        }
        std::vector<std::string> names = ListFolder(root_.Path());
        EXPECT_EQ(1u, names.size()) << "the scratch folder holds more than the target folder";
    }
}

TEST_F(CreateShortcutTest, RefusesAPathThatCannotBeConvertedToUtf16)
{
    std::string folder = root_ / "unconverted";
    ResultCode result;
    {
        ImportPatch conversion(0, "kernel32.dll", "MultiByteToWideChar",
                               reinterpret_cast<void*>(FailConversion));
        ASSERT_TRUE(conversion.Active());
        result = CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe", TOOL_NAME);
    }
    EXPECT_EQ(RC_SHORTCUT_CONVERT_FAILED, result) << std::hex << "0x" << result;
    EXPECT_FALSE(PathExists(folder)) << "the folder of an unsaved shortcut was created";
}

// Faults of the shell-link object and of the chain, and the result that
// each combination gives; every case runs on a thread without COM, in a
// single-threaded and in a multithreaded apartment, twice each.
struct FaultCase {
    const char* what;
    FaultPlan plan;
    bool chainFails;
    ResultCode expected;
    bool written;
    const char* lostField; // the field the written shortcut lacks, or 0
};

const FaultCase FAULT_CASES[] = {
    {"no fault", {}, false, RC_SUCCESS, true, 0},
    {"no object", {true, false, false, false, false, false}, false, RC_SHORTCUT_NO_OBJECT, false, 0},
    {"no persist-file interface", {false, true, false, false, false, false}, false,
     RC_SHORTCUT_NO_PERSIST, false, 0},
    {"SetPath fails", {false, false, true, false, false, false}, false,
     RC_SHORTCUT_SETTING_FAILED, true, "target"},
    {"SetWorkingDirectory fails", {false, false, false, true, false, false}, false,
     RC_SHORTCUT_SETTING_FAILED, true, "workingFolder"},
    {"SetDescription fails", {false, false, false, false, true, false}, false,
     RC_SHORTCUT_SETTING_FAILED, true, "description"},
    {"Save fails", {false, false, false, false, false, true}, false, RC_SHORTCUT_SAVE_FAILED,
     false, 0},
    {"a setting and the save fail", {false, false, true, false, false, true}, false,
     RC_SHORTCUT_SAVE_FAILED, false, 0},
    {"the chain fails", {}, true, RC_CHAIN_CREATE_FAILED, true, 0},
    {"the chain and a setting fail", {false, false, false, false, true, false}, true,
     RC_SHORTCUT_SETTING_FAILED, true, "description"},
    {"the chain and the save fail", {false, false, false, false, false, true}, true,
     RC_SHORTCUT_SAVE_FAILED, false, 0},
    {"the chain fails, no object", {true, false, false, false, false, false}, true,
     RC_SHORTCUT_NO_OBJECT, false, 0},
    {"the chain fails, no persist-file interface", {false, true, false, false, false, false}, true,
     RC_SHORTCUT_NO_PERSIST, false, 0},
};

TEST_F(CreateShortcutTest, ReportsFaultsByPrecedenceAndLeavesComAsItWas)
{
    const ComStart starts[] = {START_NONE, START_STA, START_MTA};
    std::string folder = root_ / "faults";
    std::string path = folder + "\\" + TOOL_NAME + ".lnk";
    for (size_t s = 0; s < sizeof starts / sizeof starts[0]; ++s) {
        for (size_t i = 0; i < sizeof FAULT_CASES / sizeof FAULT_CASES[0]; ++i) {
            const FaultCase& c = FAULT_CASES[i];
            SCOPED_TRACE(std::string(c.what) + ", " + DescribeStart(starts[s]));
            RemoveTree(folder);
            // A failing chain over a folder that exists: the save still
            // finds its folder.
            if (c.chainFails) {
                ASSERT_TRUE(MakeFolders(folder));
            }
            ShortcutCall call = {0, folder.c_str(), targetFolder_, "tool.exe", TOOL_NAME};
            ThreadRun run = {starts[s], &call, {}, {}, {}};
            {
                WrapperScope wrapper(c.plan);
                g_hiddenFolder = c.chainFails ? folder : "";
                ImportPatch attributes(0, "kernel32.dll", "GetFileAttributesA",
                                       reinterpret_cast<void*>(HideOneFolder));
                ASSERT_TRUE(wrapper.Active());
                ASSERT_TRUE(attributes.Active());
                g_realGetFileAttributes = attributes.OriginalAs<GetFileAttributesFunction>();
                ASSERT_TRUE(RunTwiceOnThread(&run)) << "the call did not return";
            }
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(c.expected, run.results[k])
                    << std::hex << "call " << k + 1 << ": expected 0x" << c.expected << ", got 0x"
                    << run.results[k];
                EXPECT_TRUE(run.before == run.after[k])
                    << "call " << k + 1 << ": COM was " << Describe(run.before) << " before, "
                    << Describe(run.after[k]) << " after";
            }
            EXPECT_EQ(2, g_log.creations) << "objects asked for in two calls";
            EXPECT_EQ(0, g_log.references) << "references the routine kept";
            EXPECT_EQ(!c.plan.noObject, g_log.destroyed) << "the last object was released";
            EXPECT_EQ(c.written, IsFile(path)) << path;
            if (!c.written)
                continue;
            ShortcutFields fields;
            ASSERT_TRUE(ReadShortcut(path, &fields)) << "unreadable " << path;
            std::string lost = c.lostField != 0 ? c.lostField : "";
            EXPECT_EQ(lost == "target" ? "" : targetFolder_ + "\\tool.exe", fields.target);
            EXPECT_EQ(lost == "workingFolder" ? "" : targetFolder_, fields.workingFolder);
            EXPECT_EQ(lost == "description" ? "" : TOOL_NAME, fields.description);
        }
    }
}

TEST_F(CreateShortcutTest, AsksTheObjectForTheSettingsInOrderAndSavesToTheShortcutPath)
{
    std::string folder = root_ / "calls";
    FaultPlan passThrough = {};
    ResultCode result;
    {
        WrapperScope wrapper(passThrough);
        ASSERT_TRUE(wrapper.Active());
        result = CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe", TOOL_NAME);
    }
    EXPECT_EQ(RC_SUCCESS, result) << std::hex << "0x" << result;
    EXPECT_TRUE(IsEqualCLSID(SHELL_LINK_CLASS, g_log.clsid)) << "class created";
    EXPECT_TRUE(IsEqualIID(SHELL_LINK_INTERFACE, g_log.iid)) << "interface asked at creation";
    EXPECT_EQ(static_cast<DWORD>(CLSCTX_INPROC_SERVER), g_log.context);
    EXPECT_EQ(nullptr, g_log.outer);
    std::string path = folder + "\\" + TOOL_NAME + ".lnk";
    const std::string expected[] = {
        "QueryInterface IPersistFile",
        "SetPath " + targetFolder_ + "\\tool.exe",
        "SetWorkingDirectory " + targetFolder_,
        std::string("SetDescription ") + TOOL_NAME,
        "Save " + path + " remember",
    };
    ASSERT_EQ(sizeof expected / sizeof expected[0], g_log.calls.size());
    for (size_t i = 0; i < g_log.calls.size(); ++i)
        EXPECT_EQ(expected[i], g_log.calls[i]) << "call " << i + 1;
    EXPECT_EQ(0, g_log.references);
}

TEST_F(CreateShortcutTest, ReportsTheSaveWhenAFileBlocksTheFolder)
{
    // A file where a folder of the chain belongs: the chain stops, the save
    // has no folder to write into.
    ASSERT_TRUE(WriteTextFile(root_ / "blocked", "a file"));
    std::string folder = root_ / "blocked\\inner";
    ResultCode result =
        CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe", TOOL_NAME);
    EXPECT_EQ(RC_SHORTCUT_SAVE_FAILED, result) << std::hex << "0x" << result;
    EXPECT_TRUE(IsFile(root_ / "blocked"));
    EXPECT_EQ("a file", ReadText(root_ / "blocked"));
}

TEST_F(CreateShortcutTest, KeepsDoubleByteCharactersOfTheNameInTheFileName)
{
    // Under code page 932: U+8868 U+793A U+30BD U+30D5 U+30C8, two of them
    // with 0x5C as their trail byte. Under 1252 the same bytes hold a
    // backslash.
    const char name[] = "\x95\x5C\x8E\xA6\x83\x5C\x83\x74\x83\x67";
    const wchar_t wideFile[] = L"\u8868\u793A\u30BD\u30D5\u30C8.lnk";
    std::string folder = root_ / "double-byte";
    ResultCode result = CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe", name);
    if (GetACP() != 932) {
        EXPECT_EQ(RC_SHORTCUT_BAD_NAME, result) << std::hex << "0x" << result;
        EXPECT_FALSE(PathExists(folder)) << "a name with a backslash was written";
        return;
    }
    EXPECT_EQ(RC_SUCCESS, result) << std::hex << "0x" << result;
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    std::wstring pattern(folder.begin(), folder.end());
    pattern += L"\\*";
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search) << folder << " was not created";
    do {
        std::wstring entry = found.cFileName;
        if (entry != L"." && entry != L"..")
            names.push_back(entry);
    } while (FindNextFileW(search, &found) != FALSE);
    FindClose(search);
    ASSERT_EQ(1u, names.size()) << "files in " << folder;
    EXPECT_TRUE(names[0] == wideFile) << "the file's UTF-16 name differs";
    ExpectShortcut(folder + "\\" + name + ".lnk", "tool.exe", name);

    // A real backslash after such a character is still refused.
    const char escaping[] = "\x95\x5C\\escaped";
    result = CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe", escaping);
    EXPECT_EQ(RC_SHORTCUT_BAD_NAME, result) << std::hex << "0x" << result;
    EXPECT_EQ(1u, ListFolder(folder).size()) << "a refused name was written";
}

} // namespace
