// arraymon_bench.exe [RUNS]: times, under the same conditions and in one
// run, each figure against its floor, a bare loop that makes the system
// calls the behaviour needs and nothing else, and against its peers, and
// prints the medians and ratios:
//   1. CopyFileSet mode 6 over a tree of 5,000 files in 500 folders, against
//      xcopy /e /i /q and a bare loop that lists each folder once, creates
//      it and copies its files (also shown: the same loop listing each
//      folder twice, as the copy engine's two passes do);
//   2. RemoveFolderTree over that tree, against cmd /c rmdir /s /q and a
//      bare loop that lists each folder, reads each entry's attributes and
//      deletes it;
//   3. install and uninstall round trips through the DLL, against the same
//      system calls made bare: the window searches, the folder lookups, the
//      folders, three copies, three shortcut saves through the shell-link
//      object and the deletes;
//   4. CloseRunningTool with a window that closes on the 1000th command,
//      against 1000 bare SendMessageA calls, each followed by one
//      FindWindowA.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entry/ArraymonSetup.h"
#include "entry/CloseRunningTool.h"
#include "entry/ToolFolders.h"
#include "fstool/FsTool.h"
#include "testkit/CountingToolWindow.h"

namespace {

const char ROOT[] = "C:\\arraymon-bench";
const char SOURCE[] = "C:\\arraymon-bench\\tree";
const char COPY[] = "C:\\arraymon-bench\\copy";
const int TOP_FOLDERS = 25;
const int SUB_FOLDERS = 19; // 25 + 25 * 19 = 500 folders below the root
const int FILES_PER_FOLDER = 10;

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

struct Tree {
    std::vector<std::string> folders; // relative, outer first
    std::vector<std::string> files;   // relative
};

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

// Joins folder and name with one backslash into out (MAX_PATH bytes): the
// floors' own path building, as cheap as it can be.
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

// Called for each entry of a listing but "." and "..", with the folder
// listed.
typedef void (*EntryVisitor)(const char* folder, const WIN32_FIND_DATAA& found,
                             const void* context);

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

void FloorCopyListOnce(const char* origin, const char* destination);
void FloorCopyListTwice(const char* origin, const char* destination);

// Copies a file entry of origin into destination; a folder entry's tree is
// copied by the floor descend.
void CopyEntryBare(const char* origin, const WIN32_FIND_DATAA& found, const char* destination,
                   void (*descend)(const char*, const char*))
{
    char childOrigin[MAX_PATH];
    char childDestination[MAX_PATH];
    JoinBare(childOrigin, origin, found.cFileName);
    JoinBare(childDestination, destination, found.cFileName);
    if (IsFolderEntry(found))
        descend(childOrigin, childDestination);
    else
        CopyFileA(childOrigin, childDestination, TRUE);
}

void CopyAnyEntryOnce(const char* origin, const WIN32_FIND_DATAA& found,
                      const void* destination)
{
    CopyEntryBare(origin, found, static_cast<const char*>(destination), FloorCopyListOnce);
}

void CopyFileEntryTwice(const char* origin, const WIN32_FIND_DATAA& found,
                        const void* destination)
{
    if (!IsFolderEntry(found))
        CopyEntryBare(origin, found, static_cast<const char*>(destination), FloorCopyListTwice);
}

void CopyFolderEntryTwice(const char* origin, const WIN32_FIND_DATAA& found,
                          const void* destination)
{
    if (IsFolderEntry(found))
        CopyEntryBare(origin, found, static_cast<const char*>(destination), FloorCopyListTwice);
}

// Floor of the tree copy: creates the destination folder and lists the
// origin folder once, copying each file and descending into each subfolder.
void FloorCopyListOnce(const char* origin, const char* destination)
{
    CreateDirectoryA(destination, 0);
    ListFolder(origin, CopyAnyEntryOnce, destination);
}

// The same with the copy engine's two passes: one listing for the folder's
// files, another for its subfolders.
void FloorCopyListTwice(const char* origin, const char* destination)
{
    CreateDirectoryA(destination, 0);
    ListFolder(origin, CopyFileEntryTwice, destination);
    ListFolder(origin, CopyFolderEntryTwice, destination);
}

void FloorRemoveTree(const char* folder);

// Reads the entry's attributes once more (a listing may be stale, and a
// read-only file or a folder link needs them), then deletes or descends.
void RemoveEntryBare(const char* folder, const WIN32_FIND_DATAA& found, const void*)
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

// The copy's paths, to check a copy and to time the calls the routines
// make beyond their floors.
struct CopyPaths {
    std::vector<std::string> folders; // outer first, the copy's root included
    std::vector<std::string> files;
};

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

// Times one call of work into samples.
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
// that comes and goes on the machine cancels), against the target when
// there is one (target 0: shown only).
void PrintYardstick(const char* name, const std::vector<double>& times,
                    const std::vector<double>& ours, double target)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < times.size() && i < ours.size(); ++i)
        ratios.push_back(ours[i] / times[i]);
    double ratio = Median(ratios);
    if (target > 0)
        printf("  %-38s %9.1f ms   ratio %.2fx (target <= %.2fx)%s\n", name, Median(times), ratio,
               target, ratio > target ? "  MISSED" : "");
    else
        printf("  %-38s %9.1f ms   ratio %.2fx\n", name, Median(times), ratio);
}

// One line of a breakdown: what was timed, and how long it took.
void PrintPart(const char* format, unsigned count, double time)
{
    char text[128];
    snprintf(text, sizeof text, format, count);
    printf("    %-60s %7.1f ms\n", text, time);
}

void CopyOurs(void*) { CopyFileSet(0, COPY, SOURCE, 0, COPY_FOLDER_TREE); }
void RemoveOurs(void*) { RemoveFolderTree(COPY); }
void CopyFloorOnce(void*) { FloorCopyListOnce(SOURCE, COPY); }
void CopyFloorTwice(void*) { FloorCopyListTwice(SOURCE, COPY); }
void RemoveFloor(void*) { FloorRemoveTree(COPY); }
void RunLine(void* line) { RunCommand(*static_cast<const std::string*>(line)); }

void TreeFigures(int runs)
{
    Tree tree = PlanTree();
    CopyPaths paths = PlanCopyPaths(tree);
    RemoveFolderTree(COPY);
    RemoveFolderTree(SOURCE);
    if (!MakeSourceTree(tree)) {
        printf("cannot lay out the source tree\n");
        return;
    }
    printf("tree: %u files in %u folders below %s\n\n", static_cast<unsigned>(tree.files.size()),
           static_cast<unsigned>(tree.folders.size()), SOURCE);

    std::vector<double> copyOurs, copyTool, copyOnce, copyTwice, removeOurs, removeTool,
        removeFloor;
    std::string xcopy = std::string("xcopy /e /i /q ") + SOURCE + " " + COPY;
    std::string rmdir = std::string("cmd /c rmdir /s /q ") + COPY;
    // One copy and one removal each; the removal of the two-pass floor's
    // copy is not timed.
    struct Round {
        std::vector<double>* copy;
        void (*copyWork)(void*);
        void* copyContext;
        std::vector<double>* remove;
        void (*removeWork)(void*);
        void* removeContext;
    };
    std::vector<double> untimed;
    Round rounds[] = {
        {&copyOurs, CopyOurs, 0, &removeOurs, RemoveOurs, 0},
        {&copyTool, RunLine, &xcopy, &removeTool, RunLine, &rmdir},
        {&copyOnce, CopyFloorOnce, 0, &removeFloor, RemoveFloor, 0},
        {&copyTwice, CopyFloorTwice, 0, &untimed, RemoveFloor, 0},
    };
    const int ROUNDS = sizeof rounds / sizeof rounds[0];
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        // Every other run in the opposite order, so that no yardstick always
        // runs on a cache warmed by the same neighbour.
        for (int step = 0; step < ROUNDS; ++step) {
            const Round& round = rounds[run % 2 == 0 ? step : ROUNDS - 1 - step];
            TimeInto(round.copy, round.copyWork, round.copyContext);
            ok = ok && CopyIsComplete(paths);
            TimeInto(round.remove, round.removeWork, round.removeContext);
            ok = ok && CopyIsGone();
        }
    }
    if (!ok)
        printf("WARNING: a copy was incomplete or a removal left files\n");
    PrintHeading("1. tree copy (median of runs)", "CopyFileSet mode 6", copyOurs);
    PrintYardstick("xcopy /e /i /q", copyTool, copyOurs, 1.00);
    PrintYardstick("floor: list once, create, copy", copyOnce, copyOurs, 1.15);
    PrintYardstick("floor, listing each folder twice", copyTwice, copyOurs, 0);
    PrintHeading("2. tree removal (median of runs)", "RemoveFolderTree", removeOurs);
    PrintYardstick("cmd /c rmdir /s /q", removeTool, removeOurs, 1.00);
    PrintYardstick("floor: list, attributes, delete", removeFloor, removeOurs, 1.15);

    // Where the routines' time goes beyond their floors: the folder chain
    // that mode 6 tests twice per folder (once for the tree level, once for
    // its files) and the second listing of each folder; on removal, the
    // attributes of each folder read once more and its two work blocks.
    std::vector<std::string> prefixes;
    for (size_t i = 0; i < paths.folders.size(); ++i) {
        const std::string& folder = paths.folders[i];
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t at = folder.find('\\'); at != std::string::npos;
                 at = folder.find('\\', at + 1))
                prefixes.push_back(folder.substr(0, at));
            prefixes.push_back(folder);
        }
    }
    FloorCopyListOnce(SOURCE, COPY);
    std::vector<double> chains, listings, attributes, blocks;
    for (int run = 0; run < runs; ++run) {
        double start = Now();
        for (size_t i = 0; i < prefixes.size(); ++i)
            GetFileAttributesA(prefixes[i].c_str());
        chains.push_back(Now() - start);
        start = Now();
        for (size_t i = 0; i < paths.folders.size(); ++i)
            ListFolder(paths.folders[i].c_str(), 0, 0);
        listings.push_back(Now() - start);
        start = Now();
        for (size_t i = 0; i < paths.folders.size(); ++i)
            GetFileAttributesA(paths.folders[i].c_str());
        attributes.push_back(Now() - start);
        start = Now();
        for (size_t i = 0; i < paths.folders.size(); ++i) {
            HLOCAL first = LocalAlloc(LMEM_ZEROINIT, 261);
            HLOCAL second = LocalAlloc(LMEM_ZEROINIT, 261);
            LocalFree(first);
            LocalFree(second);
        }
        blocks.push_back(Now() - start);
    }
    FloorRemoveTree(COPY);
    printf("  where the time goes beyond the floors (figures 1 and 2):\n");
    unsigned folderCount = static_cast<unsigned>(paths.folders.size());
    PrintPart("copy: %u GetFileAttributesA of the folder chains",
              static_cast<unsigned>(prefixes.size()), Median(chains));
    PrintPart("copy: the second listing of each of %u folders", folderCount, Median(listings));
    PrintPart("removal: GetFileAttributesA of each of %u folders again", folderCount,
              Median(attributes));
    PrintPart("removal: two work blocks for each of %u folders", folderCount, Median(blocks));

    // The process start that the two tools pay on top of their work.
    std::vector<double> empty;
    for (int run = 0; run < runs; ++run) {
        double start = Now();
        RunCommand("cmd /c rem");
        empty.push_back(Now() - start);
    }
    printf("  (starting cmd /c rem alone takes %.1f ms)\n\n", Median(empty));
    RemoveFolderTree(SOURCE);
    RemoveDirectoryA(ROOT);
}

bool MakeMedia(const std::string& folder)
{
    const char* files[] = {"utility\\arraymon.exe", "utility\\arraymon.chm",
                           "utility\\win2000-xp\\ctlBridge.dll", "utility\\win98-me\\ctlBridge.dll"};
    CreateDirectoryA(ROOT, 0);
    CreateDirectoryA(folder.c_str(), 0);
    CreateDirectoryA((folder + "\\utility").c_str(), 0);
    CreateDirectoryA((folder + "\\utility\\win2000-xp").c_str(), 0);
    CreateDirectoryA((folder + "\\utility\\win98-me").c_str(), 0);
    bool ok = true;
    for (size_t i = 0; i < 4; ++i)
        ok = ok && WriteSmallFile(folder + "\\" + files[i], std::string("media ") + files[i]);
    return ok;
}

const char TOOL_NAME[] = "QUENLO ARRAYMON";

// The folders that one operation resolves, as the shell gives them: the
// all-users family's (selector 0).
struct ShellFolders {
    char programFiles[MAX_PATH];
    char programs[MAX_PATH];
    char startup[MAX_PATH];
};

void ResolveShellFolders(ShellFolders* folders)
{
    SHGetSpecialFolderPathA(0, folders->programFiles, CSIDL_PROGRAM_FILES, FALSE);
    SHGetSpecialFolderPathA(0, folders->programs, CSIDL_COMMON_PROGRAMS, FALSE);
    SHGetSpecialFolderPathA(0, folders->startup, CSIDL_COMMON_STARTUP, FALSE);
}

// The installed state's paths below the resolved folders.
struct InstalledPaths {
    char makerFolder[MAX_PATH];   // Program Files\Quenlo
    char installFolder[MAX_PATH]; // Program Files\Quenlo\RAID
    char menuMaker[MAX_PATH];     // Programs\Quenlo
    char menuFolder[MAX_PATH];    // Programs\Quenlo\RAID
    char files[3][MAX_PATH];      // in the install folder
    char shortcuts[3][MAX_PATH];  // the two menu shortcuts, the Startup shortcut
};

const char* const INSTALLED_FILES[] = {"arraymon.chm", "arraymon.exe", "ctlBridge.dll"};

void PlanInstalledPaths(const ShellFolders& folders, InstalledPaths* paths)
{
    strcpy(paths->installFolder, folders.programFiles);
    strcat(paths->installFolder, TOOL_FOLDER_SUFFIX);
    strcpy(paths->makerFolder, folders.programFiles);
    strcat(paths->makerFolder, MAKER_FOLDER_SUFFIX);
    strcpy(paths->menuFolder, folders.programs);
    strcat(paths->menuFolder, TOOL_FOLDER_SUFFIX);
    strcpy(paths->menuMaker, folders.programs);
    strcat(paths->menuMaker, MAKER_FOLDER_SUFFIX);
    for (int i = 0; i < 3; ++i)
        JoinBare(paths->files[i], paths->installFolder, INSTALLED_FILES[i]);
    JoinBare(paths->shortcuts[0], paths->menuFolder, "QUENLO ARRAYMON.lnk");
    JoinBare(paths->shortcuts[1], paths->menuFolder, "Quenlo Arraymon Help.lnk");
    JoinBare(paths->shortcuts[2], folders.startup, "QUENLO ARRAYMON.lnk");
}

// How many of the installed state's six items are in place.
int CountInstalledItems(const InstalledPaths& paths)
{
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        count += GetFileAttributesA(paths.files[i]) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
        count += GetFileAttributesA(paths.shortcuts[i]) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
    }
    return count;
}

// One shortcut saved through the shell-link object, with COM initialised
// around it as the shortcut writer must.
void SaveShortcutBare(const char* shortcut, const char* target, const char* folder,
                      const char* description)
{
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, shortcut, -1, wide, MAX_PATH);
    HRESULT initialised = CoInitialize(0);
    IShellLinkA* link = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = 0;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            link->SetPath(target);
            link->SetWorkingDirectory(folder);
            link->SetDescription(description);
            file->Save(wide, TRUE);
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(initialised))
        CoUninitialize();
}

// The media folders that install copies from.
struct MediaFolders {
    std::string utility;
    std::string library; // the 2000/XP family's
};

// Floor of InstallArraymon: the window search, the folder lookups, the
// folders, three copies and three shortcut saves, each once.
void InstallBare(const MediaFolders& media)
{
    FindWindowA(0, TOOL_NAME);
    ShellFolders folders;
    ResolveShellFolders(&folders);
    InstalledPaths paths;
    PlanInstalledPaths(folders, &paths);
    CreateDirectoryA(paths.makerFolder, 0);
    CreateDirectoryA(paths.installFolder, 0);
    for (int i = 0; i < 3; ++i) {
        char source[MAX_PATH];
        JoinBare(source, (i < 2 ? media.utility : media.library).c_str(), INSTALLED_FILES[i]);
        CopyFileA(source, paths.files[i], FALSE);
    }
    CreateDirectoryA(paths.menuMaker, 0);
    CreateDirectoryA(paths.menuFolder, 0);
    SaveShortcutBare(paths.shortcuts[0], paths.files[1], paths.installFolder, TOOL_NAME);
    SaveShortcutBare(paths.shortcuts[1], paths.files[0], paths.installFolder,
                     "Quenlo Arraymon Help");
    SaveShortcutBare(paths.shortcuts[2], paths.files[1], paths.installFolder, TOOL_NAME);
}

// Floor of UninstallArraymon: the two window searches, the folder lookups,
// the menu folder removed as a tree, the maker's menu folder listed and
// removed, the Startup shortcut's attributes read and the shortcut
// deleted, the install folder removed as a tree.
void UninstallBare()
{
    FindWindowA(0, TOOL_NAME);
    ShellFolders folders;
    ResolveShellFolders(&folders);
    InstalledPaths paths;
    PlanInstalledPaths(folders, &paths);
    FloorRemoveTree(paths.menuFolder);
    ListFolder(paths.menuMaker, 0, 0);
    RemoveDirectoryA(paths.menuMaker);
    if (GetFileAttributesA(paths.shortcuts[2]) != INVALID_FILE_ATTRIBUTES)
        DeleteFileA(paths.shortcuts[2]);
    FindWindowA(0, TOOL_NAME);
    FloorRemoveTree(paths.installFolder);
}

// The folders that CreateFolderChain tests for an absolute chain: the
// drive, then each longer prefix.
void AddChainPrefixes(const char* folder, std::vector<std::string>* prefixes)
{
    std::string path = folder;
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
        prefixes->push_back(path.substr(0, at));
    prefixes->push_back(path);
}

// Times, for one round trip, the calls that the operations make beyond the
// floor: the lookups of a folder already resolved, the folder chains'
// attribute reads, the attribute reads and sets around the copies and the
// removals. Prints them with the floor's own shortcut saves.
void PrintRoundTripBreakdown(const MediaFolders& media, int runs)
{
    ShellFolders folders;
    ResolveShellFolders(&folders);
    InstalledPaths paths;
    PlanInstalledPaths(folders, &paths);
    // Install: CreateFolderChain below Program Files tests Quenlo and
    // Quenlo\RAID for each of the two copies; each shortcut's chain tests
    // every prefix of its folder.
    std::vector<std::string> attributeReads;
    for (int copy = 0; copy < 2; ++copy) {
        attributeReads.push_back(paths.makerFolder);
        attributeReads.push_back(paths.installFolder);
    }
    AddChainPrefixes(paths.menuFolder, &attributeReads);
    AddChainPrefixes(paths.menuFolder, &attributeReads);
    AddChainPrefixes(folders.startup, &attributeReads);
    // Each media file's attributes before its copy.
    for (int i = 0; i < 3; ++i) {
        char source[MAX_PATH];
        JoinBare(source, (i < 2 ? media.utility : media.library).c_str(), INSTALLED_FILES[i]);
        attributeReads.push_back(source);
    }
    // Uninstall: the tops of the two trees and the maker's menu folder, and
    // the Startup shortcut named after the display name.
    attributeReads.push_back(paths.menuFolder);
    attributeReads.push_back(paths.menuMaker);
    attributeReads.push_back(paths.shortcuts[2]);
    attributeReads.push_back(paths.installFolder);

    InstallBare(media);
    std::vector<double> lookups, reads, saves;
    for (int run = 0; run < runs; ++run) {
        // Install resolves Program Files five times and the Programs folder
        // twice, uninstall the Programs and the Startup folder twice each:
        // seven lookups more than the floor's six.
        double start = Now();
        char folder[MAX_PATH];
        for (int i = 0; i < 4; ++i)
            SHGetSpecialFolderPathA(0, folder, CSIDL_PROGRAM_FILES, FALSE);
        for (int i = 0; i < 2; ++i)
            SHGetSpecialFolderPathA(0, folder, CSIDL_COMMON_PROGRAMS, FALSE);
        SHGetSpecialFolderPathA(0, folder, CSIDL_COMMON_STARTUP, FALSE);
        lookups.push_back(Now() - start);
        start = Now();
        for (size_t i = 0; i < attributeReads.size(); ++i)
            GetFileAttributesA(attributeReads[i].c_str());
        for (int i = 0; i < 3; ++i)
            SetFileAttributesA(paths.files[i], FILE_ATTRIBUTE_NORMAL);
        reads.push_back(Now() - start);
        start = Now();
        SaveShortcutBare(paths.shortcuts[0], paths.files[1], paths.installFolder, TOOL_NAME);
        SaveShortcutBare(paths.shortcuts[1], paths.files[0], paths.installFolder,
                         "Quenlo Arraymon Help");
        SaveShortcutBare(paths.shortcuts[2], paths.files[1], paths.installFolder, TOOL_NAME);
        saves.push_back(Now() - start);
    }
    UninstallBare();
    printf("  where the time goes, per round trip:\n");
    PrintPart("%u special-folder lookups beyond the floor's 6", 7, Median(lookups));
    PrintPart("%u GetFileAttributesA and 3 SetFileAttributesA beyond it",
              static_cast<unsigned>(attributeReads.size()), Median(reads));
    PrintPart("of the floor itself, the %u shortcut saves", 3, Median(saves));
}

void RoundTripFigure(int runs)
{
    char self[MAX_PATH];
    GetModuleFileNameA(0, self, MAX_PATH);
    std::string binFolder = self;
    binFolder = binFolder.substr(0, binFolder.rfind('\\'));
    std::string media = std::string(ROOT) + "\\media";
    std::string dll = media + "\\ArraymonSetup.dll";
    if (!MakeMedia(media) ||
        CopyFileA((binFolder + "\\ArraymonSetup.dll").c_str(), dll.c_str(), FALSE) == FALSE) {
        printf("3. cannot lay out the media\n");
        return;
    }
    HMODULE module = LoadLibraryA(dll.c_str());
    ArraymonOperation install =
        reinterpret_cast<ArraymonOperation>(GetProcAddress(module, "InstallArraymon"));
    ArraymonOperation uninstall =
        reinterpret_cast<ArraymonOperation>(GetProcAddress(module, "UninstallArraymon"));
    if (install == 0 || uninstall == 0) {
        printf("3. cannot load %s\n", dll.c_str());
        return;
    }
    MediaFolders mediaFolders;
    mediaFolders.utility = media + "\\utility";
    mediaFolders.library = media + "\\utility\\win2000-xp";
    ShellFolders folders;
    ResolveShellFolders(&folders);
    InstalledPaths paths;
    PlanInstalledPaths(folders, &paths);

    const int TRIPS = 20;
    LONG selector = 0;
    std::vector<double> ours, floorTimes;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        // Every other run the floor goes first.
        for (int half = 0; half < 2; ++half) {
            bool bare = (half + run) % 2 == 1;
            double start = Now();
            for (int i = 0; i < TRIPS; ++i) {
                if (bare) {
                    InstallBare(mediaFolders);
                    UninstallBare();
                } else {
                    ok = ok && install(0, &selector, TOOL_NAME) == 0;
                    ok = ok && uninstall(0, &selector, TOOL_NAME) == 0;
                }
            }
            (bare ? floorTimes : ours).push_back((Now() - start) / TRIPS);
            ok = ok && CountInstalledItems(paths) == 0;
        }
    }
    // Both leave the whole installed state in place between the halves.
    ok = ok && install(0, &selector, TOOL_NAME) == 0 && CountInstalledItems(paths) == 6;
    ok = ok && uninstall(0, &selector, TOOL_NAME) == 0 && CountInstalledItems(paths) == 0;
    InstallBare(mediaFolders);
    ok = ok && CountInstalledItems(paths) == 6;
    UninstallBare();
    ok = ok && CountInstalledItems(paths) == 0;
    FreeLibrary(module);

    printf("3. install and uninstall round trips (median of runs of %d)%s\n", TRIPS,
           ok ? "" : "  WARNING: a call failed or left the installed state wrong");
    printf("  %-38s %9.1f ms   (%.1f per second)\n", "InstallArraymon+UninstallArraymon",
           Median(ours), 1000.0 / Median(ours));
    PrintYardstick("floor: the same system calls bare", floorTimes, ours, 1.15);
    PrintRoundTripBreakdown(mediaFolders, runs);
    printf("\n");
    DeleteFileA(dll.c_str());
}

// The tool's window for figure 4, on a thread of its own.
const char BENCH_TITLE[] = "arraymon bench tool";
volatile long g_commands;
long g_closeAt;
HANDLE g_windowReady;
HWND g_window;

DWORD WINAPI ToolThread(void*)
{
    g_window = CreateCountingToolWindow(BENCH_TITLE, &g_commands, g_closeAt);
    SetEvent(g_windowReady);
    MSG message;
    while (GetMessageA(&message, 0, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}

HANDLE StartToolWindow(long closeAt)
{
    g_commands = 0;
    g_closeAt = closeAt;
    g_window = 0;
    ResetEvent(g_windowReady);
    HANDLE thread = CreateThread(0, 0, ToolThread, 0, 0, 0);
    WaitForSingleObject(g_windowReady, 10000);
    return thread;
}

// Floor of CloseRunningTool: the first search, then one search after every
// bare send, until the window is gone (at most 1001 sends, as the routine).
void CloseBare(bool timeoutSend)
{
    HWND window = FindWindowA(0, BENCH_TITLE);
    for (int sent = 0; window != 0 && sent <= 1000; ++sent) {
        if (timeoutSend) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(window, WM_COMMAND, TOOL_EXIT_COMMAND, 0, SMTO_ABORTIFHUNG, 10000,
                                &answer);
        } else {
            SendMessageA(window, WM_COMMAND, TOOL_EXIT_COMMAND, 0);
        }
        window = FindWindowA(0, BENCH_TITLE);
    }
}

void CloseFigure(int runs)
{
    g_windowReady = CreateEventA(0, TRUE, FALSE, 0);
    // Ours, the floor, the floor with the routine's send; every other run
    // in the opposite order.
    std::vector<double> samples[3];
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        for (int step = 0; step < 3; ++step) {
            int kind = run % 2 == 0 ? step : 2 - step;
            HANDLE thread = StartToolWindow(1000);
            double start = Now();
            if (kind == 0)
                ok = ok && CloseRunningTool(BENCH_TITLE) == 0;
            else
                CloseBare(kind == 2);
            samples[kind].push_back(Now() - start);
            ok = ok && g_commands == 1000;
            WaitForSingleObject(thread, 10000);
            CloseHandle(thread);
        }
    }
    PrintHeading("4. closing a tool that goes on the 1000th command (median of runs)",
                 "CloseRunningTool", samples[0]);
    PrintYardstick("floor: SendMessageA, then FindWindowA", samples[1], samples[0], 1.10);
    PrintYardstick("floor, sending with SendMessageTimeoutA", samples[2], samples[0], 0);
    // Where the time goes: the search after each command, and the send
    // that gives up on a hung tool against the plain one.
    HANDLE thread = StartToolWindow(0);
    double start = Now();
    for (int i = 0; i < 1000; ++i)
        FindWindowA(0, BENCH_TITLE);
    double finds = Now() - start;
    start = Now();
    for (int i = 0; i < 1000; ++i)
        SendMessageA(g_window, WM_COMMAND, 0, 0);
    double sends = Now() - start;
    start = Now();
    DWORD_PTR answer;
    for (int i = 0; i < 1000; ++i)
        SendMessageTimeoutA(g_window, WM_COMMAND, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer);
    double timeouts = Now() - start;
    PostMessageA(g_window, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    printf("  (1000 FindWindowA take %.1f ms, 1000 SendMessageA %.1f ms, 1000 "
           "SendMessageTimeoutA %.1f ms)%s\n\n",
           finds, sends, timeouts, ok ? "" : "  WARNING: a count was wrong");
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1)
        runs = 1;
    printf("ArraymonSetup benchmarks, %d runs each, medians\n\n", runs);
    TreeFigures(runs);
    RoundTripFigure(runs);
    CloseFigure(runs);
    return 0;
}
