// Resource balance through the shipped DLL and the toolkit: searches,
// local-heap blocks, COM initialisations, shell-link objects and process
// handles are all given back on every path, faults included; 200 install
// and uninstall cycles in one load leave the process as they found it; and
// the faults a setup program meets (files held by another process, a
// missing drive, paths at the 259/260-byte edge) are survived soundly.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ResourceCounting.h"
#include "fstool/FsTool.h"
#include "testkit/LoadedModule.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"

namespace {

const char TOOL_TITLE[] = "QUENLO ARRAYMON";

std::string InstallFolder()
{
    return ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo\\RAID";
}

// Everything an install may leave, for both families.
void RemoveInstalledState()
{
    RemoveTree(InstallFolder());
    RemoveTree(ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\Quenlo");
    RemoveTree(ShellFolder(CSIDL_PROGRAMS) + "\\Quenlo");
    RemoveTree(ShellFolder(CSIDL_COMMON_STARTUP) + "\\QUENLO ARRAYMON.lnk");
    RemoveTree(ShellFolder(CSIDL_STARTUP) + "\\QUENLO ARRAYMON.lnk");
}

// What a tree holds: names, attributes, sizes and, for files, write times.
void Describe(const std::string& path, const std::string& skip,
              std::map<std::string, std::string>* entries)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string child = path + "\\" + name;
        if (_stricmp(child.c_str(), skip.c_str()) == 0)
            continue;
        char text[120];
        bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        sprintf(text, "attributes %lx size %lu written %lx%08lx", found.dwFileAttributes,
                folder ? 0ul : found.nFileSizeLow,
                folder ? 0ul : found.ftLastWriteTime.dwHighDateTime,
                folder ? 0ul : found.ftLastWriteTime.dwLowDateTime);
        (*entries)[child] = text;
        if (folder && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            Describe(child, skip, entries);
    } while (FindNextFileA(search, &found) != FALSE);
    FindClose(search);
}

// The folders an install or uninstall may touch, Program Files\Quenlo aside.
std::map<std::string, std::string> DescribeMachineFolders(const std::string& media)
{
    std::map<std::string, std::string> entries;
    std::string programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    Describe(programFiles, programFiles + "\\Quenlo", &entries);
    const int shellFolders[] = {CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP, CSIDL_PROGRAMS,
                                CSIDL_STARTUP};
    for (size_t i = 0; i < sizeof shellFolders / sizeof shellFolders[0]; ++i)
        Describe(ShellFolder(shellFolders[i]), "", &entries);
    Describe(media, "", &entries);
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    Describe(current, "", &entries);
    return entries;
}

std::string DiffEntries(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after)
{
    std::string diff;
    for (std::map<std::string, std::string>::const_iterator i = before.begin(); i != before.end();
         ++i) {
        std::map<std::string, std::string>::const_iterator j = after.find(i->first);
        if (j == after.end())
            diff += "gone: " + i->first + "\n";
        else if (j->second != i->second)
            diff += "changed: " + i->first + " (" + i->second + " -> " + j->second + ")\n";
    }
    for (std::map<std::string, std::string>::const_iterator j = after.begin(); j != after.end();
         ++j) {
        if (before.find(j->first) == before.end())
            diff += "new: " + j->first + "\n";
    }
    return diff;
}

// The process's open handles. Where the system's count says 0 (Wine
// answers so whatever is open), the handle values are probed one by one.
long ProcessHandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) != FALSE && count != 0)
        return static_cast<long>(count);
    long probed = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != FALSE)
            ++probed;
    }
    return probed;
}

// The thread's COM state, probed and put back: S_OK when COM was not
// initialised on it, S_FALSE when it was.
HRESULT ProbeThreadCom()
{
    HRESULT probe = CoInitialize(0);
    if (SUCCEEDED(probe))
        CoUninitialize();
    return probe;
}

// base followed by folders of 'a' up to exactly length bytes.
std::string PathOfLength(const std::string& base, size_t length)
{
    std::string path = base;
    while (path.size() < length) {
        size_t remaining = length - path.size();
        size_t segment = remaining - 1 < 100 ? remaining - 1 : 100;
        if (remaining - (segment + 1) == 1)
            --segment;
        path += "\\" + Repeat('a', segment);
    }
    return path;
}

bool IsInstalledFor(int programsId, int startupId)
{
    std::string menu = ShellFolder(programsId) + "\\Quenlo\\RAID\\";
    return IsFile(menu + TOOL_TITLE + ".lnk") && IsFile(menu + "Quenlo Arraymon Help.lnk") &&
           IsFile(ShellFolder(startupId) + "\\" + TOOL_TITLE + ".lnk");
}

class ResourceBalanceTest : public ::testing::Test {
protected:
    ResourceBalanceTest() : media_("balance-media"), module_(media_.Path()) {}

    void SetUp() override
    {
        ASSERT_TRUE(module_.Loaded());
        ASSERT_TRUE(MakeSampleMedia(media_.Path()));
        RemoveInstalledState();
    }
    void TearDown() override { RemoveInstalledState(); }

    ScratchFolder media_;
    LoadedModule module_;
};

// ---------------------------------------------------------------------------
// Every operation on every error path.

enum ToolMode { NO_TOOL, TOOL_CLOSES, TOOL_DOES_NOT_ANSWER };

struct FaultCase {
    const char* name;
    void (*inject)(ResourceFaults* faults);
    bool comAlreadyOn; // the caller's thread has COM initialised already
    ToolMode tool;
};

const FaultCase FAULT_CASES[] = {
    {"no fault", [](ResourceFaults*) {}, false, NO_TOOL},
    {"every search refused", [](ResourceFaults* f) { f->failFindFirstEvery = 1; }, false, NO_TOOL},
    {"every other search refused", [](ResourceFaults* f) { f->failFindFirstEvery = 2; }, false,
     NO_TOOL},
    {"every listing cut after its first entry",
     [](ResourceFaults* f) { f->failFindNextEvery = 1; }, false, NO_TOOL},
    {"every third listing step fails", [](ResourceFaults* f) { f->failFindNextEvery = 3; }, false,
     NO_TOOL},
    {"no local memory", [](ResourceFaults* f) { f->failLocalAllocEvery = 1; }, false, NO_TOOL},
    {"every other block refused", [](ResourceFaults* f) { f->failLocalAllocEvery = 2; }, false,
     NO_TOOL},
    {"COM does not start", [](ResourceFaults* f) { f->failCoInitialize = true; }, false, NO_TOOL},
    {"COM already on the thread", [](ResourceFaults*) {}, true, NO_TOOL},
    {"no shell-link object", [](ResourceFaults* f) { f->failCoCreateInstance = true; }, false,
     NO_TOOL},
    {"no IPersistFile", [](ResourceFaults* f) { f->failQueryPersistFile = true; }, false, NO_TOOL},
    {"the target cannot be set", [](ResourceFaults* f) { f->failSetPath = true; }, false, NO_TOOL},
    {"the shortcut cannot be saved", [](ResourceFaults* f) { f->failSave = true; }, false, NO_TOOL},
    {"the tool runs in another process", [](ResourceFaults*) {}, false, TOOL_CLOSES},
    {"the tool's window does not answer", [](ResourceFaults* f) { f->failSendMessage = true; },
     false, TOOL_DOES_NOT_ANSWER},
};

struct Operation {
    bool install;
    LONG selector;
};

// Both operations, both families, a second install in the same load and a
// refused selector.
const Operation OPERATIONS[] = {{true, 0}, {true, 0}, {false, 0}, {true, 1},
                                {false, 1}, {true, 2}, {false, 2}};

TEST_F(ResourceBalanceTest, BothOperationsGiveBackEverythingOnEveryPath)
{
    for (size_t i = 0; i < sizeof FAULT_CASES / sizeof FAULT_CASES[0]; ++i) {
        const FaultCase& c = FAULT_CASES[i];
        SCOPED_TRACE(c.name);
        FakeToolProcess* tool = 0;
        if (c.tool != NO_TOOL) {
            FakeToolOptions options;
            options.closeAfter = c.tool == TOOL_CLOSES ? 1 : NEVER_CLOSE;
            tool = new FakeToolProcess(TOOL_TITLE, options);
            ASSERT_TRUE(tool->Ready());
        }
        if (c.comAlreadyOn) {
            ASSERT_EQ(S_OK, CoInitialize(0));
        }
        HRESULT comBefore = ProbeThreadCom();

        std::vector<LONG> results;
        ResourceTally tally;
        {
            ResourceFaults faults;
            c.inject(&faults);
            ResourceCounting counting(module_.Handle(), faults);
            std::string missing;
            ASSERT_TRUE(counting.Complete(&missing)) << "imports not patched: " << missing;
            for (size_t k = 0; k < sizeof OPERATIONS / sizeof OPERATIONS[0]; ++k) {
                const Operation& op = OPERATIONS[k];
                results.push_back(op.install ? module_.Install(op.selector, TOOL_TITLE)
                                             : module_.Uninstall(op.selector, TOOL_TITLE));
            }
            tally = counting.Tally();
        }
        EXPECT_EQ("", DescribeImbalance(tally));
        EXPECT_EQ(comBefore, ProbeThreadCom()) << "the thread's COM state changed";
        if (c.comAlreadyOn)
            CoUninitialize();

        if (i == 0) {
            // The paths counted are really taken.
            EXPECT_EQ(0, results[0]) << "first install";
            EXPECT_EQ(0, results[2]) << "uninstall";
            EXPECT_GT(tally.searchesOpened, 0);
            EXPECT_GT(tally.blocksAllocated, 0);
            EXPECT_EQ(9, tally.comInitialised) << "one initialisation per shortcut";
            EXPECT_EQ(9, tally.objectsCreated) << "one shell-link object per shortcut";
        }
        if (c.tool == TOOL_CLOSES) {
            EXPECT_EQ(1, tally.processesOpened) << "the tool's process, opened for the wait";
            EXPECT_TRUE(tool->WaitForExit(5000));
        }
        if (c.tool == TOOL_DOES_NOT_ANSWER) {
            EXPECT_EQ(static_cast<LONG>(sizeof OPERATIONS / sizeof OPERATIONS[0]),
                      tally.processesOpened);
            for (size_t k = 0; k < results.size(); ++k)
                EXPECT_EQ(-1, results[k]) << "operation " << k;
        }
        delete tool;
        RemoveInstalledState();
    }
}

// The toolkit's tree routines, which the exports do not reach, under the
// same faults: patterns, one folder, a whole tree, the removals.
TEST_F(ResourceBalanceTest, ToolkitTreeRoutinesGiveBackEverythingOnEveryPath)
{
    ScratchFolder work("balance-toolkit");
    std::string origin = work / "origin";
    const char* files[] = {"a.txt", "b.txt", "sub\\c.txt", "sub\\deeper\\d.txt", "other\\e.txt"};
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        std::string path = origin + "\\" + files[i];
        ASSERT_TRUE(MakeFolders(path.substr(0, path.rfind('\\'))));
        ASSERT_TRUE(WriteTextFile(path, files[i]));
    }
    std::string destination = work / "copy";
    const char* patterns[] = {"*.txt", "none.*", 0};

    for (size_t i = 0; i < sizeof FAULT_CASES / sizeof FAULT_CASES[0]; ++i) {
        const FaultCase& c = FAULT_CASES[i];
        if (c.tool != NO_TOOL || c.comAlreadyOn)
            continue;
        SCOPED_TRACE(c.name);
        HRESULT comBefore = ProbeThreadCom();
        ResourceTally tally;
        {
            ResourceFaults faults;
            c.inject(&faults);
            ResourceCounting counting(0, faults);
            std::string missing;
            ASSERT_TRUE(counting.Complete(&missing, "SendMessageTimeoutA"))
                << "imports not patched: " << missing;
            CopyFileSet(0, destination.c_str(), origin.c_str(), patterns, COPY_PATTERNS);
            CopyFileSet(0, destination.c_str(), origin.c_str(), 0, COPY_FOLDER_FILES);
            CopyFileSet(0, destination.c_str(), origin.c_str(), 0, COPY_FOLDER_TREE);
            CreateShortcut(0, destination.c_str(), origin.c_str(), "a.txt", "a");
            RemoveFolderIfEmpty(destination.c_str());
            RemoveFolderTree(destination.c_str());
            RemoveFolderIfEmpty(origin.c_str());
            tally = counting.Tally();
        }
        EXPECT_EQ("", DescribeImbalance(tally));
        EXPECT_EQ(comBefore, ProbeThreadCom()) << "the thread's COM state changed";
        if (i == 0) {
            EXPECT_FALSE(PathExists(destination)) << "the tree was not removed";
            EXPECT_GE(tally.searchesOpened, 10);
            EXPECT_GE(tally.blocksAllocated, 8);
        }
        RemoveTree(destination);
    }
}

// ---------------------------------------------------------------------------
// Stress: 200 cycles in one load.

TEST_F(ResourceBalanceTest, TwoHundredCyclesLeaveHandlesComAndDiskAsBefore)
{
    // One cycle first: it creates Program Files\Quenlo, which stays, and
    // lets the system load what it caches for good.
    ASSERT_EQ(0, module_.Install(0, TOOL_TITLE));
    ASSERT_EQ(0, module_.Uninstall(0, TOOL_TITLE));

    std::map<std::string, std::string> diskBefore = DescribeMachineFolders(media_.Path());
    long handlesBefore = ProcessHandleCount();
    ASSERT_GT(handlesBefore, 0) << "no handle counted";
    HRESULT comBefore = ProbeThreadCom();
    ASSERT_EQ(S_OK, comBefore) << "COM is initialised on the test thread";

    const int CYCLES = 200;
    int cycle = 0;
    ResourceTally tally;
    {
        ResourceCounting counting(module_.Handle());
        std::string missing;
        ASSERT_TRUE(counting.Complete(&missing)) << "imports not patched: " << missing;
        for (; cycle < CYCLES; ++cycle) {
            LONG installed = module_.Install(0, TOOL_TITLE);
            bool inPlace = IsFile(InstallFolder() + "\\arraymon.exe") &&
                           IsInstalledFor(CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP);
            LONG uninstalled = module_.Uninstall(0, TOOL_TITLE);
            bool gone = !PathExists(InstallFolder());
            if (installed != 0 || !inPlace || uninstalled != 0 || !gone) {
                ADD_FAILURE() << "cycle " << cycle << ": install " << installed << ", "
                              << (inPlace ? "" : "not ") << "in place; uninstall " << uninstalled
                              << ", install folder " << (gone ? "gone" : "left");
                break;
            }
        }
        tally = counting.Tally();
    }
    EXPECT_EQ(CYCLES, cycle);
    EXPECT_EQ("", DescribeImbalance(tally));
    EXPECT_EQ(3 * CYCLES, tally.objectsCreated);
    EXPECT_EQ(comBefore, ProbeThreadCom()) << "the thread's COM state changed";
    EXPECT_EQ(handlesBefore, ProcessHandleCount()) << "process handles before and after";
    EXPECT_EQ("", DiffEntries(diskBefore, DescribeMachineFolders(media_.Path())));
}

// ---------------------------------------------------------------------------
// Files in use by another process.

// A process that holds path open, without write or delete sharing, and
// has no window the operations look for.
FakeToolProcess* StartHolder(const std::string& path)
{
    static int serial = 0;
    FakeToolOptions options;
    options.closeAfter = NEVER_CLOSE;
    options.holdPath = path;
    char title[64];
    sprintf(title, "file holder %lu-%d", GetCurrentProcessId(), ++serial);
    return new FakeToolProcess(title, options);
}

TEST_F(ResourceBalanceTest, InstallOverAnExecutableHeldByAnotherProcessReportsTheCopy)
{
    ASSERT_EQ(0, module_.Install(0, TOOL_TITLE));
    const char* media[] = {"utility\\arraymon.exe", "utility\\arraymon.chm",
                           "utility\\win2000-xp\\ctlBridge.dll"};
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(WriteTextFile(media_ / media[i], std::string("newer ") + media[i]));
    FakeToolProcess* holder = StartHolder(InstallFolder() + "\\arraymon.exe");
    ASSERT_TRUE(holder->Ready());

    ResourceTally tally;
    LONG result;
    {
        ResourceCounting counting(module_.Handle());
        SetLastError(0xdeadbeef);
        result = module_.Install(0, TOOL_TITLE);
        tally = counting.Tally();
    }
    EXPECT_EQ(static_cast<LONG>(RC_COPY_FILE_FAILED), result);
    EXPECT_EQ(MediaText("utility\\arraymon.exe"), ReadText(InstallFolder() + "\\arraymon.exe"))
        << "the held executable cannot have changed";
    EXPECT_EQ("newer utility\\arraymon.chm", ReadText(InstallFolder() + "\\arraymon.chm"));
    EXPECT_EQ("newer utility\\win2000-xp\\ctlBridge.dll",
              ReadText(InstallFolder() + "\\ctlBridge.dll"));
    EXPECT_TRUE(IsInstalledFor(CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP));
    EXPECT_EQ("", DescribeImbalance(tally));
    delete holder;
}

TEST_F(ResourceBalanceTest, UninstallWithFilesInUseRemovesEverythingElse)
{
    ASSERT_EQ(0, module_.Install(0, TOOL_TITLE));
    std::string log = InstallFolder() + "\\logs\\today.log";
    ASSERT_TRUE(MakeFolders(InstallFolder() + "\\logs"));
    ASSERT_TRUE(WriteTextFile(log, "log"));
    ASSERT_TRUE(WriteTextFile(InstallFolder() + "\\logs\\old.log", "old"));
    FakeToolProcess* exeHolder = StartHolder(InstallFolder() + "\\arraymon.exe");
    FakeToolProcess* logHolder = StartHolder(log);
    ASSERT_TRUE(exeHolder->Ready() && logHolder->Ready());

    ResourceTally tally;
    LONG result;
    {
        ResourceCounting counting(module_.Handle());
        result = module_.Uninstall(0, TOOL_TITLE);
        tally = counting.Tally();
    }
    EXPECT_EQ(0, result);
    std::vector<std::string> left = ListFolder(InstallFolder());
    EXPECT_EQ("arraymon.exe logs ", [&] {
        std::string s;
        for (size_t i = 0; i < left.size(); ++i)
            s += left[i] + " ";
        return s;
    }()) << "what stays in the install folder";
    std::vector<std::string> logs = ListFolder(InstallFolder() + "\\logs");
    ASSERT_EQ(1u, logs.size()) << "the held log alone stays";
    EXPECT_EQ("today.log", logs[0]);
    EXPECT_FALSE(PathExists(ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\Quenlo"));
    EXPECT_FALSE(PathExists(ShellFolder(CSIDL_COMMON_STARTUP) + "\\QUENLO ARRAYMON.lnk"));
    EXPECT_EQ("", DescribeImbalance(tally));

    delete exeHolder;
    delete logHolder;
    EXPECT_EQ(0, module_.Uninstall(0, TOOL_TITLE));
    EXPECT_FALSE(PathExists(InstallFolder())) << "once the files are free";
}

// ---------------------------------------------------------------------------
// A missing drive.

struct MissingDriveCase {
    const char* name;
    bool programFiles;
    bool menuAndStartup;
    ResultCode installResult;
};

const MissingDriveCase MISSING_DRIVE_CASES[] = {
    {"Program Files", true, false, RC_COPY_CHAIN_FAILED},
    {"the program menu and Startup", false, true, RC_SHORTCUT_SAVE_FAILED},
    {"every folder", true, true, RC_SHORTCUT_SAVE_FAILED},
};

TEST_F(ResourceBalanceTest, FoldersOnAMissingDriveAreSurvived)
{
    ASSERT_EQ(static_cast<UINT>(DRIVE_NO_ROOT_DIR), GetDriveTypeA("Q:\\"));
    for (size_t i = 0; i < sizeof MISSING_DRIVE_CASES / sizeof MISSING_DRIVE_CASES[0]; ++i) {
        const MissingDriveCase& c = MISSING_DRIVE_CASES[i];
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> before = DescribeMachineFolders(media_.Path());
        ResourceFaults faults;
        if (c.programFiles)
            faults.redirectedFolder[CSIDL_PROGRAM_FILES] = "Q:\\Program Files";
        if (c.menuAndStartup) {
            faults.redirectedFolder[CSIDL_COMMON_PROGRAMS] = "Q:\\Programs";
            faults.redirectedFolder[CSIDL_COMMON_STARTUP] = "Q:\\Programs\\Startup";
        }
        ResourceTally tally;
        LONG installed;
        LONG uninstalled;
        bool copied;
        bool menu;
        {
            ResourceCounting counting(module_.Handle(), faults);
            installed = module_.Install(0, TOOL_TITLE);
            copied = IsFile(InstallFolder() + "\\arraymon.exe");
            menu = IsInstalledFor(CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP);
            uninstalled = module_.Uninstall(0, TOOL_TITLE);
            tally = counting.Tally();
        }
        EXPECT_EQ(static_cast<LONG>(c.installResult), installed);
        EXPECT_EQ(0, uninstalled);
        EXPECT_EQ(!c.programFiles, copied) << "files in the real install folder after install";
        EXPECT_EQ(!c.menuAndStartup, menu) << "shortcuts in the real folders after install";
        EXPECT_EQ("", DiffEntries(before, DescribeMachineFolders(media_.Path())));
        EXPECT_EQ("", DescribeImbalance(tally));
        RemoveInstalledState();
    }
}

// ---------------------------------------------------------------------------
// Paths at the 259/260-byte edge through both exports.

struct MediaEdgeCase {
    size_t sourceLength;     // the media folder the module is loaded from
    LONG installResult;
    const char* installed;   // the install folder afterwards, names with a space after each
    bool shortcuts;
};

// The longest media paths: source + "\utility\arraymon.chm" is source + 21
// bytes, the library source + 33; the library folder source + 19.
const MediaEdgeCase MEDIA_EDGE_CASES[] = {
    {226, 0, "arraymon.chm arraymon.exe ctlBridge.dll ", true},
    {227, static_cast<LONG>(RC_COPY_PATH_TOO_LONG), "arraymon.chm arraymon.exe ", true},
    {238, static_cast<LONG>(RC_COPY_PATH_TOO_LONG), "arraymon.chm arraymon.exe ", true},
    {239, static_cast<LONG>(RC_COPY_PATH_TOO_LONG), "", true},
    {240, static_cast<LONG>(RC_COPY_PATH_TOO_LONG), "", true},
    {241, -1, 0, false},
};

std::string Names(const std::vector<std::string>& names)
{
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i)
        joined += names[i] + " ";
    return joined;
}

TEST(ResourceEdgeTest, MediaPathsAtTheEdgeAreCopiedWholeOrRefused)
{
    RemoveInstalledState();
    std::string base = "C:\\arraymon-tests\\edge-media";
    for (size_t i = 0; i < sizeof MEDIA_EDGE_CASES / sizeof MEDIA_EDGE_CASES[0]; ++i) {
        const MediaEdgeCase& c = MEDIA_EDGE_CASES[i];
        SCOPED_TRACE(testing::Message() << "source folder of " << c.sourceLength << " bytes");
        RemoveTreeWide(Wide(base));
        std::string source = PathOfLength(base, c.sourceLength);
        ASSERT_EQ(c.sourceLength, source.size());
        const char* media[] = {"utility\\arraymon.chm", "utility\\arraymon.exe",
                               "utility\\win2000-xp\\ctlBridge.dll"};
        ASSERT_TRUE(MakeFoldersWide(source + "\\utility\\win2000-xp"));
        for (size_t k = 0; k < 3; ++k)
            ASSERT_TRUE(WriteFileWide(source + "\\" + media[k], MediaText(media[k])));
        // What a cut path would name instead, where such a file can be.
        const char* cuts[] = {"utility\\arraymon.ch", "utility\\arraymon.ex",
                              "utility\\win2000-xp\\ctlBridge.dl"};
        for (size_t k = 0; k < 3; ++k) {
            std::string cut = source + "\\" + cuts[k];
            if (cut.size() <= 259) {
                ASSERT_TRUE(WriteTextFile(cut, "a cut path"));
            }
        }
        {
            LoadedModule module(source);
            ASSERT_TRUE(module.Loaded());
            ResourceTally tally;
            LONG installed;
            LONG uninstalled;
            std::string left;
            std::string wrongContent;
            bool shortcuts;
            bool folder;
            {
                ResourceCounting counting(module.Handle());
                SetLastError(0xdeadbeef);
                installed = module.Install(0, TOOL_TITLE);
                folder = IsFolder(InstallFolder());
                left = Names(ListFolder(InstallFolder()));
                for (size_t k = 0; k < 3; ++k) {
                    std::string name = media[k];
                    name = name.substr(name.rfind('\\') + 1);
                    std::string copy = InstallFolder() + "\\" + name;
                    if (IsFile(copy) && ReadText(copy) != MediaText(media[k]))
                        wrongContent += name + " ";
                }
                shortcuts = IsInstalledFor(CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP);
                uninstalled = module.Uninstall(0, TOOL_TITLE);
                tally = counting.Tally();
            }
            EXPECT_EQ(c.installResult, installed);
            if (c.installed == 0) {
                EXPECT_FALSE(folder) << "install folder created: " << left;
            } else {
                EXPECT_EQ(c.installed, left) << "install folder after install";
            }
            EXPECT_EQ("", wrongContent) << "copies that are not the media's";
            EXPECT_EQ(c.shortcuts, shortcuts) << "shortcuts written";
            EXPECT_EQ(0, uninstalled);
            EXPECT_FALSE(PathExists(InstallFolder())) << "after uninstall";
            EXPECT_EQ("", DescribeImbalance(tally));
        }
        RemoveInstalledState();
    }
    RemoveTreeWide(Wide(base));
}

struct InstallFolderEdgeCase {
    size_t installFolderLength; // Program Files + "\Quenlo\RAID"
    LONG installResult;
    bool folderAfterInstall;
    bool folderAfterUninstall;
};

// The install folder's search pattern adds 4 bytes and must fit the
// removal's 261-byte block; its files add 13 or 14 and must fit 260.
const InstallFolderEdgeCase INSTALL_FOLDER_EDGE_CASES[] = {
    {256, static_cast<LONG>(RC_SHORTCUT_PATH_TOO_LONG), true, false},
    {259, static_cast<LONG>(RC_SHORTCUT_PATH_TOO_LONG), true, true},
    {260, static_cast<LONG>(RC_INSTALL_FOLDER_TOO_LONG), false, false},
};

TEST_F(ResourceBalanceTest, InstallFoldersAtTheEdgeAreUsedWholeOrRefused)
{
    std::string base = "C:\\arraymon-tests\\edge-programs";
    for (size_t i = 0;
         i < sizeof INSTALL_FOLDER_EDGE_CASES / sizeof INSTALL_FOLDER_EDGE_CASES[0]; ++i) {
        const InstallFolderEdgeCase& c = INSTALL_FOLDER_EDGE_CASES[i];
        SCOPED_TRACE(testing::Message() << "install folder of " << c.installFolderLength
                                        << " bytes");
        RemoveTreeWide(Wide(base));
        std::string programFiles = PathOfLength(base, c.installFolderLength - 12);
        std::string installFolder = programFiles + "\\Quenlo\\RAID";
        ASSERT_TRUE(MakeFolders(programFiles));
        // What a cut install folder would name.
        std::string cut = installFolder.substr(0, 259);
        if (c.installFolderLength > 259) {
            ASSERT_TRUE(MakeFolders(programFiles + "\\Quenlo"));
            ASSERT_TRUE(WriteTextFile(cut, "a cut path"));
        }
        std::map<std::string, std::string> before;
        Describe(base, "", &before);

        ResourceFaults faults;
        faults.redirectedFolder[CSIDL_PROGRAM_FILES] = programFiles;
        ResourceTally tally;
        LONG installed;
        LONG uninstalled;
        bool afterInstall;
        bool startup;
        {
            ResourceCounting counting(module_.Handle(), faults);
            installed = module_.Install(0, TOOL_TITLE);
            afterInstall = IsFolder(installFolder);
            startup = PathExists(ShellFolder(CSIDL_COMMON_STARTUP) + "\\QUENLO ARRAYMON.lnk");
            uninstalled = module_.Uninstall(0, TOOL_TITLE);
            tally = counting.Tally();
        }
        EXPECT_EQ(c.installResult, installed);
        EXPECT_EQ(c.folderAfterInstall, afterInstall) << installFolder;
        EXPECT_FALSE(startup) << "a shortcut to a file whose path does not fit";
        EXPECT_EQ(0, uninstalled);
        EXPECT_EQ(c.folderAfterUninstall, IsFolder(installFolder)) << "after uninstall";
        if (!c.folderAfterInstall) {
            std::map<std::string, std::string> after;
            Describe(base, "", &after);
            EXPECT_EQ("", DiffEntries(before, after)) << "nothing is written through a cut path";
        }
        EXPECT_EQ("", DescribeImbalance(tally));
        RemoveInstalledState();
    }
    RemoveTreeWide(Wide(base));
}

} // namespace
