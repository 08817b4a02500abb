// Figure 3: install and uninstall round trips through the DLL, against the
// same system calls made bare: the window searches, the folder lookups, the
// folders, three copies, three shortcut saves through the shell-link object
// and the removals; then the calls the DLL makes beyond that floor, counted
// through its import table and timed bare. The round trip with the log on
// is set against the one without.
#include "bench/BenchShared.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <stdio.h>
#include <string.h>

#include <map>

#include "entry/ArraymonSetup.h"
#include "entry/SetupLock.h"
#include "entry/ToolFolders.h"
#include "testkit/MediaFiles.h"

namespace {

bool MakeMedia(const std::string& folder)
{
    CreateDirectoryA(ROOT, 0);
    CreateDirectoryA(folder.c_str(), 0);
    bool ok = true;
    for (size_t i = 0; i < MEDIA_FILE_COUNT; ++i) {
        std::string file = MEDIA_FILES[i].path;
        // Each folder above the file, outer first.
        for (size_t at = file.find('\\'); at != std::string::npos; at = file.find('\\', at + 1))
            CreateDirectoryA((folder + "\\" + file.substr(0, at)).c_str(), 0);
        ok = ok && WriteSmallFile(folder + "\\" + file, "media " + file);
    }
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

// Each ANSI answer with its wide twin, which tells whether the ANSI answer
// names the folder itself, as the DLL must ask on the 2000/XP family.
void ResolveShellFolders(ShellFolders* folders)
{
    WCHAR wide[MAX_PATH];
    SHGetSpecialFolderPathA(0, folders->programFiles, CSIDL_PROGRAM_FILES, FALSE);
    LookUpWideFolder(CSIDL_PROGRAM_FILES, wide);
    SHGetSpecialFolderPathA(0, folders->programs, CSIDL_COMMON_PROGRAMS, FALSE);
    LookUpWideFolder(CSIDL_COMMON_PROGRAMS, wide);
    SHGetSpecialFolderPathA(0, folders->startup, CSIDL_COMMON_STARTUP, FALSE);
    LookUpWideFolder(CSIDL_COMMON_STARTUP, wide);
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

// The setup lock that each call holds, taken by the module's own routine:
// its mutex made with its security (the rights granted, the owner read),
// taken with a wait that answers sent messages, given back and closed. That
// is work every call needs, so the floor does all of it too.
SetupLock TakeLockBare()
{
    SetupLock lock;
    TakeSetupLock(&lock);
    return lock;
}

void ReleaseLockBare(SetupLock lock)
{
    ReleaseSetupLock(&lock);
}

// Floor of InstallArraymon: the setup lock, the window search, the folder
// lookups, the folders, three copies, each in full beside its place and
// then renamed over the older copy (a copy cut short never replaces a
// working one), and three shortcut saves, each once.
void InstallBare(const MediaFolders& media)
{
    SetupLock lock = TakeLockBare();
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
        // The stand-in beside its place: the name's first letter replaced,
        // whatever stood there cleared first, the copy made anew.
        char partial[MAX_PATH];
        strcpy(partial, paths.files[i]);
        strrchr(partial, '\\')[1] = '~';
        GetFileAttributesA(partial);
        CopyFileA(source, partial, TRUE);
        MoveFileExA(partial, paths.files[i], MOVEFILE_REPLACE_EXISTING);
    }
    CreateDirectoryA(paths.menuMaker, 0);
    CreateDirectoryA(paths.menuFolder, 0);
    SaveShortcutBare(paths.shortcuts[0], paths.files[1], paths.installFolder, TOOL_NAME);
    SaveShortcutBare(paths.shortcuts[1], paths.files[0], paths.installFolder,
                     "Quenlo Arraymon Help");
    SaveShortcutBare(paths.shortcuts[2], paths.files[1], paths.installFolder, TOOL_NAME);
    ReleaseLockBare(lock);
}

// Floor of UninstallArraymon: the setup lock, the two window searches, the
// folder lookups, the menu folder removed as a tree, the maker's menu
// folder listed and removed, the Startup shortcut's attributes read and the
// shortcut deleted, the install folder removed as a tree.
void UninstallBare()
{
    SetupLock lock = TakeLockBare();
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
    ReleaseLockBare(lock);
}

struct Operations {
    ArraymonOperation install;
    ArraymonOperation uninstall;
};

void TripOurs(void* context)
{
    const Operations* operations = static_cast<const Operations*>(context);
    LONG selector = 0;
    operations->install(0, &selector, TOOL_NAME);
    operations->uninstall(0, &selector, TOOL_NAME);
}

void TripBare(void* context)
{
    const MediaFolders* media = static_cast<const MediaFolders*>(context);
    InstallBare(*media);
    UninstallBare();
}

// Where one round trip's time goes beyond the floor: every kind of system
// call that the DLL made through its imports and its run-time lookups more
// often than the floor did, made again bare with the installed state in
// place, against the measured difference; with them the floor's own
// shortcut saves.
void PrintRoundTripBreakdown(HMODULE module, const Operations& operations,
                             const MediaFolders& media, double difference, int runs)
{
    Operations* oursContext = const_cast<Operations*>(&operations);
    MediaFolders* floorContext = const_cast<MediaFolders*>(&media);
    std::map<std::string, long> oursCalls = CountSystemCalls(module, TripOurs, oursContext);
    std::map<std::string, long> floorCalls = CountSystemCalls(0, TripBare, floorContext);
    CallRecord counted = RecordCalls(module, TripOurs, oursContext);
    CallRecord bare = RecordCalls(0, TripBare, floorContext);

    ShellFolders folders;
    ResolveShellFolders(&folders);
    InstalledPaths paths;
    PlanInstalledPaths(folders, &paths);
    const unsigned SHORTCUTS = sizeof paths.shortcuts / sizeof paths.shortcuts[0];
    InstallBare(media);
    std::vector<double> saves;
    for (int run = 0; run < runs; ++run) {
        double start = Now();
        SaveShortcutBare(paths.shortcuts[0], paths.files[1], paths.installFolder, TOOL_NAME);
        SaveShortcutBare(paths.shortcuts[1], paths.files[0], paths.installFolder,
                         "Quenlo Arraymon Help");
        SaveShortcutBare(paths.shortcuts[2], paths.files[1], paths.installFolder, TOOL_NAME);
        saves.push_back(Now() - start);
    }
    printf("  where the time goes, per round trip: the system calls beyond the floor's\n");
    double sum = PrintCallsBeyond(oursCalls, counted, floorCalls, bare, runs);
    UninstallBare();
    printf("    %-60s %7.2f ms\n", "the lines' sum", sum);
    printf("    %-60s %7.2f ms\n", "the measured difference (median of the runs')", difference);
    PrintPart("of the floor itself, the %u shortcut saves", SHORTCUTS, Median(saves));
}

} // namespace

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
    // The same round trips with the administrator's log on: every step
    // appended to a file, which starts empty in each run.
    const std::string log = std::string(ROOT) + "\\setup.log";
    std::vector<double> ours, logged, floorTimes;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        DeleteFileA(log.c_str());
        // The three take turns at going first.
        for (int third = 0; third < 3; ++third) {
            int kind = (third + run) % 3; // 0 ours, 1 ours with the log, 2 the floor
            if (kind == 1)
                SetEnvironmentVariableA("ARRAYMON_SETUP_LOG", log.c_str());
            double start = Now();
            for (int i = 0; i < TRIPS; ++i) {
                if (kind == 2) {
                    InstallBare(mediaFolders);
                    UninstallBare();
                } else {
                    ok = ok && install(0, &selector, TOOL_NAME) == 0;
                    ok = ok && uninstall(0, &selector, TOOL_NAME) == 0;
                }
            }
            double time = (Now() - start) / TRIPS;
            SetEnvironmentVariableA("ARRAYMON_SETUP_LOG", 0);
            (kind == 0 ? ours : kind == 1 ? logged : floorTimes).push_back(time);
            ok = ok && CountInstalledItems(paths) == 0;
        }
    }
    // The log holds every call of its run.
    ok = ok && GetFileAttributesA(log.c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileA(log.c_str());
    // Both leave the whole installed state in place between the halves.
    ok = ok && install(0, &selector, TOOL_NAME) == 0 && CountInstalledItems(paths) == 6;
    ok = ok && uninstall(0, &selector, TOOL_NAME) == 0 && CountInstalledItems(paths) == 0;
    InstallBare(mediaFolders);
    ok = ok && CountInstalledItems(paths) == 6;
    UninstallBare();
    ok = ok && CountInstalledItems(paths) == 0;

    printf("3. install and uninstall round trips (median of runs of %d)%s\n", TRIPS,
           ok ? "" : "  WARNING: a call failed or left the installed state wrong");
    printf("  %-38s %9.1f ms   (%.1f per second)\n", "InstallArraymon+UninstallArraymon",
           Median(ours), 1000.0 / Median(ours));
    PrintYardstick("floor: the same system calls bare", floorTimes, ours, 1.10);
    printf("  %-38s %9.1f ms\n", "the same with ARRAYMON_SETUP_LOG set", Median(logged));
    PrintYardstick("its yardstick: ours without the log", ours, logged, 1.10);
    Operations operations = {install, uninstall};
    PrintRoundTripBreakdown(module, operations, mediaFolders, MedianDifference(ours, floorTimes),
                            runs);
    FreeLibrary(module);
    printf("\n");
    DeleteFileA(dll.c_str());
}

