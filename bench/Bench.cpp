// arraymon_bench.exe [RUNS]: times, under the same conditions and in one
// run, each figure against its yardsticks and prints the medians and
// ratios:
//   1. CopyFileSet mode 6 over a tree of 5,000 files in 500 folders, against
//      xcopy /e /i /q and a bare CreateDirectoryA/CopyFileA loop;
//   2. RemoveFolderTree over that tree, against cmd /c rmdir /s /q and a
//      bare DeleteFileA/RemoveDirectoryA loop;
//   3. install and uninstall round trips per second through the DLL;
//   4. CloseRunningTool with a window that closes on the 1000th command,
//      against 1000 bare SendMessageA calls.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entry/ArraymonSetup.h"
#include "entry/EntryRoutines.h"
#include "fstool/FsTool.h"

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

// The bare loops over precomputed lists: the floor.
struct BareLists {
    std::vector<std::string> createFolders; // outer first, the root included
    std::vector<std::string> fileSources;
    std::vector<std::string> fileCopies;
    std::vector<std::string> removeFolders; // inner first
};

BareLists PlanBareLists(const Tree& tree)
{
    BareLists lists;
    lists.createFolders.push_back(COPY);
    for (size_t i = 0; i < tree.folders.size(); ++i)
        lists.createFolders.push_back(std::string(COPY) + "\\" + tree.folders[i]);
    for (size_t i = 0; i < tree.files.size(); ++i) {
        lists.fileSources.push_back(std::string(SOURCE) + "\\" + tree.files[i]);
        lists.fileCopies.push_back(std::string(COPY) + "\\" + tree.files[i]);
    }
    lists.removeFolders.assign(lists.createFolders.rbegin(), lists.createFolders.rend());
    return lists;
}

void BareCopy(const BareLists& lists)
{
    for (size_t i = 0; i < lists.createFolders.size(); ++i)
        CreateDirectoryA(lists.createFolders[i].c_str(), 0);
    for (size_t i = 0; i < lists.fileSources.size(); ++i)
        CopyFileA(lists.fileSources[i].c_str(), lists.fileCopies[i].c_str(), TRUE);
}

void BareRemove(const BareLists& lists)
{
    for (size_t i = 0; i < lists.fileCopies.size(); ++i)
        DeleteFileA(lists.fileCopies[i].c_str());
    for (size_t i = 0; i < lists.removeFolders.size(); ++i)
        RemoveDirectoryA(lists.removeFolders[i].c_str());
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
bool CopyIsComplete(const BareLists& lists)
{
    for (size_t i = 0; i < lists.fileCopies.size(); ++i) {
        if (GetFileAttributesA(lists.fileCopies[i].c_str()) == INVALID_FILE_ATTRIBUTES)
            return false;
    }
    return true;
}

bool CopyIsGone()
{
    return GetFileAttributesA(COPY) == INVALID_FILE_ATTRIBUTES;
}

void PrintFigure(const char* title, const char* oursName, double ours, const char* toolName,
                 double tool, const char* bareName, double bare, double target)
{
    printf("%s\n", title);
    printf("  %-34s %9.1f ms\n", oursName, ours);
    if (tool > 0)
        printf("  %-34s %9.1f ms   ratio %.2fx (target <= 1.00x)\n", toolName, tool, ours / tool);
    printf("  %-34s %9.1f ms   ratio %.2fx (target <= %.2fx)\n", bareName, bare, ours / bare,
           target);
}

void TreeFigures(int runs)
{
    Tree tree = PlanTree();
    BareLists lists = PlanBareLists(tree);
    RemoveFolderTree(COPY);
    RemoveFolderTree(SOURCE);
    if (!MakeSourceTree(tree)) {
        printf("cannot lay out the source tree\n");
        return;
    }
    printf("tree: %u files in %u folders below %s\n\n", static_cast<unsigned>(tree.files.size()),
           static_cast<unsigned>(tree.folders.size()), SOURCE);

    std::vector<double> copyOurs, copyTool, copyBare, removeOurs, removeTool, removeBare;
    std::string xcopy = std::string("xcopy /e /i /q ") + SOURCE + " " + COPY;
    std::string rmdir = std::string("cmd /c rmdir /s /q ") + COPY;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        double start = Now();
        CopyFileSet(0, COPY, SOURCE, 0, COPY_FOLDER_TREE);
        copyOurs.push_back(Now() - start);
        ok = ok && CopyIsComplete(lists);
        start = Now();
        RemoveFolderTree(COPY);
        removeOurs.push_back(Now() - start);
        ok = ok && CopyIsGone();

        start = Now();
        RunCommand(xcopy);
        copyTool.push_back(Now() - start);
        ok = ok && CopyIsComplete(lists);
        start = Now();
        RunCommand(rmdir);
        removeTool.push_back(Now() - start);
        ok = ok && CopyIsGone();

        start = Now();
        BareCopy(lists);
        copyBare.push_back(Now() - start);
        ok = ok && CopyIsComplete(lists);
        start = Now();
        BareRemove(lists);
        removeBare.push_back(Now() - start);
        ok = ok && CopyIsGone();
    }
    if (!ok)
        printf("WARNING: a copy was incomplete or a removal left files\n");
    PrintFigure("1. tree copy (median of runs)", "CopyFileSet mode 6", Median(copyOurs),
                "xcopy /e /i /q", Median(copyTool), "bare CreateDirectoryA/CopyFileA",
                Median(copyBare), 1.15);
    PrintFigure("2. tree removal (median of runs)", "RemoveFolderTree", Median(removeOurs),
                "cmd /c rmdir /s /q", Median(removeTool), "bare DeleteFileA/RemoveDirectoryA",
                Median(removeBare), 1.15);

    // Where the routines' time goes beyond the bare loops: the folder
    // chain that mode 6 tests twice per folder (once for the tree level, once
    // for its files), the two listings of each folder, and the attributes
    // read again for every entry on removal.
    std::vector<std::string> prefixes;
    std::vector<std::string> searches;
    for (size_t i = 0; i < lists.createFolders.size(); ++i) {
        const std::string& folder = lists.createFolders[i];
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t at = folder.find('\\'); at != std::string::npos;
                 at = folder.find('\\', at + 1))
                prefixes.push_back(folder.substr(0, at));
            prefixes.push_back(folder);
        }
        searches.push_back(std::string(SOURCE) + folder.substr(strlen(COPY)) + "\\*.*");
    }
    BareCopy(lists);
    std::vector<double> chains, listings, attributes;
    for (int run = 0; run < runs; ++run) {
        double start = Now();
        for (size_t i = 0; i < prefixes.size(); ++i)
            GetFileAttributesA(prefixes[i].c_str());
        chains.push_back(Now() - start);
        start = Now();
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < searches.size(); ++i) {
                WIN32_FIND_DATAA found;
                HANDLE search = FindFirstFileA(searches[i].c_str(), &found);
                while (search != INVALID_HANDLE_VALUE && FindNextFileA(search, &found) != FALSE) {
                }
                FindClose(search);
            }
        }
        listings.push_back(Now() - start);
        start = Now();
        for (size_t i = 0; i < lists.fileCopies.size(); ++i)
            GetFileAttributesA(lists.fileCopies[i].c_str());
        for (size_t i = 0; i < lists.createFolders.size(); ++i)
            GetFileAttributesA(lists.createFolders[i].c_str());
        attributes.push_back(Now() - start);
    }
    BareRemove(lists);
    printf("  where the time goes beyond the bare loops (figures 1 and 2):\n");
    printf("    copy: %u GetFileAttributesA of the folder chains      %9.1f ms\n",
           static_cast<unsigned>(prefixes.size()), Median(chains));
    printf("    copy: two listings of each of %u folders (removal: one) %6.1f ms\n",
           static_cast<unsigned>(searches.size()), Median(listings));
    printf("    removal: GetFileAttributesA of each of %u entries  %9.1f ms\n",
           static_cast<unsigned>(lists.fileCopies.size() + lists.createFolders.size()),
           Median(attributes));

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
    const int TRIPS = 20;
    LONG selector = 0;
    std::vector<double> perSecond;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        double start = Now();
        for (int i = 0; i < TRIPS; ++i) {
            ok = ok && install(0, &selector, "QUENLO ARRAYMON") == 0;
            ok = ok && uninstall(0, &selector, "QUENLO ARRAYMON") == 0;
        }
        perSecond.push_back(TRIPS * 1000.0 / (Now() - start));
    }
    FreeLibrary(module);
    printf("3. install and uninstall round trips (median of runs of %d)\n", TRIPS);
    printf("  %-34s %9.1f per second (%.1f ms each)%s\n\n", "InstallArraymon+UninstallArraymon",
           Median(perSecond), 1000.0 / Median(perSecond), ok ? "" : "  WARNING: a call failed");
    DeleteFileA(dll.c_str());
}

// The tool's window for figure 4, on a thread of its own.
const char BENCH_TITLE[] = "arraymon bench tool";
const UINT TOOL_EXIT_COMMAND = 0xE141;
long g_commands;
long g_closeAt;
HANDLE g_windowReady;
HWND g_window;

LRESULT CALLBACK ToolProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == TOOL_EXIT_COMMAND) {
        if (++g_commands == g_closeAt)
            DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI ToolThread(void*)
{
    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = ToolProcedure;
    windowClass.hInstance = GetModuleHandleA(0);
    windowClass.lpszClassName = "ArraymonBenchTool";
    RegisterClassA(&windowClass);
    g_window = CreateWindowExA(0, windowClass.lpszClassName, BENCH_TITLE, WS_OVERLAPPEDWINDOW, 0,
                               0, 100, 100, 0, 0, windowClass.hInstance, 0);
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

void CloseFigure(int runs)
{
    g_windowReady = CreateEventA(0, TRUE, FALSE, 0);
    std::vector<double> ours, bare;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        HANDLE thread = StartToolWindow(1000);
        double start = Now();
        int result = CloseRunningTool(BENCH_TITLE);
        ours.push_back(Now() - start);
        ok = ok && result == 0 && g_commands == 1000;
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);

        thread = StartToolWindow(1000);
        HWND window = g_window;
        start = Now();
        for (int i = 0; i < 1000; ++i)
            SendMessageA(window, WM_COMMAND, TOOL_EXIT_COMMAND, 0);
        bare.push_back(Now() - start);
        ok = ok && g_commands == 1000;
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
    }
    PrintFigure("4. closing a tool that goes on the 1000th command (median of runs)",
                "CloseRunningTool", Median(ours), "", 0, "1000 bare SendMessageA", Median(bare),
                1.15);
    // Where the time goes: the search after each command.
    HANDLE thread = StartToolWindow(0);
    double start = Now();
    for (int i = 0; i < 1000; ++i)
        FindWindowA(0, BENCH_TITLE);
    double finds = Now() - start;
    start = Now();
    DWORD_PTR answer;
    for (int i = 0; i < 1000; ++i)
        SendMessageTimeoutA(g_window, WM_COMMAND, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer);
    double timeouts = Now() - start;
    PostMessageA(g_window, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    printf("  (1000 FindWindowA take %.1f ms, 1000 SendMessageTimeoutA %.1f ms)%s\n\n", finds,
           timeouts, ok ? "" : "  WARNING: a count was wrong");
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
