// arraysetup: a small setup program to try ArraymonSetup.dll with.
//
//   arraysetup install|uninstall|status [--family 2000xp|98me|N]
//              [--name "DISPLAY NAME"] [--media FOLDER] [--log FILE]
//
// install and uninstall load ArraymonSetup.dll from the media folder, as a
// setup program does (so the module records that folder as its source),
// call the export by name and print what it returned. status shows the
// installed state of a family: compared with the media byte for byte when
// there is media, and as it is found when there is none; given the DLL's
// log, it also shows the last call written there.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "entry/ArraymonSetup.h"
#include "fstool/FsTool.h"
#include "fstool/ResultCodes.h"
#include "testkit/Shortcuts.h"

namespace {

// An export result other than 0 ends as EXIT_FAILED, while status ends as EXIT_DONE even when
// files are missing, so a script has to read the State line to learn what was found.
const int EXIT_DONE = 0;
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

const char DEFAULT_NAME[] = "QUENLO ARRAYMON";
const char MODULE_FILE[] = "ArraymonSetup.dll";
// The leading backslash lets this be appended directly to a folder name. Both the install folder
// and the program-menu folder use it: "C:\Program Files" gives "C:\Program Files\Quenlo\RAID".
const char INSTALL_SUFFIX[] = "\\Quenlo\\RAID";
const char TOOL_FILE[] = "arraymon.exe";
const char HELP_FILE[] = "arraymon.chm";
const char LIBRARY_FILE[] = "ctlBridge.dll";
// Serves both as the shortcut's file name, before ".lnk", and as the description expected inside
// it. Unlike the tool's shortcuts, it does not follow --name.
const char HELP_SHORTCUT[] = "Quenlo Arraymon Help";

const char USAGE[] =
    "usage: arraysetup install|uninstall|status [--family 2000xp|98me|N]\n"
    "                  [--name \"DISPLAY NAME\"] [--media FOLDER] [--log FILE]\n"
    "  install    load ArraymonSetup.dll from the media folder, call InstallArraymon\n"
    "  uninstall  load ArraymonSetup.dll from the media folder, call UninstallArraymon\n"
    "  status     show the family's installed state: the files with their sizes,\n"
    "             the shortcuts with their targets, the tool's window; the files\n"
    "             are compared with the media when there is media\n"
    "  --family   2000xp (selector 0), 98me (selector 1), or any number N, passed\n"
    "             as it is to try the module's refusals (default: the family of\n"
    "             the running Windows)\n"
    "  --name     the tool's window title and shortcut name (default \"QUENLO ARRAYMON\")\n"
    "  --media    the setup media folder, which holds ArraymonSetup.dll and\n"
    "             utility\\ (default: a folder \"media\" beside this program or\n"
    "             beside its folder, when there is one; status needs none)\n"
    "  --log      status: the file ARRAYMON_SETUP_LOG named for a setup; its last\n"
    "             call is shown after the state\n"
    "Exit status: 0 when the export returned 0 (status: when it could look,\n"
    "whatever the state), 1 otherwise, 2 for a usage error.\n";

// One row ties together what a selector implies: its word on the command line, its folder below
// the media's utility folder, and the shell folders where its shortcuts are looked for.
struct Family {
    const char* option;
    LONG selector;
    const char* mediaFolder;
    // CSIDL numbers for ShellFolder. The 2000xp row uses the folders common to all users, the 98me
    // row those of the current user.
    int programsId;
    int startupId;
};

// Lookups compare the fields and do not index by selector, so the order of rows is free. A new row
// is picked up by FindFamily, ParseSelector and the search in CompareLibrary, but the usage text
// has to be extended by hand.
const Family FAMILIES[] = {
    {"2000xp", ARRAYMON_FAMILY_2000XP, "win2000-xp", CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP},
    {"98me", ARRAYMON_FAMILY_98ME, "win98-me", CSIDL_PROGRAMS, CSIDL_STARTUP},
};

// Returns a pointer into FAMILIES, or null for a number without a row. Null is an ordinary answer
// here: --family accepts any number, and callers must test for it before using the fields.
const Family* FindFamily(LONG selector)
{
    for (size_t i = 0; i < sizeof FAMILIES / sizeof FAMILIES[0]; ++i)
        if (FAMILIES[i].selector == selector)
            return &FAMILIES[i];
    return 0;
}

// The running Windows' family, told as the DLL tells it: 98/Me where the
// system says so, or where it has no wide file calls (it answers them
// ERROR_CALL_NOT_IMPLEMENTED).
LONG FamilyOfThisWindows()
{
    if (!HasWideFileNames())
        return ARRAYMON_FAMILY_98ME;
    WCHAR path[MAX_PATH];
    SetLastError(ERROR_SUCCESS);
    if (GetModuleFileNameW(0, path, MAX_PATH) == 0 &&
        GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
        return ARRAYMON_FAMILY_98ME;
    return ARRAYMON_FAMILY_2000XP;
}

struct Request {
    std::string command;
    LONG selector;
    bool familyGiven;
    std::string name;
    std::string media;
    std::string log;
    Request() : selector(FamilyOfThisWindows()), familyGiven(false), name(DEFAULT_NAME) {}
};

// The system's own text for an error code, with the code.
std::string SystemReason(DWORD error)
{
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0,
                                  error, 0, text, sizeof text, 0);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        --length;
    char code[32];
    _snprintf(code, sizeof code, "error %lu", static_cast<unsigned long>(error));
    code[sizeof code - 1] = '\0';
    if (length == 0)
        return code;
    return std::string(text, length) + " (" + code + ")";
}

// ---------------------------------------------------------------------------
// Result codes, as the exports return them.

struct CodeEntry {
    ResultCode code;
    const char* name;
    const char* meaning;
};

// Every code of the DLL, with its meaning, from the one list.
const CodeEntry CODES[] = {
#define ARRAYMON_RESULT_CODE(name, value, reach, meaning) {name, #name, meaning},
#include "fstool/ResultCodeList.h"
#undef ARRAYMON_RESULT_CODE
};

// Tries the most specific reading first: the refusal -1, then an exact entry of CODES, then a
// delete refusal with an error number in its low half. Whatever is left is reported as unknown.
void PrintResult(const char* exportName, LONG result)
{
    ResultCode code = static_cast<ResultCode>(result);
    // The refusal has no single cause, so the text lists the possible ones. They depend on the
    // export: only the install text names the selector and the media.
    if (result == -1) {
        const char* meaning = strcmp(exportName, "InstallArraymon") == 0
                                  ? "the tool would not close, the selector is neither 0 nor 1, "
                                    "an argument or the media is unusable, or another setup "
                                    "held the setup lock for 120 seconds"
                                  : "the tool would not close, an argument is unusable, or "
                                    "another setup held the setup lock for 120 seconds";
        printf("  returned 0xFFFFFFFF (-1), refused: %s\n", meaning);
        return;
    }
    for (size_t i = 0; i < sizeof CODES / sizeof CODES[0]; ++i) {
        if (CODES[i].code == code) {
            printf("  returned 0x%08X %s: %s\n", code, CODES[i].name, CODES[i].meaning);
            return;
        }
    }
    // The low 16 bits carry the system's error number, so they are masked off before comparing.
    // RC_DELETE_REFUSED | 5, for example, matches here and prints 0x0005 and error 5.
    if ((code & 0xFFFF0000u) == RC_DELETE_REFUSED) {
        printf("  returned 0x%08X RC_DELETE_REFUSED | 0x%04X: the system refused a delete "
               "(error %u)\n",
               code, code & 0xFFFFu, code & 0xFFFFu);
        return;
    }
    printf("  returned 0x%08X: no result code of this module\n", code);
}

// ---------------------------------------------------------------------------
// Files and folders.

bool IsFolder(const std::string& path)
{
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
    // test a path that does not exist would pass as a folder.
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// True for anything that exists and is not a folder. A missing path makes both this and IsFolder
// false, so neither is the negation of the other.
bool IsFile(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The whole file; false with the system's error when it cannot be read.
// Shared for writing too, so that a file a setup is writing (a log) reads.
bool ReadWholeFile(const std::string& path, std::string* content, DWORD* error)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    content->clear();
    char block[4096];
    DWORD count = 0;
    BOOL read;
    while ((read = ReadFile(file, block, sizeof block, &count, 0)) != FALSE && count > 0)
        content->append(block, count);
    *error = read == FALSE ? GetLastError() : ERROR_SUCCESS;
    CloseHandle(file);
    return read != FALSE;
}

bool ReadWholeFile(const std::string& path, std::string* content)
{
    DWORD error;
    return ReadWholeFile(path, content, &error);
}

// Makes a path absolute against the current directory and folds "..", without checking that it
// exists. If that fails, the path comes back as given.
std::string FullPath(const std::string& path)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, 0);
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed. A value of sizeof full or more therefore means that full holds no usable path.
    if (length == 0 || length >= sizeof full)
        return path;
    return full;
}

// Cuts the program's own path at its last backslash: "C:\kit\bin\arraysetup.exe" gives
// "C:\kit\bin". The fallback "." makes the media search start from the current directory.
std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(0, path, sizeof path);
    // A path that does not fit is cut to the buffer and the buffer's size is returned, so equality
    // already counts as a failure.
    if (length == 0 || length >= sizeof path)
        return ".";
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\'));
}

// "media" beside the program, else beside the program's folder (a build
// puts arraysetup.exe in bin\ and its media tree beside bin\); empty when
// neither holds the DLL, as where support staff run the tool.
std::string DefaultMediaFolder()
{
    std::string beside = ProgramFolder() + "\\media";
    if (IsFile(beside + "\\" + MODULE_FILE))
        return FullPath(beside);
    // FullPath folds the "..", so "C:\kit\bin\..\media" is shown and loaded as "C:\kit\media".
    std::string above = FullPath(ProgramFolder() + "\\..\\media");
    if (IsFile(above + "\\" + MODULE_FILE))
        return above;
    return "";
}

// Gives an empty string when the folder does not resolve. The FALSE asks the shell not to create a
// missing folder, so looking at the state does not change it.
std::string ShellFolder(int id)
{
    char path[MAX_PATH];
    if (SHGetSpecialFolderPathA(0, path, id, FALSE) == FALSE)
        return "";
    return path;
}

// Program Files as the module finds it: the shell's answer, else the
// folder at the root of the Windows folder's drive.
std::string InstallFolder()
{
    std::string programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    if (programFiles.empty()) {
        char windows[MAX_PATH];
        UINT length = GetWindowsDirectoryA(windows, sizeof windows);
        // The first two characters are taken as the drive: "C:\WINDOWS" gives "C:\Program Files".
        // The length test makes sure that they exist and that the buffer was filled.
        if (length >= 2 && length < sizeof windows)
            programFiles = std::string(windows, 2) + "\\Program Files";
    }
    return programFiles + INSTALL_SUFFIX;
}

// ---------------------------------------------------------------------------
// install and uninstall.

std::string DescribeSelector(LONG selector)
{
    char text[64];
    const Family* family = FindFamily(selector);
    if (family != 0)
        _snprintf(text, sizeof text, "%ld, family %s", selector, family->option);
    else
        _snprintf(text, sizeof text, "%ld, no family", selector);
    // _snprintf leaves the text unterminated when it fills the buffer, so the last byte is set by
    // hand. Selector 1 reads "1, family 98me" and selector 7 reads "7, no family".
    text[sizeof text - 1] = '\0';
    return text;
}

// Checks the folder, the DLL, the load and the export in turn, so that each failure gets its own
// message before anything is called. Any result other than 0 becomes EXIT_FAILED, after
// PrintResult has explained it.
int RunOperation(const Request& request, bool install)
{
    const char* exportName = install ? "InstallArraymon" : "UninstallArraymon";
    if (request.media.empty()) {
        fprintf(stderr, "arraysetup: no media folder: give --media FOLDER, the folder that "
                        "holds %s and utility\\\n",
                MODULE_FILE);
        return EXIT_FAILED;
    }
    std::string modulePath = request.media + "\\" + MODULE_FILE;
    if (!IsFolder(request.media)) {
        fprintf(stderr, "arraysetup: the media folder %s does not exist\n", request.media.c_str());
        return EXIT_FAILED;
    }
    if (!IsFile(modulePath)) {
        fprintf(stderr, "arraysetup: the media folder %s holds no %s\n", request.media.c_str(),
                MODULE_FILE);
        return EXIT_FAILED;
    }
    HMODULE module = LoadLibraryA(modulePath.c_str());
    if (module == 0) {
        fprintf(stderr, "arraysetup: %s cannot be loaded (error %lu)\n", modulePath.c_str(),
                GetLastError());
        return EXIT_FAILED;
    }
    // void (*)(void) is the function type that converts to any other
    // without a warning.
    ArraymonOperation operation = reinterpret_cast<ArraymonOperation>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(module, exportName)));
    if (operation == 0) {
        fprintf(stderr, "arraysetup: %s has no export %s\n", modulePath.c_str(), exportName);
        // From the successful load on, this function owns the module handle, so every return after
        // that point has to free it.
        FreeLibrary(module);
        return EXIT_FAILED;
    }

    // The export takes the selector by address. The number is not checked against FAMILIES here,
    // so that the module itself gets to refuse a value such as 7.
    LONG selector = request.selector;
    printf("%s(0, &selector [%s], \"%s\")\n", exportName, DescribeSelector(selector).c_str(),
           request.name.c_str());
    printf("  from %s\n", modulePath.c_str());
    // Output to a pipe or file is buffered. Flushing first makes the call visible while the export
    // runs, which can include a long wait for the setup lock, and keeps the line if the process
    // dies inside it.
    fflush(stdout);
    LONG result = operation(0, &selector, request.name.c_str());
    PrintResult(exportName, result);
    // The function pointer is invalid after this, so the module is released only once the call is
    // over and its result is printed.
    FreeLibrary(module);
    return result == 0 ? EXIT_DONE : EXIT_FAILED;
}

// ---------------------------------------------------------------------------
// status.

// unreadable: present, but its content cannot be read; refused: a
// shortcut that the display name cannot be the file name of.
struct Tally {
    int expected;
    int inPlace;
    int different;
    int broken;
    int unreadable;
    int refused;
    Tally() : expected(0), inPlace(0), different(0), broken(0), unreadable(0), refused(0) {}
};

// The media to compare with; empty folder when there is none.
struct Media {
    // The media's utility folder, below which the media copies are looked up. Meaningful only when
    // present is true.
    std::string utility;
    bool present;
};

// How the installed file compares with its media copy: "ok" with the
// detail, or "DIFFERS". Without media the file is shown as found.
const char* CompareWithMedia(const std::string& installed, const Media& media,
                             const std::string& mediaFile, std::string* detail)
{
    // Must come first, because without media the utility path leads nowhere and each file would be
    // marked as different.
    if (!media.present) {
        *detail = "nothing to compare with";
        return "found";
    }
    std::string copy;
    // A media copy that is missing or unreadable leaves the installed file unconfirmed, and that
    // counts as a difference.
    if (!ReadWholeFile(media.utility + "\\" + mediaFile, &copy)) {
        *detail = "no media copy to compare";
        return "DIFFERS";
    }
    if (copy != installed) {
        *detail = "not the media's copy";
        return "DIFFERS";
    }
    *detail = "same as the media";
    return "ok";
}

// The installed library against the media's two: which family's it is
// shows by its bytes, whatever the library exports.
const char* CompareLibrary(const std::string& installed, const Media& media,
                           const Family& family, std::string* detail)
{
    // Each family has its own library under the same file name, so the family's folder is part of
    // the path, as in "win98-me\ctlBridge.dll".
    std::string file = std::string(family.mediaFolder) + "\\" + LIBRARY_FILE;
    const char* mark = CompareWithMedia(installed, media, file, detail);
    if (!media.present)
        return mark;
    if (strcmp(mark, "ok") == 0) {
        *detail = std::string("same as the media's ") + family.mediaFolder + " library";
        return mark;
    }
    // Reached only after a mismatch. The other families' libraries are tried so that the detail
    // can say that the wrong family's library is installed; the mark stays DIFFERS either way.
    for (size_t i = 0; i < sizeof FAMILIES / sizeof FAMILIES[0]; ++i) {
        const Family& other = FAMILIES[i];
        std::string copy;
        // The family's own row is skipped by address, which works because callers pass a row of
        // FAMILIES found by FindFamily. The file is read only for the other rows.
        if (&other != &family &&
            ReadWholeFile(media.utility + "\\" + other.mediaFolder + "\\" + LIBRARY_FILE, &copy) &&
            copy == installed) {
            *detail = std::string("the media's ") + other.mediaFolder + " library, not the " +
                      family.mediaFolder + " one";
            return "DIFFERS";
        }
    }
    return mark;
}

void CountMark(const char* mark, Tally* tally)
{
    // Marks are compared as text. Any mark other than these two counts as in place, so a new kind
    // of failure needs its own branch here. Missing items return before they reach this function.
    if (strcmp(mark, "DIFFERS") == 0)
        ++tally->different;
    else if (strcmp(mark, "BROKEN") == 0)
        ++tally->broken;
    else
        ++tally->inPlace;
}

// One file of the install folder; family names the library's when the
// file is ctlBridge.dll.
void ShowFile(const std::string& folder, const char* file, const Media& media,
              const Family* family, Tally* tally)
{
    std::string path = folder + "\\" + file;
    std::string installed;
    ++tally->expected;
    DWORD attributes = GetFileAttributesA(path.c_str());
    DWORD error = GetLastError();
    if (attributes == INVALID_FILE_ATTRIBUTES &&
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
        printf("  MISSING  %s\n", file);
        return;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        printf("  MISSING  %s (a folder of that name is in its place)\n", file);
        return;
    }
    // There, but held by another program or closed to this user: what the
    // next uninstall leaves, so never "missing".
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        printf("  UNREADABLE %s: cannot be looked at: %s\n", file, SystemReason(error).c_str());
        ++tally->unreadable;
        return;
    }
    if (!ReadWholeFile(path, &installed, &error)) {
        printf("  UNREADABLE %s: present, cannot be read: %s\n", file, SystemReason(error).c_str());
        ++tally->unreadable;
        return;
    }
    std::string detail;
    const char* mark = family != 0 ? CompareLibrary(installed, media, *family, &detail)
                                   : CompareWithMedia(installed, media, file, &detail);
    printf("  %-8s %-24s %7lu bytes, %s\n", mark, file, static_cast<unsigned long>(installed.size()),
           detail.c_str());
    CountMark(mark, tally);
}

// A field as read, with what was expected when it differs. Paths compare
// without regard to case, as the file system compares them.
std::string Field(const std::string& value, const std::string& expected, bool isPath, bool* same)
{
    // same is only ever cleared here, so one flag passed through several calls tells whether all
    // the fields matched. The caller has to set it to true first.
    bool equal = isPath ? lstrcmpiA(value.c_str(), expected.c_str()) == 0 : value == expected;
    if (equal)
        return value;
    *same = false;
    return value + " (DIFFERS: expected " + expected + ")";
}

// Why install writes no tool shortcut of this name, or 0 when it does: the
// DLL's own rule for a name that can stand as one file name, and the help
// shortcut's name, whose file the tool's shortcut would be.
const char* NameRefusal(const std::string& name)
{
    if (!IsPlainFileName(name.c_str()))
        return "cannot stand as a file name (., .., one of \\ / : < > \" | ? *, a control "
               "byte, a device name such as NUL)";
    if (lstrcmpiA(name.c_str(), HELP_SHORTCUT) == 0)
        return "is the help shortcut's name";
    return 0;
}

// A shortcut whose target or working folder does not exist is broken:
// starting it fails, whatever it names.
void ShowShortcut(const std::string& folder, const std::string& name,
                  const std::string& installFolder, const char* targetFile,
                  const std::string& description, Tally* tally)
{
    std::string file = name + ".lnk";
    ++tally->expected;
    if (!IsFile(folder + "\\" + file)) {
        printf("  MISSING  %s\n", file.c_str());
        return;
    }
    ShortcutFields fields;
    // There are no fields to judge, so the item is counted as different directly, without passing
    // through CountMark.
    if (!ReadShortcut(folder + "\\" + file, &fields)) {
        printf("  DIFFERS  %s cannot be read as a shortcut\n", file.c_str());
        ++tally->different;
        return;
    }
    bool same = true;
    std::string target = Field(fields.target, installFolder + "\\" + targetFile, true, &same);
    std::string working = Field(fields.workingFolder, installFolder, true, &same);
    // Both sides get the quotes, which leaves the comparison unchanged and makes an empty
    // description visible in the output.
    std::string text = Field("\"" + fields.description + "\"", "\"" + description + "\"", false,
                             &same);
    // These tests use the raw fields, because target and working may by now carry the "DIFFERS:
    // expected" text and no longer be paths.
    bool targetGone = !IsFile(fields.target);
    // A shortcut without a working folder is not broken by that; the empty field already shows as
    // a difference.
    bool workingGone = !fields.workingFolder.empty() && !IsFolder(fields.workingFolder);
    if (targetGone)
        target += " (missing)";
    if (workingGone)
        working += " (missing)";
    // BROKEN outranks the others: a shortcut that names exactly the expected target is still
    // broken when that file is gone. Only when both paths exist do differing fields decide between
    // ok and DIFFERS.
    const char* mark = targetGone || workingGone ? "BROKEN" : same ? "ok" : "DIFFERS";
    printf("  %-8s %s -> %s\n", mark, file.c_str(), target.c_str());
    printf("           working folder %s, description %s\n", working.c_str(), text.c_str());
    CountMark(mark, tally);
}

// A shortcut to the tool, named by the display name: one that install
// refuses to write is said to be refused, never looked for.
void ShowToolShortcut(const std::string& folder, const std::string& name,
                      const std::string& installFolder, Tally* tally)
{
    const char* refusal = NameRefusal(name);
    if (refusal == 0) {
        ShowShortcut(folder, name, installFolder, TOOL_FILE, name, tally);
        return;
    }
    ++tally->expected;
    ++tally->refused;
    printf("  REFUSED  %s.lnk: the display name %s; install writes no such shortcut "
           "(RC_SHORTCUT_BAD_NAME)\n",
           name.c_str(), refusal);
}

// For information only: a missing folder is not tallied, but the items looked for in it will be.
void ShowFolder(const char* label, const std::string& folder)
{
    printf("%s %s%s\n", label, folder.c_str(), IsFolder(folder) ? "" : " (missing)");
}

// ---------------------------------------------------------------------------
// The DLL's log: "YYYY-MM-DD hh:mm:ss.mmm [PID] TEXT" lines, those of two
// setups interleaved; a call runs from its "begin " line to its "end " line.

struct LogLine {
    std::string text; // the whole line, without its line end
    std::string pid;  // empty when the line is not in the log's form
    std::string what; // the TEXT after "[PID] "
};

// "2027-01-02 12:00:00.000 [" is 25 bytes.
const size_t LOG_PID_AT = 25;

bool IsLogStamp(const std::string& line)
{
    static const char FORM[] = "0000-00-00 00:00:00.000 [";
    if (line.size() < LOG_PID_AT)
        return false;
    for (size_t i = 0; i < LOG_PID_AT; ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (FORM[i] == '0' ? !digit : line[i] != FORM[i])
            return false;
    }
    return true;
}

LogLine ReadLogLine(const std::string& text)
{
    LogLine line;
    line.text = text;
    if (!IsLogStamp(text))
        return line;
    size_t close = text.find("] ", LOG_PID_AT);
    if (close == std::string::npos || close == LOG_PID_AT ||
        text.find_first_not_of("0123456789", LOG_PID_AT) != close)
        return line;
    line.pid = text.substr(LOG_PID_AT, close - LOG_PID_AT);
    line.what = text.substr(close + 2);
    return line;
}

bool StartsWith(const std::string& text, const char* start)
{
    return text.compare(0, strlen(start), start) == 0;
}

// Prints the last call of the log at path: from its last "begin " line on,
// the lines of that process up to its "end " line. EXIT_FAILED when the
// log cannot be read.
int ShowLastCall(const std::string& path)
{
    std::string content;
    DWORD error;
    if (!ReadWholeFile(path, &content, &error)) {
        printf("Log %s: cannot be read: %s\n", path.c_str(), SystemReason(error).c_str());
        return EXIT_FAILED;
    }
    std::vector<LogLine> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos)
            end = content.size();
        if (end > start && content[end - 1] == '\r')
            --end;
        lines.push_back(ReadLogLine(content.substr(start, end - start)));
        start = next;
    }
    size_t begin = lines.size();
    for (size_t i = lines.size(); i > 0; --i) {
        if (!lines[i - 1].pid.empty() && StartsWith(lines[i - 1].what, "begin ")) {
            begin = i - 1;
            break;
        }
    }
    if (begin == lines.size()) {
        printf("Log %s: no call in it\n", path.c_str());
        return EXIT_DONE;
    }
    const std::string pid = lines[begin].pid;
    printf("Last call in the log %s (process %s):\n", path.c_str(), pid.c_str());
    for (size_t i = begin; i < lines.size(); ++i) {
        const LogLine& line = lines[i];
        // The bound ends every process's lines, whoever wrote the last one.
        if (StartsWith(line.what, "log full")) {
            printf("  %s\n", line.text.c_str());
            printf("(the call did not finish in this log: it was full)\n");
            return EXIT_DONE;
        }
        if (line.pid != pid)
            continue;
        printf("  %s\n", line.text.c_str());
        if (StartsWith(line.what, "end "))
            return EXIT_DONE;
    }
    printf("(the call did not finish in this log: no end line of process %s; the setup was "
           "ended, or still runs)\n",
           pid.c_str());
    return EXIT_DONE;
}

int ShowStatus(const Request& request)
{
    Media media;
    media.present = !request.media.empty();
    media.utility = request.media + "\\utility";
    if (media.present && !IsFolder(request.media)) {
        fprintf(stderr, "arraysetup: the media folder %s does not exist\n", request.media.c_str());
        return EXIT_FAILED;
    }
    const Family* family = FindFamily(request.selector);
    printf("Installed state for selector %s%s, display name \"%s\"\n",
           DescribeSelector(request.selector).c_str(),
           request.familyGiven ? "" : " (the running Windows' family)", request.name.c_str());
    if (media.present)
        printf("Media %s: the files are compared with it\n", request.media.c_str());
    else
        printf("Media: none given (--media) or beside this program: the files are shown, "
               "with nothing to compare them with\n");
    if (!request.name.empty())
        printf("Tool window \"%s\": %s\n", request.name.c_str(),
               FindWindowA(0, request.name.c_str()) != 0 ? "open" : "none open");

    Tally tally;
    std::string installFolder = InstallFolder();
    ShowFolder("Install folder", installFolder);
    ShowFile(installFolder, TOOL_FILE, media, 0, &tally);
    ShowFile(installFolder, HELP_FILE, media, 0, &tally);
    if (family == 0) {
        printf("  (selector %ld names no family: no library and no shortcuts are expected)\n",
               request.selector);
    } else {
        ShowFile(installFolder, LIBRARY_FILE, media, family, &tally);

        HRESULT com = CoInitialize(0);
        std::string menu = ShellFolder(family->programsId) + INSTALL_SUFFIX;
        ShowFolder("Program-menu folder", menu);
        ShowToolShortcut(menu, request.name, installFolder, &tally);
        ShowShortcut(menu, HELP_SHORTCUT, installFolder, HELP_FILE, HELP_SHORTCUT, &tally);
        std::string startup = ShellFolder(family->startupId);
        ShowFolder("Startup folder", startup);
        ShowToolShortcut(startup, request.name, installFolder, &tally);
        if (SUCCEEDED(com))
            CoUninitialize();
    }

    const char* unchecked = media.present ? "" : "; the files not compared: no media";
    // Counts that are mostly 0 are named only when they are not.
    std::string more;
    char count[96];
    if (tally.unreadable != 0) {
        _snprintf(count, sizeof count, ", %d unreadable", tally.unreadable);
        count[sizeof count - 1] = '\0';
        more += count;
    }
    if (tally.refused != 0) {
        _snprintf(count, sizeof count, ", %d refused by the display name", tally.refused);
        count[sizeof count - 1] = '\0';
        more += count;
    }
    if (tally.inPlace == tally.expected)
        printf("State: installed (all %d items in place%s)\n", tally.expected, unchecked);
    else if (tally.inPlace == 0 && tally.different == 0 && tally.broken == 0 &&
             tally.unreadable == 0)
        printf("State: not installed (none of the %d items in place)\n", tally.expected);
    else
        printf("State: partly installed (%d of %d items in place, %d different, %d broken%s%s)\n",
               tally.inPlace, tally.expected, tally.different, tally.broken, more.c_str(),
               unchecked);
    return request.log.empty() ? EXIT_DONE : ShowLastCall(request.log);
}

// ---------------------------------------------------------------------------
// The command line.

int UsageError(const char* problem, const char* what)
{
    // what follows problem without a separator, so a problem that introduces a value ends with its
    // own space.
    fprintf(stderr, "arraysetup: %s%s\n%s", problem, what, USAGE);
    return EXIT_USAGE;
}

// Family words are tried before numbers, so "98me" is selector 1 while "98" is the number 98. On
// failure selector is left unchanged.
bool ParseSelector(const char* text, LONG* selector)
{
    for (size_t i = 0; i < sizeof FAMILIES / sizeof FAMILIES[0]; ++i) {
        if (strcmp(text, FAMILIES[i].option) == 0) {
            *selector = FAMILIES[i].selector;
            return true;
        }
    }
    char* end = 0;
    // strtol sets errno when the value overflows but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    // Base 0 accepts C notation: "0x10" is 16 and "010" is 8. Negative numbers pass as well.
    long value = strtol(text, &end, 0);
    // Rejects an empty text, anything left after the digits, as in "12x", and values out of range.
    if (text[0] == '\0' || *end != '\0' || errno != 0)
        return false;
    *selector = value;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return UsageError("no command given", "");
    Request request;
    request.command = argv[1];
    if (request.command == "--help" || request.command == "-h") {
        fputs(USAGE, stdout);
        return EXIT_DONE;
    }
    if (request.command != "install" && request.command != "uninstall" &&
        request.command != "status")
        return UsageError("unknown command ", argv[1]);

    for (int i = 2; i < argc; i += 2) {
        std::string option = argv[i];
        if (option != "--family" && option != "--name" && option != "--media" &&
            option != "--log")
            return UsageError("unknown option ", argv[i]);
        if (i + 1 >= argc)
            return UsageError("no value after ", argv[i]);
        const char* value = argv[i + 1];
        if (option == "--family") {
            if (!ParseSelector(value, &request.selector))
                return UsageError("--family takes 2000xp, 98me or a number, not ", value);
            request.familyGiven = true;
        } else if (option == "--log") {
            if (value[0] == '\0')
                return UsageError("--log needs a file", "");
            request.log = value;
        } else if (option == "--name") {
            request.name = value;
        } else {
            if (value[0] == '\0')
                return UsageError("--media needs a folder", "");
            request.media = FullPath(value);
        }
    }
    if (request.media.empty())
        request.media = DefaultMediaFolder();
    // A trailing backslash would double the one each join adds.
    while (request.media.size() > 3 && request.media[request.media.size() - 1] == '\\')
        request.media.erase(request.media.size() - 1);

    if (request.command == "status")
        return ShowStatus(request);
    if (!request.log.empty())
        return UsageError("--log is for status: install and uninstall write the log that "
                          "ARRAYMON_SETUP_LOG names", "");
    return RunOperation(request, request.command == "install");
}
