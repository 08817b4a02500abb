#include "bench/BenchShared.h"

#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>

#include "testkit/CallCensus.h"
#include "testkit/ImportCounter.h"
#include "testkit/ProcAddressFake.h"

namespace {

typedef BOOL(WINAPI* WideFolderLookup)(HWND, LPWSTR, int, BOOL);
typedef DWORD(WINAPI* LongPathLookup)(LPCWSTR, LPWSTR, DWORD);

const int TOP_FOLDERS = 25;
const int SUB_FOLDERS = 19; // 25 + 25 * 19 = 500 folders below the root
const int FILES_PER_FOLDER = 10;

} // namespace

double Now()
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

Tree PlanTree()
{
    Tree tree;
    char name[64];
    for (int t = 0; t < TOP_FOLDERS; ++t) {
        sprintf(name, "folder%02d", t);
        std::string top = name;
        tree.folders.push_back(top);
        for (int s = 0; s < SUB_FOLDERS; ++s) {
            sprintf(name, "\\sub%02d", s);
            tree.folders.push_back(top + name);
        }
    }
    for (size_t f = 0; f < tree.folders.size(); ++f) {
        for (int i = 0; i < FILES_PER_FOLDER; ++i) {
            sprintf(name, "\\file%02d.txt", i);
            tree.files.push_back(tree.folders[f] + name);
        }
    }
    return tree;
}

bool WriteSmallFile(const std::string& path, const std::string& text)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, 0);
    CloseHandle(file);
    return written == text.size();
}

bool MakeSourceTree(const Tree& tree)
{
    CreateDirectoryA(ROOT, 0);
    CreateDirectoryA(SOURCE, 0);
    for (size_t i = 0; i < tree.folders.size(); ++i)
        CreateDirectoryA((std::string(SOURCE) + "\\" + tree.folders[i]).c_str(), 0);
    for (size_t i = 0; i < tree.files.size(); ++i) {
        if (!WriteSmallFile(std::string(SOURCE) + "\\" + tree.files[i],
                            "a small file of the benchmark tree: " + tree.files[i] + "\r\n"))
            return false;
    }
    return true;
}

void JoinBare(char* out, const char* folder, const char* name)
{
    size_t folderLength = strlen(folder);
    size_t nameLength = strlen(name);
    memcpy(out, folder, folderLength);
    out[folderLength] = '\\';
    memcpy(out + folderLength + 1, name, nameLength + 1);
}

bool IsDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool IsFolderEntry(const WIN32_FIND_DATAA& found)
{
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Lists folder once, handing each entry to visit (none: the listing alone).
void ListFolder(const char* folder, EntryVisitor visit, const void* context)
{
    char pattern[MAX_PATH];
    JoinBare(pattern, folder, "*.*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (visit != 0 && !IsDotEntry(found.cFileName))
            visit(folder, found, context);
    } while (FindNextFileA(search, &found) != FALSE);
    FindClose(search);
}

// Copies a file entry of origin into destination; a folder entry's tree is
// copied by the floor descend.
void CopyEntryBare(const char* origin, const WIN32_FIND_DATAA& found, const char* destination,
                   void (*descend)(const char*, const char*))
{
    char childOrigin[MAX_PATH];
    char childDestination[MAX_PATH];
    JoinBare(childOrigin, origin, found.cFileName);
    JoinBare(childDestination, destination, found.cFileName);
    if (IsFolderEntry(found)) {
        descend(childOrigin, childDestination);
        return;
    }
    // Whether the place is vacant: a copy that fails may remove only a file
    // it made itself.
    GetFileAttributesA(childDestination);
    CopyFileA(childOrigin, childDestination, TRUE);
}

static void CopyAnyEntryOnce(const char* origin, const WIN32_FIND_DATAA& found,
                      const void* destination)
{
    CopyEntryBare(origin, found, static_cast<const char*>(destination), FloorCopyListOnce);
}

// Floor of the tree copy: creates the destination folder and lists the
// origin folder once, copying each file and descending into each subfolder.
void FloorCopyListOnce(const char* origin, const char* destination)
{
    CreateDirectoryA(destination, 0);
    ListFolder(origin, CopyAnyEntryOnce, destination);
}

// Reads the entry's attributes once more (a listing may be stale, and a
// read-only file or a folder link needs them), then deletes or descends.
static void RemoveEntryBare(const char* folder, const WIN32_FIND_DATAA& found, const void*)
{
    char child[MAX_PATH];
    JoinBare(child, folder, found.cFileName);
    DWORD attributes = GetFileAttributesA(child);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        FloorRemoveTree(child);
    else
        DeleteFileA(child);
}

// Floor of the tree removal: lists the folder, removes each entry, then
// the folder.
void FloorRemoveTree(const char* folder)
{
    ListFolder(folder, RemoveEntryBare, 0);
    RemoveDirectoryA(folder);
}

CopyPaths PlanCopyPaths(const Tree& tree)
{
    CopyPaths paths;
    paths.folders.push_back(COPY);
    for (size_t i = 0; i < tree.folders.size(); ++i)
        paths.folders.push_back(std::string(COPY) + "\\" + tree.folders[i]);
    for (size_t i = 0; i < tree.files.size(); ++i)
        paths.files.push_back(std::string(COPY) + "\\" + tree.files[i]);
    return paths;
}

bool RunCommand(const std::string& line)
{
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    // The tools' reports go nowhere, so that printing them is not timed.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, 0, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherited, OPEN_EXISTING, 0, 0);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process;
    BOOL started = CreateProcessA(0, &buffer[0], 0, 0, TRUE, 0, 0, 0, &startup, &process);
    CloseHandle(nul);
    if (started == FALSE)
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == 0;
}

// True when the copy holds every file of the tree.
bool CopyIsComplete(const CopyPaths& paths)
{
    for (size_t i = 0; i < paths.files.size(); ++i) {
        if (GetFileAttributesA(paths.files[i].c_str()) == INVALID_FILE_ATTRIBUTES)
            return false;
    }
    return true;
}

bool CopyIsGone()
{
    return GetFileAttributesA(COPY) == INVALID_FILE_ATTRIBUTES;
}

void TimeInto(std::vector<double>* samples, void (*work)(void*), void* context)
{
    double start = Now();
    work(context);
    samples->push_back(Now() - start);
}

void PrintHeading(const char* title, const char* oursName, const std::vector<double>& ours)
{
    printf("%s\n", title);
    printf("  %-38s %9.1f ms\n", oursName, Median(ours));
}

// One yardstick's line: its median time and the median of our per-run
// ratios to it (each run's pair measured moments apart, so that a load
// that comes and goes on the machine cancels) with their spread, against
// the target when there is one (target 0: shown only).
void PrintYardstick(const char* name, const std::vector<double>& times,
                    const std::vector<double>& ours, double target)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < times.size() && i < ours.size(); ++i)
        ratios.push_back(ours[i] / times[i]);
    double ratio = Median(ratios);
    double lowest = *std::min_element(ratios.begin(), ratios.end());
    double highest = *std::max_element(ratios.begin(), ratios.end());
    char spread[64];
    snprintf(spread, sizeof spread, "%.2fx (%.2f-%.2f)", ratio, lowest, highest);
    if (target > 0)
        printf("  %-38s %9.1f ms   ratio %-18s target <= %.2fx%s\n", name, Median(times), spread,
               target, ratio > target ? "  MISSED" : "");
    else
        printf("  %-38s %9.1f ms   ratio %s\n", name, Median(times), spread);
}

double MedianDifference(const std::vector<double>& ours, const std::vector<double>& times)
{
    std::vector<double> differences;
    for (size_t i = 0; i < times.size() && i < ours.size(); ++i)
        differences.push_back(ours[i] - times[i]);
    return Median(differences);
}

// One line of a breakdown: what was timed, and how long it took.
void PrintPart(const char* format, unsigned count, double time)
{
    char text[128];
    snprintf(text, sizeof text, format, count);
    printf("    %-60s %7.1f ms\n", text, time);
}


BOOL LookUpWideFolder(int id, WCHAR* out)
{
    WideFolderLookup lookup = reinterpret_cast<WideFolderLookup>(
        GetProcAddress(GetModuleHandleA("shell32.dll"), "SHGetSpecialFolderPathW"));
    return lookup != 0 && lookup(0, out, id, FALSE);
}

namespace {

std::vector<int>* g_wideLookups;
WideFolderLookup g_systemWideLookup;
std::vector<std::string>* g_longPathReads;
LongPathLookup g_systemLongPathLookup;

BOOL WINAPI CountedWideLookup(HWND owner, LPWSTR path, int folder, BOOL create)
{
    g_wideLookups->push_back(folder);
    return g_systemWideLookup(owner, path, folder, create);
}

std::vector<std::string>* g_wideSearches;

// The paths in the system code page, as the bare calls take them back.
std::string ToAnsi(LPCWSTR path)
{
    char ansi[MAX_PATH] = "";
    WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, MAX_PATH, 0, 0);
    return ansi;
}

DWORD WINAPI CountedLongPathLookup(LPCWSTR path, LPWSTR out, DWORD capacity)
{
    g_longPathReads->push_back(ToAnsi(path));
    return g_systemLongPathLookup(path, out, capacity);
}

HANDLE WINAPI CountedWideSearch(LPCWSTR pattern, LPWIN32_FIND_DATAW found)
{
    g_wideSearches->push_back(ToAnsi(pattern));
    return FindFirstFileW(pattern, found);
}

} // namespace

CallRecord RecordCalls(HMODULE module, void (*work)(void*), void* context)
{
    CallRecord record;
    g_systemWideLookup = reinterpret_cast<WideFolderLookup>(
        GetProcAddress(GetModuleHandleA("shell32.dll"), "SHGetSpecialFolderPathW"));
    g_wideLookups = &record.wideLookups;
    g_systemLongPathLookup = reinterpret_cast<LongPathLookup>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLongPathNameW"));
    g_longPathReads = &record.longPathReads;
    ImportCounter counter(module, COUNT_SEARCHES | COUNT_BLOCKS | COUNT_LOOKUPS);
    ProcAddressFake wide(module, "shell32.dll", "SHGetSpecialFolderPathW",
                         reinterpret_cast<void*>(CountedWideLookup));
    ProcAddressFake longPath(module, "kernel32.dll", "GetLongPathNameW",
                             reinterpret_cast<void*>(CountedLongPathLookup));
    // Within the counter's own fake of it, which these searches then pass by.
    g_wideSearches = &record.wideSearches;
    ProcAddressFake wideSearch(module, "kernel32.dll", "FindFirstFileW",
                               reinterpret_cast<void*>(CountedWideSearch));
    work(context);
    record.searches = counter.SearchPatterns();
    record.blocks = counter.Tally().blocksAllocated;
    record.folderLookups = counter.FolderLookups();
    record.attributeReads = counter.AttributeReads();
    record.attributeWrites = counter.AttributeWrites();
    return record;
}

std::map<std::string, long> CountSystemCalls(HMODULE module, void (*work)(void*), void* context)
{
    CallCensus census(module);
    work(context);
    return census.Counts();
}

template <typename T>
static std::vector<T> TakeAway(const std::vector<T>& ours, const std::vector<T>& floor)
{
    std::map<T, long> left;
    for (size_t i = 0; i < floor.size(); ++i)
        ++left[floor[i]];
    std::vector<T> beyond;
    for (size_t i = 0; i < ours.size(); ++i) {
        long& n = left[ours[i]];
        if (n > 0)
            --n;
        else
            beyond.push_back(ours[i]);
    }
    return beyond;
}

std::vector<std::string> CallsBeyond(const std::vector<std::string>& ours,
                                     const std::vector<std::string>& floor)
{
    return TakeAway(ours, floor);
}

std::vector<int> CallsBeyond(const std::vector<int>& ours, const std::vector<int>& floor)
{
    return TakeAway(ours, floor);
}

// The median over runs of one pass of calls.
static double MedianOfRuns(int runs, const std::function<void()>& calls)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        double start = Now();
        calls();
        times.push_back(Now() - start);
    }
    return Median(times);
}

double TimeSearches(const std::vector<std::string>& patterns, int runs)
{
    return MedianOfRuns(runs, [&] {
        for (size_t i = 0; i < patterns.size(); ++i) {
            WIN32_FIND_DATAA found;
            HANDLE search = FindFirstFileA(patterns[i].c_str(), &found);
            if (search == INVALID_HANDLE_VALUE)
                continue;
            while (FindNextFileA(search, &found) != FALSE) {
            }
            FindClose(search);
        }
    });
}

double TimeBlocks(long count, int runs)
{
    return MedianOfRuns(runs, [&] {
        for (long i = 0; i < count; ++i)
            LocalFree(LocalAlloc(LMEM_ZEROINIT, 261));
    });
}

double TimeFolderLookups(const std::vector<int>& folders, int runs)
{
    char path[MAX_PATH];
    return MedianOfRuns(runs, [&] {
        for (size_t i = 0; i < folders.size(); ++i)
            SHGetSpecialFolderPathA(0, path, folders[i], FALSE);
    });
}

double TimeWideFolderLookups(const std::vector<int>& folders, int runs)
{
    WCHAR path[MAX_PATH];
    return MedianOfRuns(runs, [&] {
        for (size_t i = 0; i < folders.size(); ++i)
            LookUpWideFolder(folders[i], path);
    });
}

double TimeAttributeReads(const std::vector<std::string>& paths, int runs)
{
    return MedianOfRuns(runs, [&] {
        for (size_t i = 0; i < paths.size(); ++i)
            GetFileAttributesA(paths[i].c_str());
    });
}

double TimeAttributeWrites(const std::vector<std::string>& paths, int runs)
{
    return MedianOfRuns(runs, [&] {
        for (size_t i = 0; i < paths.size(); ++i)
            SetFileAttributesA(paths[i].c_str(), FILE_ATTRIBUTE_NORMAL);
    });
}

double TimeProcessStart(int runs)
{
    return MedianOfRuns(runs, [] { RunCommand("cmd /c rem"); });
}

bool RunRounds(const TimedRound* rounds, int count, int runs, bool (*before)(),
               bool (*after)())
{
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        for (int step = 0; step < count; ++step) {
            const TimedRound& round = rounds[run % 2 == 0 ? step : count - 1 - step];
            ok = before() && ok;
            TimeInto(round.times, round.work, round.context);
            ok = after() && ok;
        }
    }
    return ok;
}

namespace {

// The paths a routine works on, for the bare calls that take one: the
// round trip's own folder below ROOT.
const char SAMPLE_PATH[] = "C:\\arraymon-bench\\media\\utility\\arraymon.exe";

double TimeWideSearches(const std::vector<std::string>& patterns, int runs)
{
    std::vector<std::wstring> wide;
    for (size_t i = 0; i < patterns.size(); ++i) {
        WCHAR text[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, patterns[i].c_str(), -1, text, MAX_PATH);
        wide.push_back(text);
    }
    return MedianOfRuns(runs, [&] {
        for (size_t i = 0; i < wide.size(); ++i) {
            WIN32_FIND_DATAW found;
            HANDLE search = FindFirstFileW(wide[i].c_str(), &found);
            if (search != INVALID_HANDLE_VALUE)
                FindClose(search);
        }
    });
}

double TimeLongPathReads(const std::vector<std::string>& paths, int runs)
{
    LongPathLookup lookup = reinterpret_cast<LongPathLookup>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLongPathNameW"));
    if (lookup == 0)
        return 0;
    std::vector<std::wstring> wide;
    for (size_t i = 0; i < paths.size(); ++i) {
        WCHAR text[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, paths[i].c_str(), -1, text, MAX_PATH);
        wide.push_back(text);
    }
    WCHAR out[MAX_PATH];
    return MedianOfRuns(static_cast<int>(runs), [&] {
        for (size_t i = 0; i < wide.size(); ++i)
            lookup(wide[i].c_str(), out, MAX_PATH);
    });
}

// count calls of the kind named, made bare with arguments like the
// routines'; false for a kind with no bare form here.
bool TimeCallsLike(const std::string& name, long count, int runs, double* time)
{
    char ansi[MAX_PATH];
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, SAMPLE_PATH, -1, wide, MAX_PATH);
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    std::function<void()> call;
    if (name == "GetVersion")
        call = [] { GetVersion(); };
    else if (name == "GetModuleHandleA")
        call = [] { GetModuleHandleA("kernel32.dll"); };
    else if (name == "GetProcAddress")
        call = [&] { GetProcAddress(kernel32, "MoveFileExA"); };
    else if (name == "IsDBCSLeadByte")
        call = [] { IsDBCSLeadByte('a'); };
    else if (name == "MultiByteToWideChar")
        call = [&] { MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, SAMPLE_PATH, -1, wide,
                                         MAX_PATH); };
    else if (name == "WideCharToMultiByte")
        call = [&] {
            BOOL usedDefault = FALSE;
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, MAX_PATH, 0,
                                &usedDefault);
        };
    else if (name == "GetLastError")
        call = [] { GetLastError(); };
    else if (name == "GetCurrentProcessId")
        call = [] { GetCurrentProcessId(); };
    else if (name == "GetEnvironmentVariableA") // of a variable that is not set
        call = [&] { GetEnvironmentVariableA("ARRAYMON_SETUP_LOG", ansi, MAX_PATH); };
    else if (name == "SetLastError")
        call = [] { SetLastError(ERROR_SUCCESS); };
    else if (name == "GetTickCount")
        call = [] { GetTickCount(); };
    else if (name == "CreateDirectoryA") // on a folder that is there, as the floor's extra one
        call = [] { CreateDirectoryA(ROOT, 0); };
    else if (name == "DeleteFileA") // of a file that is gone
        call = [] { DeleteFileA("C:\\arraymon-bench\\no-such-file"); };
    else if (name == "RemoveDirectoryA") // of a folder that is gone
        call = [] { RemoveDirectoryA("C:\\arraymon-bench\\no-such-folder"); };
    else
        return false;
    *time = MedianOfRuns(runs, [&] {
        for (long i = 0; i < count; ++i)
            call();
    });
    return true;
}

long CountOf(const std::map<std::string, long>& counts, const std::string& name)
{
    std::map<std::string, long>::const_iterator found = counts.find(name);
    return found == counts.end() ? 0 : found->second;
}

// The recorded arguments of the calls of one kind that more made beyond
// fewer, timed bare; false for a kind whose arguments are not recorded.
bool TimeRecordedCalls(const std::string& name, const CallRecord& more, const CallRecord& fewer,
                       int runs, double* time)
{
    if (name == "SHGetSpecialFolderPathA")
        *time = TimeFolderLookups(CallsBeyond(more.folderLookups, fewer.folderLookups), runs);
    else if (name == "SHGetSpecialFolderPathW")
        *time = TimeWideFolderLookups(CallsBeyond(more.wideLookups, fewer.wideLookups), runs);
    else if (name == "GetFileAttributesA")
        *time = TimeAttributeReads(CallsBeyond(more.attributeReads, fewer.attributeReads), runs);
    else if (name == "SetFileAttributesA")
        *time = TimeAttributeWrites(CallsBeyond(more.attributeWrites, fewer.attributeWrites),
                                    runs);
    else if (name == "GetLongPathNameW")
        *time = TimeLongPathReads(CallsBeyond(more.longPathReads, fewer.longPathReads), runs);
    else if (name == "FindFirstFileW") // with its FindClose
        *time = TimeWideSearches(CallsBeyond(more.wideSearches, fewer.wideSearches), runs);
    else if (name == "FindFirstFileA") // with its FindNextFileA and FindClose
        *time = TimeSearches(CallsBeyond(more.searches, fewer.searches), runs);
    else if (name == "LocalAlloc") // with its LocalFree
        *time = TimeBlocks(more.blocks - fewer.blocks, runs);
    else
        return false;
    return true;
}

} // namespace

double PrintCallsBeyond(const std::map<std::string, long>& ours, const CallRecord& oursRecord,
                        const std::map<std::string, long>& floor, const CallRecord& floorRecord,
                        int runs)
{
    std::map<std::string, long> surplus;
    for (std::map<std::string, long>::const_iterator i = ours.begin(); i != ours.end(); ++i)
        surplus[i->first] = i->second - CountOf(floor, i->first);
    for (std::map<std::string, long>::const_iterator i = floor.begin(); i != floor.end(); ++i)
        surplus[i->first] = CountOf(ours, i->first) - i->second;
    // The calls that end what another opened are timed with it.
    const char* searchOpener = surplus["FindFirstFileA"] > 0   ? "FindFirstFileA"
                               : surplus["FindFirstFileW"] > 0 ? "FindFirstFileW"
                                                               : 0;
    bool blocksTimed = surplus["LocalAlloc"] > 0;
    double sum = 0;
    for (std::map<std::string, long>::const_iterator i = surplus.begin(); i != surplus.end(); ++i) {
        long n = i->second;
        if (n == 0)
            continue;
        const std::string& name = i->first;
        bool more = n > 0;
        char text[128];
        snprintf(text, sizeof text, "%s%ld %s%s", more ? "" : "floor's ", more ? n : -n,
                 name.c_str(), more ? "" : " (taken away)");
        const char* opener = 0;
        if (searchOpener != 0 && (name == "FindClose" ||
                                  (name == "FindNextFileA" && searchOpener[9] == 'A')))
            opener = searchOpener;
        if (blocksTimed && name == "LocalFree")
            opener = "LocalAlloc";
        if (opener != 0 && more) {
            printf("    %-60s   (with %s)\n", text, opener);
            continue;
        }
        double time = 0;
        bool timed = more ? TimeRecordedCalls(name, oursRecord, floorRecord, runs, &time)
                          : TimeRecordedCalls(name, floorRecord, oursRecord, runs, &time);
        if (!timed)
            timed = TimeCallsLike(name, more ? n : -n, runs, &time);
        if (!timed) {
            printf("    %-60s   not timed\n", text);
            continue;
        }
        sum += more ? time : -time;
        printf("    %-60s %7.2f ms\n", text, more ? time : -time);
    }
    return sum;
}
