/*
 * ArraymonAction.c: the custom-action DLL of the Windows Installer example
 * (ArraymonPackage.wxs). Windows Installer calls its two actions with the
 * install's handle; each loads ArraymonSetup.dll from the path it is given
 * and calls one export of it:
 *
 *   InstallArraymonAction    InstallArraymon
 *   UninstallArraymonAction  UninstallArraymon (also the install's rollback)
 *
 * Both are deferred actions, so all they know comes in CustomActionData:
 *
 *   SELECTOR|PATH OF ArraymonSetup.dll|DISPLAY NAME
 *
 * (a path holds no '|'; the display name is the rest, whatever it holds).
 * The path must be a full one: loaded by a bare name, another copy on the
 * search path could be taken, and a DLL away from its media installs
 * nothing. A non-zero result fails the action (ERROR_INSTALL_FAILURE:
 * msiexec exits 1603 and the engine rolls back). Every call writes one line
 * with its result to the Windows Installer log, then the DLL's report of the
 * call, line for line as the DLL wrote it.
 *
 * Build it as a 32-bit DLL in the release folder, beside ArraymonSetup.h
 * (mingw-w64):
 *   i686-w64-mingw32-gcc -std=c99 -O2 -shared -I. -o ArraymonAction.dll
 *       examples/msi/ArraymonAction.c examples/msi/ArraymonAction.def -lmsi
 * or with MSVC: cl /LD /I. examples\msi\ArraymonAction.c /link
 *   /DEF:examples\msi\ArraymonAction.def msi.lib user32.lib
 */
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include "ArraymonSetup.h"

/* The DLL's report of its last call (ordinal 3): the length of the whole
 * text without its terminator; writes at most size bytes, terminated. */
typedef DWORD(WINAPI* ArraymonReport)(char* buffer, DWORD size);

#define FIELD_SEPARATOR '|'
/* SELECTOR|PATH|NAME, each part within its own buffer. */
#define SELECTOR_SIZE 16
#define DATA_SIZE (SELECTOR_SIZE + MAX_PATH + MAX_PATH)
#define LINE_SIZE 512

/* One line into the log. The text goes in field 1 and field 0 names it, so
 * that brackets in a path or a name are not read as properties. */
static void LogLine(MSIHANDLE install, const char* text)
{
    MSIHANDLE record = MsiCreateRecord(1);
    if (record == 0)
        return;
    if (MsiRecordSetStringA(record, 0, "[1]") == ERROR_SUCCESS &&
        MsiRecordSetStringA(record, 1, text) == ERROR_SUCCESS)
        MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
    MsiCloseHandle(record);
}

/* "ACTION: WHAT" into the log, cut to the line's buffer (a note, never a
 * path that is used). */
static void LogNote(MSIHANDLE install, const char* action, const char* what)
{
    char line[LINE_SIZE];
    wsprintfA(line, "%.60s: %.400s", action, what);
    LogLine(install, line);
}

/* The report, one log line for each of its lines; without the export (an
 * older DLL) nothing. */
static void LogReport(MSIHANDLE install, HMODULE module)
{
    ArraymonReport report = (ArraymonReport)GetProcAddress(module, "GetArraymonSetupReport");
    DWORD length;
    char* text;
    char* line;
    char* end;

    if (report == NULL)
        return;
    length = report(NULL, 0);
    text = (char*)HeapAlloc(GetProcessHeap(), 0, length + 1);
    if (text == NULL) {
        LogLine(install, "GetArraymonSetupReport: no memory for the report");
        return;
    }
    report(text, length + 1);
    for (line = text; *line != '\0'; line = end) {
        end = line;
        while (*end != '\0' && *end != '\r' && *end != '\n')
            ++end;
        if (*end != '\0') {
            *end++ = '\0';
            if (*end == '\n')
                ++end;
        }
        if (*line != '\0')
            LogLine(install, line);
    }
    HeapFree(GetProcessHeap(), 0, text);
}

/* CustomActionData whole into data; 0 when it is longer than its parts may
 * be. */
static int ReadActionData(MSIHANDLE install, char* data)
{
    DWORD size = DATA_SIZE;
    return MsiGetPropertyA(install, "CustomActionData", data, &size) == ERROR_SUCCESS;
}

/* Splits SELECTOR|PATH|NAME in place; 0 when a part is missing, the
 * selector is no decimal number, or the path is no full one. */
static int SplitActionData(char* data, LONG* selector, const char** path, const char** name)
{
    char* digit = data;
    char* separator;
    LONG value = 0;
    int negative = 0;
    int digits = 0;

    if (*digit == '-') {
        negative = 1;
        ++digit;
    }
    for (; *digit >= '0' && *digit <= '9' && digits < 9; ++digit, ++digits)
        value = value * 10 + (*digit - '0');
    if (digits == 0 || *digit != FIELD_SEPARATOR)
        return 0;
    *selector = negative ? -value : value;
    *path = digit + 1;
    for (separator = digit + 1; *separator != '\0' && *separator != FIELD_SEPARATOR; ++separator)
        ;
    if (*separator != FIELD_SEPARATOR)
        return 0;
    *separator = '\0';
    *name = separator + 1;
    /* D:\... or \\server\share\...: nothing to look up on the search path. */
    if (!(((*path)[0] != '\0' && (*path)[1] == ':' && (*path)[2] == '\\') ||
          ((*path)[0] == '\\' && (*path)[1] == '\\')))
        return 0;
    return 1;
}

/* Loads the DLL named in CustomActionData, calls the export and logs its
 * result and report. */
static UINT RunOperation(MSIHANDLE install, const char* exportName)
{
    char data[DATA_SIZE];
    char line[LINE_SIZE];
    LONG selector;
    const char* path;
    const char* name;
    HMODULE module;
    ArraymonOperation operation;
    LONG result;

    if (!ReadActionData(install, data)) {
        LogNote(install, exportName, "CustomActionData is missing or too long");
        return ERROR_INSTALL_FAILURE;
    }
    if (!SplitActionData(data, &selector, &path, &name)) {
        LogNote(install, exportName,
                "CustomActionData is not SELECTOR|full path of ArraymonSetup.dll|DISPLAY NAME");
        return ERROR_INSTALL_FAILURE;
    }
    /* Its dependencies too from its own folder, never the engine's. */
    module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == NULL) {
        wsprintfA(line, "%s: %.260s cannot be loaded (error %lu)", exportName, path,
                  (unsigned long)GetLastError());
        LogLine(install, line);
        return ERROR_INSTALL_FAILURE;
    }
    operation = (ArraymonOperation)GetProcAddress(module, exportName);
    if (operation == NULL) {
        wsprintfA(line, "%s: %.260s has no such export", exportName, path);
        LogLine(install, line);
        FreeLibrary(module);
        return ERROR_INSTALL_FAILURE;
    }
    result = operation(0, &selector, name);
    wsprintfA(line, "%s(...) returned 0x%08lX", exportName, (unsigned long)result);
    LogLine(install, line);
    LogReport(install, module);
    FreeLibrary(module);
    return result == 0 ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

UINT __stdcall InstallArraymonAction(MSIHANDLE install)
{
    return RunOperation(install, "InstallArraymon");
}

UINT __stdcall UninstallArraymonAction(MSIHANDLE install)
{
    return RunOperation(install, "UninstallArraymon");
}
