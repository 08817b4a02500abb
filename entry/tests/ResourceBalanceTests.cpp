// Resource balance through the shipped DLL and the toolkit: searches,
// local-heap blocks, COM initialisations, shell-link objects and process
// handles are all given back on every path, faults included; 200 install
// and uninstall cycles in one load leave the process as they found it; and
// the faults a setup program meets (files held by another process, a
// missing drive, paths at the 259/260-byte edge) are survived soundly.
// The source folder's and Program Files' edges are tested here alone.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "entry/ArraymonSetup.h"
#include "entry/SourceFolder.h"
#include "fstool/FsTool.h"
#include "testkit/FolderFakes.h"
#include "testkit/Hex.h"
#include "testkit/ImportCounter.h"
#include "testkit/InstalledState.h"
#include "testkit/LoadedModule.h"
#include "testkit/MediaFixture.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"

namespace {

// The exports receive this string as an argument and the fake tools use it as their title, so both
// sides must keep using the same constant for a fake tool to be found.
const char* const TOOL_TITLE = SHIPPED_DISPLAY_NAME;

// What a tree holds: names, attributes, sizes and, for files, write times;
// skip and what is below it are left out.
void Describe(const std::string& path, const std::string& skip,
              std::map<std::string, std::string>* entries)
{
    VisitTree(path, [&](const TreeEntry& entry) {
        // The comparison ignores case, as Windows file names do. Returning false leaves the folder
        // out of the record. Callers with nothing to skip pass an empty string, which equals no
        // entry's path.
        if (_stricmp(entry.path.c_str(), skip.c_str()) == 0)
            return false;
        const WIN32_FIND_DATAA& found = entry.found;
        // Size and write time are recorded as zero for folders. Creating and deleting a file
        // updates the write time of the folder around it, so a complete install and uninstall
        // would otherwise show up as a change.
        bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        char text[120];
        // The longest text is 60 characters: 34 of fixed wording, 8 for the attributes, 10 for the
        // size and 16 for the time. It fits the 120-byte buffer with its terminator; widen the
        // buffer if more fields are added.
        sprintf(text, "attributes %lx size %lu written %lx%08lx", found.dwFileAttributes,
                folder ? 0ul : found.nFileSizeLow,
                folder ? 0ul : found.ftLastWriteTime.dwHighDateTime,
                folder ? 0ul : found.ftLastWriteTime.dwLowDateTime);
        (*entries)[entry.path] = text;
        return true;
    });
}

// The folders an install or uninstall may touch, Program Files\Quenlo aside.
std::map<std::string, std::string> DescribeMachineFolders(const std::string& media)
{
    std::map<std::string, std::string> entries;
    std::string programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    // Program Files\Quenlo is skipped because an uninstall leaves it behind after the first
    // install. The callers check the install folder below it on their own.
    Describe(programFiles, programFiles + "\\Quenlo", &entries);
    const int shellFolders[] = {CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP, CSIDL_PROGRAMS,
                                CSIDL_STARTUP};
    for (size_t i = 0; i < sizeof shellFolders / sizeof shellFolders[0]; ++i)
        Describe(ShellFolder(shellFolders[i]), "", &entries);
    Describe(media, "", &entries);
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    // A file written through a relative path would land in the current folder, so that folder
    // belongs to the record as well.
    Describe(current, "", &entries);
    return entries;
}

// The process's open handles. Where the system's count says 0 (Wine
// answers so whatever is open), the handle values are probed one by one.
long ProcessHandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) != FALSE && count != 0)
        return static_cast<long>(count);
    long probed = 0;
    // Handle values are multiples of 4, so the loop tries 4 up to 0xFFFC, which is 16383 values.
    // GetHandleInformation fails for a value that is not an open handle and so does not add to the
    // count. Handles of 0x10000 and above are not counted; the result serves for comparing before
    // and after.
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
    // S_FALSE is also a success and raises the thread's initialisation count, so it needs its
    // CoUninitialize just as S_OK does. A failed call raises nothing and must not be paired, or
    // the probe would take away an initialisation that belongs to someone else.
    HRESULT probe = CoInitialize(0);
    if (SUCCEEDED(probe))
        CoUninitialize();
    return probe;
}

// base followed by folders of 'a' up to exactly length bytes.
std::string PathOfLength(const std::string& base, size_t length)
{
    std::string path = base;
    // The caller must ask for base's own length or at least two bytes more, since each added
    // folder needs a backslash and a name. A base that is already long enough comes back
    // unchanged, which is why callers assert the resulting size.
    while (path.size() < length) {
        size_t remaining = length - path.size();
        size_t segment = remaining - 1 < 100 ? remaining - 1 : 100;
        // One byte left over could hold only a backslash, so the folder is shortened by one to
        // leave two. With 102 bytes remaining, segment starts at 100 and would leave 1; it becomes
        // 99, the path grows by 100 bytes, and the last round appends a backslash and a single
        // 'a'.
        if (remaining - (segment + 1) == 1)
            --segment;
        path += "\\" + Repeat('a', segment);
    }
    return path;
}

// The shipped name's three shortcuts of the 2000/XP family are in place.
bool HasShortcuts()
{
    return ListMissing(InstalledShortcuts(0, TOOL_TITLE)).empty();
}

// The tests work through the base fixture's module_, the loaded DLL, and media_, the media folder.
// The name given to the constructor is the only thing set here.
class ResourceBalanceTest : public MediaTest {
protected:
    ResourceBalanceTest() : MediaTest("balance-media") {}
};

// ---------------------------------------------------------------------------
// Every operation on every error path.

enum ToolMode { NO_TOOL, TOOL_CLOSES, TOOL_DOES_NOT_ANSWER };

// One row of the fault matrix. inject fills a fresh ImportFaults before the counter is built from
// it, so no row inherits the faults of the row before. The toolkit test below runs the same rows,
// except those that need a tool process or COM already on.
struct FaultCase {
    const char* name;
    void (*inject)(ImportFaults* faults);
    bool comAlreadyOn; // the caller's thread has COM initialised already
    ToolMode tool;
    bool reference;    // no fault: the counted paths are checked to be taken
};

// The Every fields give the interval between failing calls: 1 fails each call, 2 every second, 3
// every third. FindFirstFile itself delivers the first entry, so failFindNextEvery = 1 lets a
// listing see exactly one entry before it breaks off. A new row is picked up by both tests that
// loop over the table.
const FaultCase FAULT_CASES[] = {
    {"no fault", [](ImportFaults*) {}, false, NO_TOOL, true},
    {"every search refused", [](ImportFaults* f) { f->failFindFirstEvery = 1; }, false, NO_TOOL,
     false},
    {"every other search refused", [](ImportFaults* f) { f->failFindFirstEvery = 2; }, false,
     NO_TOOL, false},
    {"every listing cut after its first entry",
     [](ImportFaults* f) { f->failFindNextEvery = 1; }, false, NO_TOOL, false},
    {"every third listing step fails", [](ImportFaults* f) { f->failFindNextEvery = 3; }, false,
     NO_TOOL, false},
    {"no local memory", [](ImportFaults* f) { f->failLocalAllocEvery = 1; }, false, NO_TOOL,
     false},
    {"every other block refused", [](ImportFaults* f) { f->failLocalAllocEvery = 2; }, false,
     NO_TOOL, false},
    {"COM does not start", [](ImportFaults* f) { f->failCoInitialize = true; }, false, NO_TOOL,
     false},
    {"COM already on the thread", [](ImportFaults*) {}, true, NO_TOOL, false},
    {"no shell-link object", [](ImportFaults* f) { f->failCoCreateInstance = true; }, false,
     NO_TOOL, false},
    {"no IPersistFile", [](ImportFaults* f) { f->link.noPersist = true; }, false, NO_TOOL, false},
    {"the target cannot be set", [](ImportFaults* f) { f->link.failSetPath = true; }, false,
     NO_TOOL, false},
    {"the shortcut cannot be saved", [](ImportFaults* f) { f->link.failSave = true; }, false,
     NO_TOOL, false},
    {"the tool runs in another process", [](ImportFaults*) {}, false, TOOL_CLOSES, false},
    {"the tool's window does not answer", [](ImportFaults* f) { f->failSendMessage = true; },
     false, TOOL_DOES_NOT_ANSWER, false},
};

// One call of an export. resultWithoutFault is compared in the reference row only, because under a
// fault the test asks for balance and not for a particular result.
struct Operation {
    const char* name;
    bool install;
    LONG selector;
    LONG resultWithoutFault;
};

// Both operations, both families, a second install in the same load and a
// refused selector.
const Operation OPERATIONS[] = {
    {"install 2000/XP", true, 0, 0},          {"second install 2000/XP", true, 0, 0},
    {"uninstall 2000/XP", false, 0, 0},       {"install 98/Me", true, 1, 0},
    {"uninstall 98/Me", false, 1, 0},         {"install, selector 2", true, 2, -1},
    {"uninstall, selector 2", false, 2, 0},
};
// The operations run in table order on one loaded module, and each meets what the earlier ones
// left on disk. The order therefore matters: the second install runs over an existing one, and
// each uninstall follows the install of its own family.
const size_t OPERATION_COUNT = sizeof OPERATIONS / sizeof OPERATIONS[0];

// Each fault row runs all seven operations under one counter and then asks for three things: a
// balanced tally, an unchanged COM state on the thread, and, for the rows that set them, the
// expected results and process counts.
TEST_F(ResourceBalanceTest, BothOperationsGiveBackEverythingOnEveryPath)
{
    for (size_t i = 0; i < sizeof FAULT_CASES / sizeof FAULT_CASES[0]; ++i) {
        const FaultCase& c = FAULT_CASES[i];
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeToolProcess> tool;
        if (c.tool != NO_TOOL) {
            FakeToolOptions options;
            options.closeAfter = c.tool == TOOL_CLOSES ? 1 : NEVER_CLOSE;
            tool.reset(new FakeToolProcess(TOOL_TITLE, options));
            // The fake must be ready before the first operation starts, or that operation could
            // run as if no tool were there.
            ASSERT_TRUE(tool->Ready());
        }
        if (c.comAlreadyOn) {
            ASSERT_EQ(S_OK, CoInitialize(0));
        }
        // Probed after the row's own CoInitialize, so the reference value is S_FALSE in the row
        // with COM already on. In the other rows it is S_OK as long as the thread starts without
        // COM.
        HRESULT comBefore = ProbeThreadCom();

        std::vector<LONG> results;
        ImportTally tally;
        {
            ImportFaults faults;
            c.inject(&faults);
            ImportCounter counting(module_->Handle(), COUNT_EVERYTHING, faults);
            std::string missing;
            // An import that is not patched is not counted, and a leak through it would pass
            // unnoticed. The row therefore stops here instead of reporting a balance that covers
            // only part of the calls.
            ASSERT_TRUE(counting.Complete(&missing)) << "imports not patched: " << missing;
            for (size_t k = 0; k < OPERATION_COUNT; ++k) {
                const Operation& op = OPERATIONS[k];
                results.push_back(op.install ? module_->Install(op.selector, TOOL_TITLE)
                                             : module_->Uninstall(op.selector, TOOL_TITLE));
            }
            // The tally is copied out while the counter still exists. The checks and the COM probe
            // come after the scope has ended, so they are outside the counted stretch.
            tally = counting.Tally();
        }
        EXPECT_EQ("", DescribeImbalance(tally));
        EXPECT_EQ(comBefore, ProbeThreadCom()) << "the thread's COM state changed";
        // The row's own initialisation is given back only after the second probe. Done earlier,
        // the probe would see S_OK where S_FALSE was recorded.
        if (c.comAlreadyOn)
            CoUninitialize();

        // Zero opened and zero closed is a balance too, so the row without faults must prove that
        // the resources were used. The 9 comes from three installs that succeed, two with selector
        // 0 and one with selector 1, at three shortcuts each; the install refused for selector 2
        // adds none.
        if (c.reference) {
            // The paths counted are really taken.
            for (size_t k = 0; k < OPERATION_COUNT; ++k)
                EXPECT_EQ(OPERATIONS[k].resultWithoutFault, results[k]) << OPERATIONS[k].name;
            EXPECT_GT(tally.searchesOpened, 0);
            EXPECT_GT(tally.blocksAllocated, 0);
            EXPECT_EQ(9, tally.comInitialised) << "one initialisation per shortcut";
            EXPECT_EQ(9, tally.objectsCreated) << "one shell-link object per shortcut";
        }
        // Only one process is opened over seven operations, because the tool is gone once it has
        // been closed and the later operations find nothing to wait for.
        if (c.tool == TOOL_CLOSES) {
            EXPECT_EQ(1, tally.processesOpened) << "the tool's process, opened for the wait";
            EXPECT_TRUE(tool->WaitForExit(5000));
        }
        // The tool survives each attempt, so every operation meets it again and opens its process
        // once, seven times in all. Each gives -1, even the uninstall with selector 2 that
        // otherwise gives 0, so a tool that stays open outweighs the selector's own result.
        if (c.tool == TOOL_DOES_NOT_ANSWER) {
            EXPECT_EQ(static_cast<LONG>(OPERATION_COUNT), tally.processesOpened);
            for (size_t k = 0; k < results.size(); ++k)
                EXPECT_EQ(-1, results[k]) << OPERATIONS[k].name;
        }
        // The tool has to be gone before the next row, whose operations would otherwise meet this
        // row's window.
        tool.reset();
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
        // Rows with a tool process or with COM already on need preparation that this loop does not
        // do.
        if (c.tool != NO_TOOL || c.comAlreadyOn)
            continue;
        SCOPED_TRACE(c.name);
        HRESULT comBefore = ProbeThreadCom();
        ImportTally tally;
        {
            ImportFaults faults;
            c.inject(&faults);
            // The routines below are called directly in this program and not through the DLL, so
            // the counter is given 0 in place of the DLL's handle.
            ImportCounter counting(0, COUNT_EVERYTHING, faults);
            std::string missing;
            ASSERT_TRUE(counting.Complete(&missing, "SendMessageTimeoutA"))
                << "imports not patched: " << missing;
            // The three copies go to the same destination, so the second and third also run over
            // files that are already there. In the pattern list *.txt matches a.txt and b.txt,
            // none.* matches nothing and so covers a search without a result, and the null pointer
            // ends the list.
            CopyFileSet(0, destination.c_str(), origin.c_str(), patterns, COPY_PATTERNS);
            CopyFileSet(0, destination.c_str(), origin.c_str(), 0, COPY_FOLDER_FILES);
            CopyFileSet(0, destination.c_str(), origin.c_str(), 0, COPY_FOLDER_TREE);
            CreateShortcut(0, destination.c_str(), origin.c_str(), "a.txt", "a");
            // In the row without faults the destination still holds the copies here, so this call
            // takes the path of a folder that is not empty, and RemoveFolderTree does the removal.
            // The later call on origin takes that path again; origin has to keep its files, since
            // all rows copy from it.
            RemoveFolderIfEmpty(destination.c_str());
            RemoveFolderTree(destination.c_str());
            RemoveFolderIfEmpty(origin.c_str());
            tally = counting.Tally();
        }
        EXPECT_EQ("", DescribeImbalance(tally));
        EXPECT_EQ(comBefore, ProbeThreadCom()) << "the thread's COM state changed";
        // The lower bounds show that searches and blocks were really used; without them, routines
        // that returned at once would balance as well.
        if (c.reference) {
            EXPECT_FALSE(PathExists(destination)) << "the tree was not removed";
            EXPECT_GE(tally.searchesOpened, 10);
            EXPECT_GE(tally.blocksAllocated, 8);
        }
        // Under a fault the removal may stop halfway, so the rest is cleared with the test's own
        // helper before the next row copies to the same place.
        RemoveTree(destination);
    }
}

// ---------------------------------------------------------------------------
// Stress: 200 cycles in one load.

TEST_F(ResourceBalanceTest, TwoHundredCyclesLeaveHandlesComAndDiskAsBefore)
{
    // One cycle first: it creates Program Files\Quenlo, which stays, and
    // lets the system load what it caches for good.
    ASSERT_EQ(0, module_->Install(0, TOOL_TITLE));
    ASSERT_EQ(0, module_->Uninstall(0, TOOL_TITLE));

    // Both baselines are taken after the first cycle, so what that cycle leaves for good counts as
    // normal and only growth over the next 200 cycles shows.
    std::map<std::string, std::string> diskBefore = DescribeMachineFolders(media_.Path());
    long handlesBefore = ProcessHandleCount();
    ASSERT_GT(handlesBefore, 0) << "no handle counted";
    HRESULT comBefore = ProbeThreadCom();
    // The thread must start without COM. Only then does an initialisation left behind by any cycle
    // turn the later probe from S_OK into S_FALSE.
    ASSERT_EQ(S_OK, comBefore) << "COM is initialised on the test thread";

    const int CYCLES = 200;
    int cycle = 0;
    ImportTally tally;
    {
        ImportCounter counting(module_->Handle());
        std::string missing;
        ASSERT_TRUE(counting.Complete(&missing)) << "imports not patched: " << missing;
        for (; cycle < CYCLES; ++cycle) {
            LONG installed = module_->Install(0, TOOL_TITLE);
            // Evaluated between the two calls, since the uninstall removes what is being looked
            // for. Without this check, an install that did nothing but return 0 would pass all 200
            // cycles.
            bool inPlace = IsFile(InstallFolder() + "\\arraymon.exe") &&
                           HasShortcuts();
            LONG uninstalled = module_->Uninstall(0, TOOL_TITLE);
            bool gone = !PathExists(InstallFolder());
            if (installed != 0 || !inPlace || uninstalled != 0 || !gone) {
                ADD_FAILURE() << "cycle " << cycle << ": install " << installed << ", "
                              << (inPlace ? "" : "not ") << "in place; uninstall " << uninstalled
                              << ", install folder " << (gone ? "gone" : "left");
                // The first bad cycle ends the loop, which avoids up to 200 repeats of one
                // failure. cycle then stays below CYCLES, so the check after the loop fails too.
                break;
            }
        }
        tally = counting.Tally();
    }
    EXPECT_EQ(CYCLES, cycle);
    EXPECT_EQ("", DescribeImbalance(tally));
    // Three shortcuts per install make 600 objects over 200 cycles; the uninstalls are expected to
    // create none.
    EXPECT_EQ(3 * CYCLES, tally.objectsCreated);
    EXPECT_EQ(comBefore, ProbeThreadCom()) << "the thread's COM state changed";
    EXPECT_EQ(handlesBefore, ProcessHandleCount()) << "process handles before and after";
    // The record includes the write times of files, so a media file that was rewritten with the
    // same size would also be noticed.
    EXPECT_EQ("", CompareRecords(diskBefore, DescribeMachineFolders(media_.Path())));
}


// ---------------------------------------------------------------------------
// Files in use by another process (the held executable at install: see
// ToolProcessInstallTests.cpp).

TEST_F(ResourceBalanceTest, UninstallWithFilesInUseRemovesEverythingElse)
{
    ASSERT_EQ(0, module_->Install(0, TOOL_TITLE));
    std::string log = InstallFolder() + "\\logs\\today.log";
    ASSERT_TRUE(MakeFolders(InstallFolder() + "\\logs"));
    ASSERT_TRUE(WriteTextFile(log, "log"));
    // old.log is held by nobody. It lies beside the held today.log and shows that one undeletable
    // file does not end the clearing of its folder.
    ASSERT_TRUE(WriteTextFile(InstallFolder() + "\\logs\\old.log", "old"));
    std::unique_ptr<FakeToolProcess> exeHolder = StartFileHolder(InstallFolder() + "\\arraymon.exe");
    std::unique_ptr<FakeToolProcess> logHolder = StartFileHolder(log);
    // Both files must be open in the holder processes before the uninstall starts, otherwise they
    // could be deleted like the others.
    ASSERT_TRUE(exeHolder->Ready() && logHolder->Ready());

    ImportTally tally;
    LONG result;
    {
        ImportCounter counting(module_->Handle());
        result = module_->Uninstall(0, TOOL_TITLE);
        tally = counting.Tally();
    }
    EXPECT_EQ(0, result);
    // arraymon.exe stays because it is held, and logs stays because it still contains the held
    // today.log. The help file and the library, which nobody holds, must be gone.
    EXPECT_EQ("arraymon.exe logs", JoinNames(ListFolder(InstallFolder()), " "))
        << "what stays in the install folder";
    std::vector<std::string> logs = ListFolder(InstallFolder() + "\\logs");
    ASSERT_EQ(1u, logs.size()) << "the held log alone stays";
    EXPECT_EQ("today.log", logs[0]);
    EXPECT_FALSE(PathExists(ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\Quenlo"));
    EXPECT_FALSE(PathExists(ShellFolder(CSIDL_COMMON_STARTUP) + "\\QUENLO ARRAYMON.lnk"));
    EXPECT_EQ("", DescribeImbalance(tally));

    // Resetting the holders ends their hold on the two files, so the second uninstall can remove
    // what the first had to leave.
    exeHolder.reset();
    logHolder.reset();
    EXPECT_EQ(0, module_->Uninstall(0, TOOL_TITLE));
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

// The rows also fix which code wins. With every folder on the missing drive both the copying and
// the shortcuts fail, and the shortcut code is the one returned.
const MissingDriveCase MISSING_DRIVE_CASES[] = {
    {"Program Files", true, false, RC_COPY_CHAIN_FAILED},
    {"the program menu and Startup", false, true, RC_SHORTCUT_SAVE_FAILED},
    {"every folder", true, true, RC_SHORTCUT_SAVE_FAILED},
};

TEST_F(ResourceBalanceTest, FoldersOnAMissingDriveAreSurvived)
{
    // The test relies on Q: not existing. On a machine that has such a drive the installs would
    // write to it, so the test stops before the first row.
    ASSERT_EQ(static_cast<UINT>(DRIVE_NO_ROOT_DIR), GetDriveTypeA("Q:\\"));
    for (size_t i = 0; i < sizeof MISSING_DRIVE_CASES / sizeof MISSING_DRIVE_CASES[0]; ++i) {
        const MissingDriveCase& c = MISSING_DRIVE_CASES[i];
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> before = DescribeMachineFolders(media_.Path());
        ImportTally tally;
        LONG installed;
        LONG uninstalled;
        bool copied;
        bool menu;
        {
            ShellFake shell(module_->Handle());
            ASSERT_TRUE(shell.Active());
            // With passThrough set, a folder that has no entry in answers is still the real one.
            // The rows need this, since the part that is not redirected is expected to arrive in
            // its real place.
            shell.passThrough = true;
            if (c.programFiles)
                shell.answers[CSIDL_PROGRAM_FILES] = "Q:\\Program Files";
            if (c.menuAndStartup) {
                shell.answers[CSIDL_COMMON_PROGRAMS] = "Q:\\Programs";
                shell.answers[CSIDL_COMMON_STARTUP] = "Q:\\Programs\\Startup";
            }
            // Declared after the fake shell, the counter is destroyed before it, so the two leave
            // the module in the reverse of the order in which they were put on.
            ImportCounter counting(module_->Handle());
            installed = module_->Install(0, TOOL_TITLE);
            // InstallFolder and HasShortcuts run in this program, which the fake does not
            // redirect, so they look at the real folders even while the DLL is told Q:.
            copied = IsFile(InstallFolder() + "\\arraymon.exe");
            menu = HasShortcuts();
            uninstalled = module_->Uninstall(0, TOOL_TITLE);
            tally = counting.Tally();
        }
        EXPECT_EQ(static_cast<LONG>(c.installResult), installed);
        EXPECT_EQ(0, uninstalled);
        // This check and the next show that one failure does not stop the other step: with Program
        // Files missing the shortcuts are still written, and with the menu missing the files are
        // still copied.
        EXPECT_EQ(!c.programFiles, copied) << "files in the real install folder after install";
        EXPECT_EQ(!c.menuAndStartup, menu) << "shortcuts in the real folders after install";
        EXPECT_EQ("", CompareRecords(before, DescribeMachineFolders(media_.Path())));
        EXPECT_EQ("", DescribeImbalance(tally));
        RemoveInstalledState();
    }
}

// ---------------------------------------------------------------------------
// Paths at the 259/260-byte edge through both exports.

// The source folder at the edge of the media paths. Loaded rows load the
// DLL from a media folder of that length; the others write the recorded
// folder of the toolkit linked into this program, for lengths (and the
// empty folder) that a loaded module cannot have. Each row first runs
// with a tool that never closes, which shows whether a refusal comes before
// the closing step; loaded rows then install and uninstall without it.
struct SourceEdgeCase {
    const char* name;
    LONG selector;
    size_t length;        // of the source folder, 0 for none recorded
    bool loaded;
    bool refused;         // -1 before the tool is asked to close
    LONG installResult;   // loaded rows, without a tool
    const char* installed; // ... the install folder afterwards, names joined by spaces;
                           // 0: not created
};

// The longest media paths: source + "\utility\arraymon.chm" is source + 21
// bytes, the library source + 33; the library folder source + 19 (the
// 98/Me one + 17, "\utility" + 8).
const SourceEdgeCase SOURCE_EDGE_CASES[] = {
    {"no source folder", 0, 0, false, true, 0, 0},
    {"2000/XP, 226 bytes, loaded", 0, 226, true, false, 0,
     "arraymon.chm arraymon.exe ctlBridge.dll"},
    {"2000/XP, 227 bytes, loaded", 0, 227, true, false, static_cast<LONG>(RC_COPY_PATH_TOO_LONG),
     "arraymon.chm arraymon.exe"},
    {"2000/XP, 238 bytes, loaded", 0, 238, true, false, static_cast<LONG>(RC_COPY_PATH_TOO_LONG),
     "arraymon.chm arraymon.exe"},
    {"2000/XP, 239 bytes, loaded", 0, 239, true, false, static_cast<LONG>(RC_COPY_PATH_TOO_LONG),
     ""},
    {"2000/XP, 240 bytes, loaded", 0, 240, true, false, static_cast<LONG>(RC_COPY_PATH_TOO_LONG),
     ""},
    {"2000/XP, 241 bytes, loaded", 0, 241, true, true, -1, 0},
    {"2000/XP, 240 bytes, recorded", 0, 240, false, false, 0, 0},
    {"2000/XP, 241 bytes, recorded", 0, 241, false, true, 0, 0},
    {"98/Me, 242 bytes, recorded", 1, 242, false, false, 0, 0},
    {"98/Me, 243 bytes, recorded", 1, 243, false, true, 0, 0},
    {"another selector, 251 bytes, recorded", 2, 251, false, false, 0, 0},
    {"another selector, 252 bytes, recorded", 2, 252, false, true, 0, 0},
};

// Lays out the 2000/XP media below source, which may be too long for the
// ANSI calls, and files where the cut media paths would point.
bool MakeLongMedia(const std::string& source)
{
    const char* media[] = {"utility\\arraymon.chm", "utility\\arraymon.exe",
                           "utility\\win2000-xp\\ctlBridge.dll"};
    // Each name lacks its last character, which is what a 260-byte path becomes when it is cut to
    // 259. With a source of 227 bytes the library path has 260 bytes and its cut form 259, so code
    // that shortened the path would find this file and copy it.
    const char* cuts[] = {"utility\\arraymon.ch", "utility\\arraymon.ex",
                          "utility\\win2000-xp\\ctlBridge.dl"};
    if (!MakeFoldersWide(source + "\\utility\\win2000-xp"))
        return false;
    for (size_t k = 0; k < 3; ++k) {
        if (!WriteFileWide(source + "\\" + media[k], MediaText(media[k])))
            return false;
        std::string cut = source + "\\" + cuts[k];
        // A cut path of more than 259 bytes is beyond the ANSI calls, so no file is placed there.
        // The real media files are written through the wide calls at any of the lengths used.
        if (cut.size() <= 259 && !WriteTextFile(cut, "a cut path"))
            return false;
    }
    return true;
}

// The copies in the install folder that do not hold the media's text.
std::string WrongCopies()
{
    const char* media[] = {"utility\\arraymon.chm", "utility\\arraymon.exe",
                           "utility\\win2000-xp\\ctlBridge.dll"};
    std::string wrong;
    for (size_t k = 0; k < 3; ++k) {
        std::string name = media[k];
        name = name.substr(name.rfind('\\') + 1);
        std::string copy = InstallFolder() + "\\" + name;
        if (IsFile(copy) && ReadText(copy) != MediaText(media[k]))
            wrong += name + " ";
    }
    return wrong;
}

// This test stands outside the fixture because it loads the DLL anew for each loaded row, from a
// folder of that row's length. It therefore clears the installed state itself before it begins.
TEST(ResourceEdgeTest, SourceFoldersAtTheEdgeAreUsedWholeOrRefusedBeforeClosing)
{
    RemoveInstalledState();
    std::string base = "C:\\arraymon-tests\\edge-media";
    for (size_t i = 0; i < sizeof SOURCE_EDGE_CASES / sizeof SOURCE_EDGE_CASES[0]; ++i) {
        const SourceEdgeCase& c = SOURCE_EDGE_CASES[i];
        SCOPED_TRACE(c.name);
        RemoveTreeWide(Wide(base));
        std::unique_ptr<LoadedModule> module;
        std::string recorded;
        if (c.loaded) {
            std::string source = PathOfLength(base, c.length);
            ASSERT_EQ(c.length, source.size());
            ASSERT_TRUE(MakeLongMedia(source));
            module.reset(new LoadedModule(source));
            ASSERT_TRUE(module->Loaded());
        } else {
            // The drive and backslash take 3 bytes, so a length of 240 gives 237 times 's'. The
            // whole buffer is zeroed first because memcpy brings no terminator along.
            recorded = c.length == 0 ? "" : "C:\\" + Repeat('s', c.length - 3);
            memset(g_sourceFolder, 0, sizeof g_sourceFolder);
            memcpy(g_sourceFolder, recorded.c_str(), recorded.size());
        }

        {
            ToolWindowThread tool(TOOL_TITLE, NEVER_CLOSE);
            ASSERT_TRUE(tool.Ready());
            LONG selector = c.selector;
            LONG result = c.loaded ? module->Install(c.selector, TOOL_TITLE)
                                   : InstallArraymon(0, &selector, TOOL_TITLE);
            EXPECT_EQ(-1, result) << "with a tool that never closes";
            // Both outcomes return -1 while the tool stays open, so the result alone cannot tell
            // them apart. The number of exit commands does: 0 means the source folder was refused
            // first, 1001 means the closing step was reached and given up.
            EXPECT_EQ(c.refused ? 0 : 1001, tool.Commands()) << "exit commands sent";
        }
        EXPECT_EQ("", ListInstalledItems()) << "installed with a tool that never closes";
        if (!c.loaded) {
            EXPECT_EQ(recorded, std::string(g_sourceFolder)) << "the source folder was changed";
            // g_sourceFolder is a global of this program, so it is emptied again for whatever runs
            // next. Recorded rows end here, as no media were laid out for them.
            memset(g_sourceFolder, 0, sizeof g_sourceFolder);
            RemoveInstalledState();
            continue;
        }

        ImportTally tally;
        LONG installed;
        LONG uninstalled;
        std::string left;
        std::string wrongContent;
        bool shortcuts;
        bool folder;
        {
            ImportCounter counting(module->Handle());
            // Selector 0 is written out because all loaded rows belong to the 2000/XP family. A
            // loaded row for another family would need c.selector here and other media.
            installed = module->Install(0, TOOL_TITLE);
            // An empty listing alone could mean an empty folder or none. The rows of 239 and 240
            // bytes expect a folder without files, the row of 241 bytes expects no folder, so its
            // existence is recorded separately.
            folder = IsFolder(InstallFolder());
            left = JoinNames(ListFolder(InstallFolder()), " ");
            wrongContent = WrongCopies();
            shortcuts = HasShortcuts();
            uninstalled = module->Uninstall(0, TOOL_TITLE);
            tally = counting.Tally();
        }
        EXPECT_EQ(Hex(c.installResult), Hex(installed));
        if (c.installed == 0) {
            EXPECT_FALSE(folder) << "install folder created: " << left;
        } else {
            EXPECT_EQ(c.installed, left) << "install folder after install";
        }
        EXPECT_EQ("", wrongContent) << "copies that are not the media's";
        // Shortcuts are expected in every row that is not refused, even at 239 and 240 bytes,
        // where no file could be copied.
        EXPECT_EQ(!c.refused, shortcuts) << "shortcuts written";
        EXPECT_EQ(0, uninstalled);
        EXPECT_FALSE(PathExists(InstallFolder())) << "after uninstall";
        EXPECT_EQ("", DescribeImbalance(tally));
        module.reset();
        RemoveInstalledState();
    }
    RemoveTreeWide(Wide(base));
}

// One length of the install folder with the state expected after the install and again after the
// uninstall. The two folder flags differ where the uninstall is able to remove the folder.
struct InstallFolderEdgeCase {
    size_t installFolderLength; // Program Files + "\Quenlo\RAID"
    LONG installResult;
    bool folderAfterInstall;
    bool folderAfterUninstall;
    bool nothingInstalled; // no file and no shortcut anywhere after install
};

// The install folder's search pattern adds 4 bytes and must fit the
// removal's 261-byte block; its files add 13 or 14 and must fit 260.
const InstallFolderEdgeCase INSTALL_FOLDER_EDGE_CASES[] = {
    {256, static_cast<LONG>(RC_SHORTCUT_PATH_TOO_LONG), true, false, false},
    {259, static_cast<LONG>(RC_SHORTCUT_PATH_TOO_LONG), true, true, false},
    {260, static_cast<LONG>(RC_INSTALL_FOLDER_TOO_LONG), false, false, true},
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
        ASSERT_EQ(c.installFolderLength, installFolder.size());
        ASSERT_TRUE(MakeFolders(programFiles));
        // What a cut install folder would name.
        std::string cut = installFolder.substr(0, 259);
        // Only the 260-byte row comes here. Its path cut to 259 bytes ends in "\RAI", and a file
        // is put there so that a write or a removal through the cut path would show in the later
        // comparison.
        if (c.installFolderLength > 259) {
            ASSERT_TRUE(MakeFolders(programFiles + "\\Quenlo"));
            ASSERT_TRUE(WriteTextFile(cut, "a cut path"));
        }
        std::map<std::string, std::string> before;
        Describe(base, "", &before);

        ImportTally tally;
        LONG installed;
        LONG uninstalled;
        bool afterInstall;
        bool startup;
        std::string installedItems;
        {
            ShellFake shell(module_->Handle());
            ASSERT_TRUE(shell.Active());
            shell.passThrough = true;
            shell.answers[CSIDL_PROGRAM_FILES] = programFiles;
            ImportCounter counting(module_->Handle());
            installed = module_->Install(0, TOOL_TITLE);
            afterInstall = IsFolder(installFolder);
            // Only Program Files is redirected, so the Startup shortcut would appear in the real
            // folder, and that is where it is looked for.
            startup = PathExists(ShellFolder(CSIDL_COMMON_STARTUP) + "\\QUENLO ARRAYMON.lnk");
            installedItems = ListInstalledItems();
            uninstalled = module_->Uninstall(0, TOOL_TITLE);
            tally = counting.Tally();
        }
        EXPECT_EQ(Hex(c.installResult), Hex(installed));
        EXPECT_EQ(c.folderAfterInstall, afterInstall) << installFolder;
        EXPECT_FALSE(startup) << "a shortcut to a file whose path does not fit";
        if (c.nothingInstalled) {
            EXPECT_EQ("", installedItems) << "installed although refused";
        }
        EXPECT_EQ(0, uninstalled);
        EXPECT_EQ(c.folderAfterUninstall, IsFolder(installFolder)) << "after uninstall";
        // The comparison makes sense only where the install was refused. In the other rows the
        // install creates folders below base, and the tree differs for good reason.
        if (!c.folderAfterInstall) {
            std::map<std::string, std::string> after;
            Describe(base, "", &after);
            EXPECT_EQ("", CompareRecords(before, after))
                << "nothing is written through a cut path";
        }
        EXPECT_EQ("", DescribeImbalance(tally));
        RemoveInstalledState();
    }
    // The row of 259 bytes leaves its install folder behind, and the wide removal can clear it
    // whatever its length.
    RemoveTreeWide(Wide(base));
}

} // namespace
