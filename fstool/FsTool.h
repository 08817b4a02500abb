// The file-system toolkit: folder resolution, folder chains, the copy
// engine, the shortcut writer, the removal routines, and the path helpers
// that they and the module start-up share.
//
// Paths are ANSI strings in the system code page, at most 259 bytes before
// their terminator, in 260-byte buffers. A path that would not fit a buffer
// is refused with a non-zero code and nothing is written through it.
#ifndef ARRAYMON_FSTOOL_FSTOOL_H
#define ARRAYMON_FSTOOL_FSTOOL_H

#include <stdint.h>

#include "fstool/ResultCodes.h"

const uint32_t PATH_CAPACITY = 260;

// ---------------------------------------------------------------------------
// Path helpers (PathText.cpp). Lead bytes are those the system reports for
// the ANSI code page; a 0x5C byte after a lead byte is no backslash.

// Returns the next component of the string at *cursor and moves *cursor
// past it. Cuts the string in place (the component's separator becomes a
// zero). Runs of backslashes count as one separator, so no component is
// ever empty. Returns 0 when no component is left. The position lives in
// the caller's cursor, so two splits never interfere.
char* SplitNextComponent(char** cursor);

// Copies at most count bytes of source into dest. Zeros fill the rest when
// the source ends first. A lead byte that would be the last byte copied is
// written as a zero. When count bytes are copied before the source ends, no
// terminator is added: dest is meant to be zero-filled storage.
void CopyBytesMultibyte(char* dest, const char* source, uint32_t count);

// Length of text, or limit when no terminator lies within its first limit
// bytes (the text is never read past them).
uint32_t GetTextLength(const char* text, uint32_t limit);

// Writes first, separator and second into out, which holds capacity bytes.
// out may be first itself (an append). Returns false, and leaves out as it
// was, when the result and its terminator do not fit.
bool FormatPath(char* out, uint32_t capacity, const char* first, const char* separator,
                const char* second);

// Appends text to the path in buffer; false, with buffer unchanged, when it
// does not fit.
bool AppendPath(char* buffer, uint32_t capacity, const char* text);

// Writes the shortcut path folder\name.lnk into out, which holds capacity
// bytes and may be folder itself; false, with out unchanged, when it does
// not fit. name must pass IsPlainFileName, or the path may name another
// file.
bool FormatShortcutPath(char* out, uint32_t capacity, const char* folder, const char* name);

// Copies source into out; false, with out unchanged, when it does not fit.
bool CopyPath(char* out, uint32_t capacity, const char* source);

// Writes folder, a backslash and subpath into out, which holds capacity
// bytes and may be folder itself; a subpath that begins with a backslash
// brings its own. A null subpath gives folder alone; an empty one, folder
// and a backslash. false, with out unchanged, when it does not fit.
bool JoinFolderPath(char* out, uint32_t capacity, const char* folder, const char* subpath);

// True when two names hold the same bytes.
bool IsSameName(const char* first, const char* second);

// True when name is asciiName, an ASCII name, in any case, as the file
// system compares them. A byte that is no ASCII letter of asciiName (a lead
// byte included) never matches.
bool IsSameNameInAnyCase(const char* name, const char* asciiName);

// True for "." and "..".
bool IsDotName(const char* name);

// True when name can stand as one file name inside a folder, and a file
// of that name followed by an extension is a file there. Refused are:
// - the empty name, "." and "..";
// - "\", "/", ":", "<", ">", '"', "|", "?", "*" and the bytes 1 to 31. A
//   double-byte character's trail byte (0x40 and up) is none of these; a
//   lower byte after a lead byte still is;
// - a lead byte as the last byte, which would take the byte after the name
//   as its trail byte;
// - a lead byte and the byte after it that the code page converts to a
//   forbidden character: a pair it has no character for becomes its
//   default character, '?' under 936, 949 and 950;
// - a DOS device name: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (also with
//   a superscript digit 1-3), CONIN$, CONOUT$ and CLOCK$, in any case,
//   alone, before an extension or before trailing spaces ("nul",
//   "Nul.txt", "COM1 ").
// Trailing dots and spaces, dots inside and double-byte characters are
// accepted.
bool IsPlainFileName(const char* name);

// ---------------------------------------------------------------------------
// The system's wide calls (WideCalls.cpp).

// True when the reported version is of the 2000/XP family. Only the setup
// lock's choice of name and the log's choice of how to append still read
// it; the copy, removal and folder branches ask the system's calls
// instead, which on 98/Me answer ERROR_CALL_NOT_IMPLEMENTED (a 2000/XP
// machine may report 98's version).
bool HasWideFileNames();

// The function name of the loaded system DLL module, or 0 where that DLL
// lacks it. Found at run time, so that the module still loads on systems
// without it (98/Me).
void* FindSystemFunction(const char* module, const char* name);

// True when the ANSI text names exactly the UTF-16 text: it converts to it,
// and it converts back to the same bytes with no best-fit look-alike and no
// default character. A look-alike would name another file; a second byte
// form of the same character would not compare equal to the system's.
bool IsAnsiFormOf(const char* ansi, const wchar_t* wide);

// The ANSI path that is the UTF-16 path wide, or none. path holds the
// system's ANSI answer for the same file or folder (260 bytes). True when
// path then names it: the answer itself when it is wide's ANSI form (no
// further call), else wide's short (8.3) form when that is one and differs
// from wide (GetShortPathNameW, found at run time), written into path.
// False when neither is: the file is missing, its volume makes no short
// names, or the short name holds letters the code page lacks.
bool SelectAnsiPath(char* path, const wchar_t* wide);

// How an entry that a search found is named in a path.
enum EntryName {
    ENTRY_NAME_CHOSEN,   // *name, the record's long or short name, names it
    ENTRY_NAME_UNSURE,   // no name surely names it: it is left alone
    ENTRY_NAME_TOO_LONG  // no path in its folder with either name fits 260 bytes
};

// Chooses the name by which the entry of folder that a search record names
// (longName, shortName: its cFileName and cAlternateFileName) is reached.
// A name must be able to stand as one entry (not empty, no dot name, no
// backslash or slash that is no trail byte). Without a short name, or
// where a path with it would not fit 260 bytes, the long name. With one
// (which must hold no wildcard), a wide search for it in folder
// (FindFirstFileW, found at run time) gives the entry's UTF-16 name: the
// long name is chosen when it is that name's ANSI form, or when the system
// has no wide search (98/Me: missing, or ERROR_CALL_NOT_IMPLEMENTED),
// unless a path with it would not fit 260 bytes, where the short name is;
// the short name when the long name is that name's best-fit form, the
// look-alike a search writes for letters the code page lacks; else none,
// and a failed search gives none either.
EntryName SelectEntryName(const char* folder, const char* longName, const char* shortName,
                          const char** name);

// ---------------------------------------------------------------------------
// Folder resolution and folder chains (FolderResolve.cpp, FolderChain.cpp).
// Identifiers are the shell's CSIDL numbers 2, 7, 23, 24, 36 and 38; 0
// means an absolute path instead.

// Writes the folder of id into out (260 bytes) as the shell gives it, with
// no owner window and without creating it. Returns false when the shell
// cannot resolve it, and, where the system names its files in UTF-16, when
// neither the ANSI answer nor the folder's short name is the folder itself
// (SelectAnsiPath with its wide answer; out then holds the one that is);
// there is no fallback.
bool ResolveShellFolder(int id, char* out);

// Writes the folder of id into out (260 bytes): the shell's answer, else the
// fallback. Returns false when neither resolves it.
bool ResolveSpecialFolder(int id, char* out);

// Without the shell: 36 gives the Windows folder, 38 the folder Program
// Files at the root of the Windows folder's drive. Returns 1 after writing
// out, 0 (out untouched) for any other id.
int ResolveFallbackFolder(int id, char* out);

// How a special folder is looked up.
typedef uint32_t FolderLookup;
const FolderLookup LOOKUP_SHELL = 0;             // ResolveShellFolder
const FolderLookup LOOKUP_SHELL_OR_FALLBACK = 1; // ResolveSpecialFolder

// Writes the folder of id, looked up by lookup, joined with subpath
// (JoinFolderPath) into out (260 bytes). Returns 0, RC_CHAIN_UNRESOLVED when
// the folder does not resolve, or RC_CHAIN_PATH_TOO_LONG.
ResultCode FormatSpecialFolderPath(int id, FolderLookup lookup, const char* subpath, char* out);

// A special folder resolved once for several routines: each export looks up
// each folder it uses once a call (its wide twin and short-name choice
// included) and hands the answer to the routines' forms below that take it.
// It lives in the caller's call alone, so no later call sees it stale.
struct ResolvedFolder {
    int id;                   // 0: no special folder, the routine's path is absolute
    bool found;               // the lookup answered; always for id 0
    char path[PATH_CAPACITY]; // the folder when found; empty for id 0
};

// Looks up id by lookup into folder, as FormatSpecialFolderPath does; id 0
// looks up nothing.
void ResolveFolderOnce(int id, FolderLookup lookup, ResolvedFolder* folder);

// FormatSpecialFolderPath on a folder already resolved (id not 0): the same
// path and results, with no lookup.
ResultCode FormatResolvedFolderPath(const ResolvedFolder* folder, const char* subpath, char* out);

// Creates every missing folder of path, outer first: below the special
// folder id (path with or without a leading backslash), or, with id 0, at
// the absolute path: in drive-letter form (C:\a, the drive is tested like a
// folder), below a network share (\\server\share\a, the share is never
// tested or created) or from the root of the current drive (\a). A folder
// that another process creates between the test and the create counts as
// created. Returns 0, RC_CHAIN_UNRESOLVED, RC_CHAIN_CREATE_FAILED (every
// later folder is still tried; also for a network path without a share) or
// RC_CHAIN_PATH_TOO_LONG. The \\?\ and \\.\ forms are refused with
// RC_CHAIN_CREATE_FAILED, nothing tested.
ResultCode CreateFolderChain(int id, const char* path);

// CreateFolderChain below a folder already resolved with
// LOOKUP_SHELL_OR_FALLBACK (id 0: path is absolute): the same folders and
// results, with no lookup. CreateFolderChain resolves, then calls it.
ResultCode CreateFolderChainBelow(const ResolvedFolder* folder, const char* path);

// ---------------------------------------------------------------------------
// File copy engine (CopyFileSet.cpp).

typedef uint32_t CopyMode;
const CopyMode COPY_LISTED_FILES = 0;   // each listed file, replacing
const CopyMode COPY_PATTERNS = 1;       // each match of each listed pattern, never replacing
const CopyMode COPY_FOLDER_FILES = 2;   // the origin folder's files, never replacing
const CopyMode COPY_FOLDER_TREE = 6;    // the origin folder's tree, never replacing

// Creates the destination chain (below id, or the absolute subpath with id
// 0), then copies from originFolder by mode. list is a null-terminated
// array of names or patterns, required when bit 1 of mode is clear.
// A copy that fails part of the way (a full disk) never leaves a cut file:
// mode 0 copies each file anew, in full, to a stand-in beside its place
// (its name's first letter replaced by a mark that begins no listed name,
// so never longer than the destination path; whatever file stands there is
// deleted first, a folder there fails the file) and only then replaces the
// older copy, in one step or, where MoveFileExA answers
// ERROR_CALL_NOT_IMPLEMENTED, by renaming it aside and back should the new
// one not go in. A failed copy or replace leaves the older copy as it was.
// The other modes delete a file that their failed copy made, never one
// that was there. Mode 6 names the entries it finds by SelectEntryName.
ResultCode CopyFileSet(int id, const char* subpath, const char* originFolder,
                       const char* const* list, CopyMode mode);

// CopyFileSet below a folder already resolved with LOOKUP_SHELL_OR_FALLBACK
// (id 0: subpath is absolute): the same chain, copies and results, with no
// lookup. CopyFileSet itself resolves its folder twice a call, once for the
// chain and once more for the destination (mode 6 once more for the top
// level's files), and returns RC_CHAIN_UNRESOLVED when only the second
// lookup fails; here that cannot happen.
ResultCode CopyFileSetBelow(const ResolvedFolder* folder, const char* subpath,
                            const char* originFolder, const char* const* list, CopyMode mode);

// ---------------------------------------------------------------------------
// Shortcut writer (CreateShortcut.cpp).

// Writes the shortcut "name.lnk" in the special folder id (below subfolder
// when given), or, with id 0, in the absolute folder subfolder, creating
// its chain first. It starts targetFolder\targetFile in targetFolder, with
// name as its description. COM is initialised and balanced around the call.
ResultCode CreateShortcut(int id, const char* subfolder, const char* targetFolder,
                          const char* targetFile, const char* name);

// CreateShortcut in a folder already resolved with LOOKUP_SHELL (id 0:
// subfolder is absolute): the same shortcut and results, with no lookup.
// CreateShortcut checks the name, resolves, then calls it.
ResultCode CreateShortcutBelow(const ResolvedFolder* folder, const char* subfolder,
                               const char* targetFolder, const char* targetFile,
                               const char* name);

// ---------------------------------------------------------------------------
// Removal routines (RemoveRoutines.cpp). path is absolute, a folder without
// a trailing backslash.

// Links to files (reparse points without the directory bit) are deleted
// as links: their read-only bit is never cleared, since that write would
// land on the file they point at. Links to folders (reparse points with the
// directory bit) are never descended into or removed.

// Deletes one file, clearing its read-only bit first.
ResultCode DeleteFileForced(const char* path);

// Removes the folder when it holds nothing but "." and "..". Given a link to
// a folder, removes nothing and returns 0.
ResultCode RemoveFolderIfEmpty(const char* path);

// Removes the folder with everything below it, depth first. Links to
// folders, the given path itself included, stay with everything they point
// at, and so do the folders above them, so nothing outside the folder is
// touched. Each entry found is named by SelectEntryName: an entry whose
// name the code page lacks (its search record holds a look-alike or
// question marks) is taken by its short name when the system confirms it
// is the entry's own; an entry without a sure name stays, and no name that
// would join as a dot name or a path elsewhere is ever joined. Returns 0,
// RC_TREE_NOT_FOUND, or the last refusal anywhere in the tree:
// RC_TREE_PATH_TOO_LONG or RC_TREE_NO_MEMORY.
ResultCode RemoveFolderTree(const char* path);

// ---------------------------------------------------------------------------
// The call's report and log (CallReport.cpp). Each call of an export opens
// them at its start and closes them at its end; the routines record a step
// where they meet it, at the place that knows its path and the system's
// error. With no call open (a routine called on its own) recording does
// nothing. Calls are one at a time per process, so one report per process
// suffices; its storage is fixed. The log is the file that the environment
// variable ARRAYMON_SETUP_LOG names, read once per call; unset or empty, no
// file is opened. A log that cannot be opened or written changes nothing.

// The steps that a report line names.
typedef uint32_t ReportStep;
const ReportStep STEP_CALL = 0; // the call's own checks
const ReportStep STEP_LOCK = 1;
const ReportStep STEP_CLOSE_TOOL = 2;
const ReportStep STEP_FOLDER_CHAIN = 3;
const ReportStep STEP_COPY = 4;
const ReportStep STEP_SHORTCUT = 5;
const ReportStep STEP_REMOVAL = 6;

// Starts the report of a call of the export named operation (a literal) and
// writes the log's begin line.
void OpenCallReport(const char* operation, const long* selector, const char* displayName);

// Ends the call: a report without a line says that the call succeeded; the
// log gets its end line and is closed. The system's last error becomes that
// of the step whose code the call returns (ERROR_SUCCESS for none), so it is
// the last thing done before the export returns.
void CloseCallReport(uint32_t result);

// A step that failed or left something: one report line and one log line,
// "step: what "path" joiner "otherPath": CODE (0x...); system error N:
// message". path and otherPath may be 0; systemError is the system's error
// (ERROR_SUCCESS for none), or an HRESULT where the step had one.
void RecordStepFailure(ReportStep step, const char* what, const char* path, const char* joiner,
                       const char* otherPath, ResultCode code, uint32_t systemError);

// A step's outcome for the log alone (successes too): text, then each of
// the quoted path, the joiner and the quoted otherPath that is given.
void LogStepOutcome(const char* text, const char* path, const char* joiner, const char* otherPath);

// The same with a number and its unit after the path.
void LogStepNumber(const char* text, const char* path, uint32_t number, const char* unit);

// Logs a file copied to path with its size.
void LogCopiedFile(const char* path);

// True when the call under way writes a log: work done for the log alone
// (a time taken) is skipped otherwise.
bool IsCallLogged();

// Copies the report of the process's last call into buffer (size bytes,
// always terminated, cut at a whole character; nothing for a null buffer or
// size 0) and returns the whole report's length without its terminator.
uint32_t CopyCallReport(char* buffer, uint32_t size);

#endif
