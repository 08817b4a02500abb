// The removal routines: one file, an empty folder, a folder tree.
#include <windows.h>

#include "fstool/FsTool.h"

// The folder routines work in blocks one byte larger than a path buffer.
static const uint32_t BLOCK_SIZE = 261;

typedef HANDLE(WINAPI* WideSearchOpen)(LPCWSTR pattern, LPWIN32_FIND_DATAW found);

static const DWORD LINK_KIND_BITS = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;

// A junction or symbolic link to a folder: what it points at lies outside.
static bool IsFolderLink(DWORD attributes)
{
    return (attributes & LINK_KIND_BITS) == LINK_KIND_BITS;
}

// A symbolic link to a file: the attributes read are the link's own, while
// a write of attributes through its path lands on the file it points at.
static bool IsFileLink(DWORD attributes)
{
    return (attributes & LINK_KIND_BITS) == FILE_ATTRIBUTE_REPARSE_POINT;
}

// Clears the read-only bit of a file before its delete. Never through a
// link: that would change the file it points at, and the link's own bit
// would stay set all the same.
static void ClearReadOnly(const char* path, DWORD attributes)
{
    if (IsFileLink(attributes))
        return;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesA(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

ResultCode DeleteFileForced(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return RC_DELETE_NOT_FOUND;
    ClearReadOnly(path, attributes);
    if (DeleteFileA(path) != FALSE) {
        LogStepOutcome("deleted", path, 0, 0);
        return RC_SUCCESS;
    }
    DWORD error = GetLastError();
    RecordStepFailure(STEP_REMOVAL, "could not delete", path, 0, 0, MakeDeleteRefusedCode(error),
                      error);
    return MakeDeleteRefusedCode(error);
}

// Removes a folder whose entries are gone; one that stays (an entry was
// left in it, or the system refused) is a step that left something.
static void RemoveEmptiedFolder(const char* path)
{
    if (RemoveDirectoryA(path) != FALSE) {
        LogStepOutcome("removed folder", path, 0, 0);
        return;
    }
    DWORD error = GetLastError();
    RecordStepFailure(STEP_REMOVAL, "could not remove folder", path, 0, 0,
                      MakeDeleteRefusedCode(error), error);
}

// Counts the entries of the folder whose search pattern is in pattern: the
// search's first entry (the folder's own ".") is passed over, later ".."
// entries are not counted. An unsearchable folder counts 0.
static uint32_t CountFolderEntries(const char* pattern)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    uint32_t count = 0;
    while (FindNextFileA(search, &found) != FALSE) {
        if (!IsSameName(found.cFileName, ".."))
            ++count;
    }
    FindClose(search);
    return count;
}

ResultCode RemoveFolderIfEmpty(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return RC_EMPTY_NOT_FOUND;
    // Given a link, remove nothing: a removal of a link to an empty folder
    // may take the folder it points at.
    if (IsFolderLink(attributes))
        return RC_SUCCESS;
    char* pattern = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, BLOCK_SIZE));
    if (pattern == 0) {
        RecordStepFailure(STEP_REMOVAL, "no memory to list", path, 0, 0, RC_EMPTY_NO_MEMORY,
                          GetLastError());
        return RC_EMPTY_NO_MEMORY;
    }
    if (!FormatPath(pattern, BLOCK_SIZE, path, "\\", "*.*")) {
        LocalFree(pattern);
        RecordStepFailure(STEP_REMOVAL, "search pattern does not fit 261 bytes:", path, 0, 0,
                          RC_EMPTY_PATH_TOO_LONG, ERROR_SUCCESS);
        return RC_EMPTY_PATH_TOO_LONG;
    }
    uint32_t count = CountFolderEntries(pattern);
    LocalFree(pattern);
    if (count != 0) {
        LogStepOutcome("left folder", path, "(not empty)", 0);
        return RC_EMPTY_NOT_EMPTY;
    }
    RemoveEmptiedFolder(path);
    return RC_SUCCESS;
}

// Removes one entry of a tree, by the attributes read at childPath. Returns
// the code of a refusal somewhere below it (a path too long for its block,
// a block that could not be had), else 0.
static ResultCode RemoveTreeEntry(const char* childPath)
{
    DWORD attributes = GetFileAttributesA(childPath);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return RC_SUCCESS;
    // A link to a folder leads out of the tree: it is left as it is, and so
    // is everything it points at.
    if (IsFolderLink(attributes)) {
        LogStepOutcome("left link to a folder", childPath, 0, 0);
        return RC_SUCCESS;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A subfolder gone since its attributes were read is no refusal.
        ResultCode result = RemoveFolderTree(childPath);
        return result == RC_TREE_NOT_FOUND ? RC_SUCCESS : result;
    }
    // A file, or a link to a file, which the delete removes as a link.
    ClearReadOnly(childPath, attributes);
    if (DeleteFileA(childPath) != FALSE) {
        LogStepOutcome("deleted", childPath, 0, 0);
    } else {
        DWORD error = GetLastError();
        RecordStepFailure(STEP_REMOVAL, "could not delete", childPath, 0, 0,
                          MakeDeleteRefusedCode(error), error);
    }
    return RC_SUCCESS;
}

// True when a UTF-16 path holds a wildcard, which a search would match
// with other entries than the one named.
static bool HoldsWildcard(const wchar_t* path)
{
    for (const wchar_t* p = path; *p != 0; ++p) {
        if (*p == L'*' || *p == L'?')
            return true;
    }
    return false;
}

// True when longName, the search record's long name of the entry at
// shortChild (reached by its short name), is the entry's own name. Where
// names are UTF-16 the record holds a look-alike or question marks for a
// name in letters the code page lacks, which names another entry or none;
// the entry's UTF-16 name is read back through its short name, which the
// system made for the entry itself: one search for that name in its
// folder (GetLongPathNameW would search every folder above it as well).
static bool IsOwnLongName(const char* shortChild, const char* longName)
{
    if (!HasWideFileNames())
        return true;
    WideSearchOpen open =
        reinterpret_cast<WideSearchOpen>(FindSystemFunction("kernel32.dll", "FindFirstFileW"));
    if (open == 0)
        return false;
    WCHAR wideShort[PATH_CAPACITY];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, shortChild, -1, wideShort,
                            PATH_CAPACITY) == 0 ||
        HoldsWildcard(wideShort))
        return false;
    WIN32_FIND_DATAW found;
    HANDLE search = open(wideShort, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return IsAnsiFormOf(longName, found.cFileName);
}

// True when name holds a backslash or a slash that is no trail byte of a
// double-byte character. No file name holds one; a search record's
// look-alike may (U+FF3C, and U+00A5 under 932, convert to a backslash), and
// joined to the folder it would name a path elsewhere, outside it too.
static bool HoldsSeparator(const char* name)
{
    for (const char* p = name; *p != '\0'; ++p) {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) != FALSE && p[1] != '\0') {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/')
            return true;
    }
    return false;
}

// How an entry found is named in its child path.
enum EntryPath {
    ENTRY_PATH_WRITTEN,
    ENTRY_PATH_TOO_LONG,
    ENTRY_UNNAMED // no name the entry could be reached by: it is left alone
};

// Writes the child path of the entry found into child: by its long name,
// or by its short name where the record has one and the long name is not
// the entry's own. The short name names the entry itself either way; the
// long one is kept wherever it is right.
static EntryPath FormatEntryPath(char* child, const char* path, const WIN32_FIND_DATAA& found)
{
    if (found.cAlternateFileName[0] != '\0' &&
        FormatPath(child, BLOCK_SIZE, path, "\\", found.cAlternateFileName) &&
        !IsOwnLongName(child, found.cFileName))
        return ENTRY_PATH_WRITTEN;
    if (HoldsSeparator(found.cFileName))
        return ENTRY_UNNAMED;
    return FormatPath(child, BLOCK_SIZE, path, "\\", found.cFileName) ? ENTRY_PATH_WRITTEN
                                                                       : ENTRY_PATH_TOO_LONG;
}

// Empties the folder whose search pattern is in pattern, using child for
// the child paths. Returns the code of the last refusal, else 0.
static ResultCode RemoveFolderEntries(const char* path, const char* pattern, char* child)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return RC_SUCCESS;
    ResultCode result = RC_SUCCESS;
    // The first entry is passed over unseen: the folder's own ".". A "." or
    // ".." met later is never descended into either.
    while (FindNextFileA(search, &found) != FALSE) {
        if (IsDotName(found.cFileName))
            continue;
        EntryPath named = FormatEntryPath(child, path, found);
        if (named == ENTRY_UNNAMED) {
            LogStepOutcome("left an entry that no name in the code page reaches, in", path,
                           "named", found.cFileName);
            continue;
        }
        if (named == ENTRY_PATH_TOO_LONG) {
            RecordStepFailure(STEP_REMOVAL, "path does not fit 260 bytes: folder", path, "entry",
                              found.cFileName, RC_TREE_PATH_TOO_LONG, ERROR_SUCCESS);
            result = RC_TREE_PATH_TOO_LONG;
            continue;
        }
        ResultCode refused = RemoveTreeEntry(child);
        if (refused != RC_SUCCESS)
            result = refused;
    }
    FindClose(search);
    return result;
}

ResultCode RemoveFolderTree(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return RC_TREE_NOT_FOUND;
    // Given a link itself, remove nothing through it.
    if (IsFolderLink(attributes))
        return RC_SUCCESS;
    char* child = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, BLOCK_SIZE));
    char* pattern = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, BLOCK_SIZE));
    ResultCode result = RC_SUCCESS;
    if (child == 0 || pattern == 0) {
        result = RC_TREE_NO_MEMORY;
        RecordStepFailure(STEP_REMOVAL, "no memory to list", path, 0, 0, result, GetLastError());
    } else if (!FormatPath(pattern, BLOCK_SIZE, path, "\\", "*.*")) {
        result = RC_TREE_PATH_TOO_LONG;
        RecordStepFailure(STEP_REMOVAL, "search pattern does not fit 261 bytes:", path, 0, 0,
                          result, ERROR_SUCCESS);
    } else {
        // Only the routine's own refusals are reported; whatever the system
        // would not remove stays without a code.
        result = RemoveFolderEntries(path, pattern, child);
        RemoveEmptiedFolder(path);
    }
    if (child != 0)
        LocalFree(child);
    if (pattern != 0)
        LocalFree(pattern);
    return result;
}
