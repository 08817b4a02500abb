// The test kit's own tests: every helper that removes a tree leaves a link
// to a folder in place, with everything it points at; the import counter
// balances mutexes; the fakes of run-time lookups answer for the DLL they
// stand for only, and say when they are not in place.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "testkit/CallCensus.h"
#include "testkit/FolderFakes.h"
#include "testkit/Hex.h"
#include "testkit/ImportCounter.h"
#include "testkit/InstalledState.h"
#include "testkit/ProcAddressFake.h"
#include "testkit/MediaFiles.h"
#include "testkit/ProgramFiles.h"
#include "testkit/TestFiles.h"

namespace {

// A tree of every kind of entry the kit makes, for the link to point at.
const std::vector<std::string> SENTINEL_TREE = {
    "f plain.txt", "r read-only.txt", "h hidden.txt", "s system.txt",
    "d sub",       "f sub\\inner.txt", "r sub\\inner-read-only.txt", "d sub\\empty",
};

// The scratch tree the link sits in. A read-only file is unlinked from the
// host side, so one has a name past ASCII (code page 1252).
const std::vector<std::string> SCRATCH_TREE = {
    "f top.txt", "r top-read-only.txt", "d x", "f x\\y.txt", "d x\\deeper",
    "r x\\read-only-caf\xe9.txt",
};

// Every entry below root with its attributes and content, and root's own.
std::map<std::string, std::string> RecordTree(const std::string& root)
{
    std::map<std::string, std::string> record;
    record["."] = Hex(ReadAttributes(root));
    VisitTree(root, [&](const TreeEntry& entry) {
        record[entry.relative] =
            Hex(entry.attributes) + (entry.IsFolder() ? "" : " " + ReadText(entry.path));
        return true;
    });
    return record;
}

std::string ScratchRoot()
{
    return "C:\\arraymon-tests\\kit-removal-" + std::to_string(GetCurrentProcessId());
}

// Deep enough that every path below it is past 259 bytes.
std::string LongRoot()
{
    return ScratchRoot() + "\\" + Repeat('d', 200) + "\\" + Repeat('e', 60);
}

std::string ScratchFolderPath()
{
    return "C:\\arraymon-tests\\kit-scope-" + std::to_string(GetCurrentProcessId());
}

std::string InstallFolderOf() { return InstallFolder(); }

std::string ProgramFilesQuenlo() { return ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo"; }

std::string MenuQuenlo() { return FoldersOf(0).programs + "\\Quenlo"; }

std::string DriveDQuenlo() { return std::string(DriveDProgramFiles::PATH) + "\\Quenlo"; }

struct RemovalCase {
    const char* name;
    std::string (*root)();                 // the tree the helper removes
    const char* link;                      // the link's place below it; "" the root itself
    void (*remove)(const std::string& root); // the helper at work
};

const RemovalCase REMOVAL_CASES[] = {
    {"RemoveTree, a link in a subfolder", ScratchRoot, "x\\to-sentinel",
     [](const std::string& root) { RemoveTree(root); }},
    {"RemoveTree, a link at the top", ScratchRoot, "to-sentinel",
     [](const std::string& root) { RemoveTree(root); }},
    {"RemoveTree on the link itself", ScratchRoot, "",
     [](const std::string& root) { RemoveTree(root); }},
    {"RemoveTree, paths past 259 bytes", LongRoot, "x\\to-sentinel",
     [](const std::string&) { RemoveTree(ScratchRoot()); }},
    {"RemoveTree through a \\\\?\\ path", ScratchRoot, "x\\to-sentinel",
     [](const std::string& root) { RemoveTree("\\\\?\\" + root); }},
    {"ScratchFolder at its end", ScratchFolderPath, "x\\to-sentinel",
     [](const std::string&) { ScratchFolder("kit-scope"); }},
    {"RemoveInstalledState, the install folder", InstallFolderOf, "x\\to-sentinel",
     [](const std::string&) { RemoveInstalledState(); }},
    {"RemoveInstalledState, the program-menu folder", MenuQuenlo, "RAID\\to-sentinel",
     [](const std::string&) { RemoveInstalledState(); }},
    {"ProgramFilesScope", ProgramFilesQuenlo, "RAID\\to-sentinel",
     [](const std::string&) { ProgramFilesScope scope; }},
    {"DriveDProgramFiles", DriveDQuenlo, "RAID\\to-sentinel",
     [](const std::string&) { DriveDProgramFiles scope(false); }},
};

TEST(TestKitTest, RemovalHelpersLeaveWhatALinkPointsAt)
{
    ScratchFolder sentinel("kit-sentinel");
    ASSERT_TRUE(BuildTree(sentinel.Path(), SENTINEL_TREE));
    const std::map<std::string, std::string> before = RecordTree(sentinel.Path());
    ASSERT_EQ(SENTINEL_TREE.size() + 1, before.size());
    for (size_t i = 0; i < sizeof REMOVAL_CASES / sizeof REMOVAL_CASES[0]; ++i) {
        const RemovalCase& c = REMOVAL_CASES[i];
        SCOPED_TRACE(c.name);
        std::string root = c.root();
        std::string link = std::string(c.link).empty() ? root : root + "\\" + c.link;
        if (link != root) {
            ASSERT_TRUE(BuildTree(root, SCRATCH_TREE)) << "no scratch tree at " << root;
            ASSERT_TRUE(MakeFolders(link.substr(0, link.rfind('\\'))));
        } else {
            ASSERT_TRUE(MakeFolders(root.substr(0, root.rfind('\\'))));
        }
        // No waiting: the link is there once the kit returns.
        ASSERT_TRUE(MakeUnixSymlink(sentinel.Path(), link)) << "no link at " << link;
        ASSERT_TRUE(IsLinkToFolder(ReadAttributes(link)))
            << "expected a link to a folder at " << link << ", found attributes "
            << Hex(ReadAttributes(link));
        ASSERT_TRUE(PathExists(link + "\\plain.txt")) << "the link does not lead to the sentinel";

        c.remove(root);

        EXPECT_FALSE(PathExists(link)) << "expected the link gone: " << link;
        EXPECT_FALSE(PathExists(root)) << "expected the tree gone: " << root;
        EXPECT_EQ("", CompareRecords(before, RecordTree(sentinel.Path())))
            << "expected the sentinel as it was";
        RemoveTree(ScratchRoot());
        RemoveTree(root);
    }
}

// The host commands that make links leave the caller's handles open: Wine
// gives no valid handles back for a Unix program, and closing what it
// leaves would close some other handle.
TEST(TestKitTest, HostCommandsLeaveTheCallersHandlesOpen)
{
    // The sentinel outlives the links to it: the kit cannot see a link that
    // dangles.
    ScratchFolder sentinel("kit-handles-sentinel");
    ScratchFolder scratch("kit-handles");
    // A file held open and a link made in turn, as the property checks do.
    std::vector<HANDLE> held;
    for (int i = 0; i < 32; ++i) {
        std::string path = scratch / ("held" + std::to_string(i) + ".txt");
        ASSERT_TRUE(WriteTextFile(path, "held"));
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0,
                                    OPEN_EXISTING, 0, 0);
        ASSERT_NE(INVALID_HANDLE_VALUE, handle) << path;
        held.push_back(handle);
        std::string link = scratch / ("link" + std::to_string(i));
        ASSERT_TRUE(MakeUnixSymlink(sentinel.Path(), link)) << "no link at " << link;
    }
    std::string closed;
    for (size_t i = 0; i < held.size(); ++i) {
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(held[i], &info) == FALSE)
            closed += Hex(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(held[i]))) + " ";
        CloseHandle(held[i]);
    }
    EXPECT_EQ("", closed) << "expected every held file's handle still open";
}

// The import counter's balance of mutexes, as the exports' setup lock uses
// them: each handle closed, each ownership given back before the close.
struct MutexUse {
    const char* name;
    bool take;
    bool release;
    bool close;
    const char* imbalance;
};

const MutexUse MUTEX_USES[] = {
    {"taken, released, closed", true, true, true, ""},
    {"never taken, closed", false, false, true, ""},
    {"closed while owned", true, false, true, "1 of 1 mutex ownerships not released; "},
    {"left open", true, true, false, "1 of 1 mutex handles not closed; "},
};

TEST(TestKitTest, ImportCounterBalancesMutexHandlesAndOwnerships)
{
    for (size_t i = 0; i < sizeof MUTEX_USES / sizeof MUTEX_USES[0]; ++i) {
        const MutexUse& c = MUTEX_USES[i];
        SCOPED_TRACE(c.name);
        HANDLE mutex = 0;
        ImportTally tally;
        {
            ImportCounter counting(0, COUNT_PROCESSES);
            // Unnamed: no other program's lock is touched.
            mutex = CreateMutexA(0, FALSE, 0);
            ASSERT_NE(static_cast<HANDLE>(0), mutex);
            if (c.take) {
                ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(mutex, 0));
            }
            if (c.release) {
                ASSERT_NE(FALSE, ReleaseMutex(mutex));
            }
            if (c.close)
                CloseHandle(mutex);
            tally = counting.Tally();
        }
        if (!c.close)
            CloseHandle(mutex);
        EXPECT_EQ(1, tally.mutexesOpened);
        EXPECT_EQ(c.take ? 1 : 0, tally.mutexesTaken);
        EXPECT_EQ(c.imbalance, DescribeImbalance(tally));
    }
}

#ifdef ARRAYMON_WITH_MEDIA
// The sample media that the build lays out hold the listed files below
// utility, and nothing else there: the list and the build agree.
TEST(TestKitTest, SampleMediaHoldTheListedFiles)
{
    std::string media = ProgramFolder() + "\\..\\media";
    std::string built;
    std::vector<std::string> entries = ListTreeEntries(media + "\\utility");
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].empty() || entries[i][entries[i].size() - 1] != '\\')
            built += "utility\\" + entries[i] + " ";
    }
    std::string listed;
    std::vector<std::string> files = AllMediaFiles();
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i < files.size(); ++i)
        listed += files[i] + " ";
    EXPECT_EQ(listed, built) << "the files below " << media << "\\utility";
    EXPECT_TRUE(IsFile(media + "\\ArraymonSetup.dll"));
}
#endif

DWORD WINAPI ShortNameReplacement(LPCWSTR, LPWSTR, DWORD)
{
    return 0;
}

typedef DWORD(WINAPI* ShortNameCall)(LPCWSTR, LPWSTR, DWORD);

// The same function name looked up in the DLL the fake stands for, in
// another DLL that exports it, and in one that does not.
struct LookupCase {
    const char* dll;
    bool faked;
};

const LookupCase LOOKUP_CASES[] = {
    {"kernel32.dll", true},
    {"kernelbase.dll", false},
    {"ntdll.dll", false},
};

TEST(TestKitTest, ProcAddressFakeAnswersOnlyForItsDll)
{
    for (size_t i = 0; i < sizeof LOOKUP_CASES / sizeof LOOKUP_CASES[0]; ++i) {
        const LookupCase& c = LOOKUP_CASES[i];
        HMODULE dll = GetModuleHandleA(c.dll);
        if (dll == 0)
            continue; // not loaded on this system: nothing to look up
        SCOPED_TRACE(c.dll);
        void* system = reinterpret_cast<void*>(GetProcAddress(dll, "GetShortPathNameW"));
        void* got;
        int lookups;
        int others;
        {
            ProcAddressFake fake(0, "kernel32.dll", "GetShortPathNameW",
                                 reinterpret_cast<void*>(ShortNameReplacement));
            ASSERT_TRUE(fake.Active());
            got = reinterpret_cast<void*>(GetProcAddress(dll, "GetShortPathNameW"));
            lookups = fake.lookups;
            others = fake.otherModuleLookups;
        }
        if (c.faked) {
            EXPECT_EQ(reinterpret_cast<void*>(ShortNameReplacement), got);
        } else {
            EXPECT_EQ(system, got) << "another DLL's lookup was not handed to the system";
        }
        EXPECT_EQ(c.faked ? 1 : 0, lookups);
        EXPECT_EQ(c.faked ? 0 : 1, others);
    }
    ProcAddressFake unloaded(0, "arraymon-not-loaded.dll", "GetShortPathNameW",
                             reinterpret_cast<void*>(ShortNameReplacement));
    EXPECT_FALSE(unloaded.Active()) << "a fake for a DLL no lookup can find";
}

// The census counts each call by name, through an import and through a
// function found at run time alike, and gives every slot back.
TEST(TestKitTest, CallCensusCountsImportsAndRunTimeLookups)
{
    typedef DWORD(WINAPI * ShortNameCall)(LPCWSTR, LPWSTR, DWORD);
    void** slot = FindImportSlot(0, "kernel32.dll", "GetFileAttributesA");
    ASSERT_NE(nullptr, slot);
    void* before = *slot;
    std::map<std::string, long> counts;
    {
        CallCensus census(0);
        for (int i = 0; i < 3; ++i)
            GetFileAttributesA("C:\\");
        ShortNameCall lookup = reinterpret_cast<ShortNameCall>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetShortPathNameW"));
        ASSERT_NE(nullptr, lookup);
        WCHAR out[MAX_PATH];
        for (int i = 0; i < 2; ++i)
            lookup(L"C:\\", out, MAX_PATH);
        counts = census.Counts();
    }
    std::map<std::string, long> expected = {
        {"GetFileAttributesA", 3}, {"GetModuleHandleA", 1}, {"GetProcAddress", 1},
        {"GetShortPathNameW", 2}};
    for (std::map<std::string, long>::const_iterator i = expected.begin(); i != expected.end();
         ++i)
        EXPECT_EQ(i->second, counts[i->first]) << "calls of " << i->first;
    EXPECT_EQ(before, *slot) << "the import was not given back";
}

// The shell fake stands for both lookups: the ANSI import and the run-time
// lookup of shell32's wide one, which it answers for shell32 only.
TEST(TestKitTest, ShellFakeAnswersBothLookups)
{
    ShellFake shell;
    ASSERT_TRUE(shell.Active());
    shell.answers[CSIDL_PROGRAMS] = "C:\\answer";
    typedef BOOL(WINAPI * WideLookup)(HWND, LPWSTR, int, BOOL);
    WideLookup wide = reinterpret_cast<WideLookup>(
        GetProcAddress(GetModuleHandleA("shell32.dll"), "SHGetSpecialFolderPathW"));
    ASSERT_NE(nullptr, wide);
    WCHAR out[MAX_PATH] = L"";
    EXPECT_TRUE(wide(0, out, CSIDL_PROGRAMS, FALSE));
    EXPECT_TRUE(std::wstring(L"C:\\answer") == out);
    EXPECT_EQ(1, shell.wideCalls);
    EXPECT_EQ(nullptr, GetProcAddress(GetModuleHandleA("kernel32.dll"), "SHGetSpecialFolderPathW"))
        << "kernel32 has no such function, whatever the fake";
}

// The short-name fake for every module patches kernel32's export: a lookup
// finds the replacement, and after the scope the function itself again.
TEST(TestKitTest, ShortNameFakeForEveryModuleAnswersEveryLookup)
{
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    void* system = reinterpret_cast<void*>(GetProcAddress(kernel32, "GetShortPathNameW"));
    ASSERT_NE(nullptr, system);
    {
        ShortNameFake fake(0, ShortNameFake::LONG_FORM, true);
        ASSERT_TRUE(fake.Active());
        ShortNameCall call =
            reinterpret_cast<ShortNameCall>(GetProcAddress(kernel32, "GetShortPathNameW"));
        ASSERT_NE(system, reinterpret_cast<void*>(call));
        WCHAR out[MAX_PATH] = L"";
        EXPECT_EQ(18u, call(L"C:\\Program Files\\x", out, MAX_PATH));
        EXPECT_TRUE(std::wstring(L"C:\\Program Files\\x") == out) << "the long form again";
        EXPECT_EQ(1u, fake.calls.size());
    }
    EXPECT_EQ(system, reinterpret_cast<void*>(GetProcAddress(kernel32, "GetShortPathNameW")));
}

} // namespace
