// The file copy engine: listed files, name patterns, one folder's files, or
// a whole folder tree, from an origin folder into a destination chain.
#include <windows.h>

#include "fstool/FsTool.h"

// One call's working storage.
struct CopyWork {
    const char* originFolder;
    char destinationFolder[PATH_CAPACITY]; // ends with one appended backslash
    char sourcePath[PATH_CAPACITY];
    char destinationPath[PATH_CAPACITY];
    // Mode 0: the copy in the making, beside its place, and on 98/Me the
    // older copy while the new one moves into its place.
    char partialPath[PATH_CAPACITY];
    char asidePath[PATH_CAPACITY];
    char partialMark;
    char asideMark;
    // A file's copies were left under the stand-in names (98/Me, every
    // rename failed): they are the only ones, and no later file's copy may
    // clear them.
    bool standInsHeld;
};

// A listed file is copied in full under a stand-in name beside its place,
// and only then takes the place of the older copy, so that a copy cut short
// (a full disk) never replaces a working one. The stand-in is the file's
// own name with its first letter replaced by the first of these marks that
// begins no listed name: never longer than the file's own name, never a
// listed file, and the same for the same list, so that a stand-in left by
// a setup that was stopped half way is replaced by the next install; it
// lies in the install folder, which uninstall removes.
static const char STAND_IN_MARKS[] = "~_$#!@%&";

typedef BOOL(WINAPI* MoveFileExFunction)(LPCSTR, LPCSTR, DWORD);

// Builds the source path of name, in the origin folder; false when it does
// not fit.
static bool FormatSourcePath(CopyWork* work, const char* name)
{
    return FormatPath(work->sourcePath, PATH_CAPACITY, work->originFolder, "\\", name);
}

// Builds the destination path of name; false when it does not fit.
static bool FormatDestinationPath(CopyWork* work, const char* name)
{
    return FormatPath(work->destinationPath, PATH_CAPACITY, work->destinationFolder, "", name);
}

// Builds the source and destination paths of name; false when either does
// not fit, and then neither is used.
static bool FormatFilePaths(CopyWork* work, const char* name)
{
    return FormatSourcePath(work, name) && FormatDestinationPath(work, name);
}

// True when nothing at all is at path: a failed read for any other reason
// (no access, a share offline) may hide a file that is there.
static bool IsVacantAnswer(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

static bool IsPathVacant(const char* path)
{
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return false;
    return IsVacantAnswer(GetLastError());
}

// Copies source to destination, which must be vacant: the copy makes the
// file anew, and fails if anything is there by then. A copy that fails
// after it made the file (a full disk) removes what it wrote, so that no
// cut file stays; a file that another program made there meanwhile fails
// the copy as existing, and stays.
// *error: the copy's own error.
static bool CopyToVacantPlace(const char* source, const char* destination, bool vacant,
                              DWORD* error)
{
    if (CopyFileA(source, destination, TRUE) != FALSE)
        return true;
    *error = GetLastError();
    if (vacant && *error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS)
        DeleteFileForced(destination);
    return false;
}

// Copies one file found in the origin folder, never replacing; the copy's
// outcome is not reported, and a file that was there before is never
// touched. RC_COPY_PATH_TOO_LONG when its paths do not fit.
static ResultCode CopyFoundFile(CopyWork* work, const char* name)
{
    if (!FormatFilePaths(work, name))
        return RC_COPY_PATH_TOO_LONG;
    DWORD error = ERROR_SUCCESS;
    CopyToVacantPlace(work->sourcePath, work->destinationPath,
                      IsPathVacant(work->destinationPath), &error);
    return RC_SUCCESS;
}

// Names the entry of the origin folder that a search found, by
// SelectEntryName. 0 for an entry without a sure name, which is passed over;
// *refused is set when its short name does not fit a path.
static const char* NameFoundEntry(CopyWork* work, const WIN32_FIND_DATAA& found, bool* refused)
{
    const char* name = 0;
    if (SelectEntryName(work->originFolder, found.cFileName, found.cAlternateFileName, &name) ==
        ENTRY_NAME_TOO_LONG)
        *refused = true;
    return name;
}

// Copies the file a search of the origin folder found, as CopyFoundFile.
static ResultCode CopyFoundEntry(CopyWork* work, const WIN32_FIND_DATAA& found)
{
    bool refused = false;
    const char* name = NameFoundEntry(work, found, &refused);
    if (name == 0)
        return refused ? RC_COPY_PATH_TOO_LONG : RC_SUCCESS;
    return CopyFoundFile(work, name);
}

static ResultCode BuildDestinationFolder(CopyWork* work, const ResolvedFolder* root,
                                         const char* subpath)
{
    char* folder = work->destinationFolder;
    if (root->id == 0) {
        if (!CopyPath(folder, PATH_CAPACITY, subpath))
            return RC_COPY_PATH_TOO_LONG;
    } else {
        ResultCode joined = FormatResolvedFolderPath(root, subpath, folder);
        if (joined == RC_CHAIN_UNRESOLVED)
            return RC_CHAIN_UNRESOLVED;
        if (joined != RC_SUCCESS)
            return RC_COPY_PATH_TOO_LONG;
    }
    if (!AppendPath(folder, PATH_CAPACITY, "\\"))
        return RC_COPY_PATH_TOO_LONG;
    return RC_SUCCESS;
}

// The last component of path.
static const char* FindLastComponent(const char* path)
{
    const char* last = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) != FALSE && p[1] != '\0')
            ++p;
        else if (*p == '\\')
            last = p + 1;
    }
    return last;
}

// True when no listed name begins with mark.
static bool IsMarkUnused(const char* const* list, char mark)
{
    for (const char* const* entry = list; *entry != 0; ++entry) {
        if (*FindLastComponent(*entry) == mark)
            return false;
    }
    return true;
}

// Chooses the marks of the call's stand-ins, the same for the same list;
// false when the list begins its names with nearly every mark.
static bool ChooseStandInMarks(CopyWork* work, const char* const* list)
{
    work->partialMark = '\0';
    work->asideMark = '\0';
    for (const char* mark = STAND_IN_MARKS; *mark != '\0'; ++mark) {
        if (!IsMarkUnused(list, *mark))
            continue;
        if (work->partialMark == '\0') {
            work->partialMark = *mark;
        } else {
            work->asideMark = *mark;
            return true;
        }
    }
    return false;
}

// Writes into out (260 bytes) the destination path with the first letter of
// its file name replaced by mark: no longer than the destination path.
// False for a path without a file name.
static bool FormatStandInPath(char* out, const char* destination, char mark)
{
    const char* name = FindLastComponent(destination);
    if (*name == '\0')
        return false;
    const char* rest = name + 1;
    if (IsDBCSLeadByte(static_cast<BYTE>(*name)) != FALSE && name[1] != '\0')
        ++rest;
    char* p = out;
    for (const char* q = destination; q != name; ++q)
        *p++ = *q;
    *p++ = mark;
    for (const char* q = rest; *q != '\0'; ++q)
        *p++ = *q;
    *p = '\0';
    return true;
}

// True when the file at path has a name besides this one (a hard link),
// or when that cannot be read: its attributes are those of a file that
// may not be ours.
static bool MayHaveOtherNames(const char* path)
{
    HANDLE file =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    BY_HANDLE_FILE_INFORMATION information;
    BOOL read = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    return read == FALSE || information.nNumberOfLinks > 1;
}

// Clears the stand-in path for a copy made anew: deletes the file there (a
// link or hard link as itself, never what it points at). False when
// something stays: a folder, or a link to one, is never descended into or
// removed; a read-only file with other names, whose bit is that file's
// too; a file in use; an answer that may hide a file.
static bool ClearStandIn(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return IsVacantAnswer(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && MayHaveOtherNames(path))
        return false;
    return DeleteFileForced(path) == RC_SUCCESS;
}

// 98/Me: puts the finished copy in the place of the older one, which is
// never deleted before the new one is in place: the older copy is renamed
// aside, the new one into its place, and the older one back when that
// fails; only then is the older copy deleted. Should the way back fail too,
// both copies stay under their stand-in names.
static bool MoveAroundOldCopy(CopyWork* work)
{
    if (!ClearStandIn(work->asidePath) ||
        MoveFileA(work->destinationPath, work->asidePath) == FALSE)
        return false;
    if (MoveFileA(work->partialPath, work->destinationPath) == FALSE) {
        MoveFileA(work->asidePath, work->destinationPath);
        return false;
    }
    // A delete that fails leaves a stand-in, which the next install clears.
    DeleteFileForced(work->asidePath);
    return true;
}

// Puts the finished copy in the place of the file at the destination path
// (replacing: one is there), or at the vacant place: in one step where the
// system replaces in one step; else (98/Me, whose MoveFileExA answers
// ERROR_CALL_NOT_IMPLEMENTED) by renames alone.
static bool MoveOverOldCopy(CopyWork* work, bool replacing)
{
    MoveFileExFunction moveFileEx =
        reinterpret_cast<MoveFileExFunction>(FindSystemFunction("kernel32.dll", "MoveFileExA"));
    if (moveFileEx != 0) {
        if (moveFileEx(work->partialPath, work->destinationPath, MOVEFILE_REPLACE_EXISTING) !=
            FALSE)
            return true;
        if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
            return false;
    }
    if (replacing)
        return MoveAroundOldCopy(work);
    return MoveFileA(work->partialPath, work->destinationPath) != FALSE;
}

// Copies the listed file at the source path over the one at the destination
// path, by way of the partial path. False when the copy or the replace
// fails: the older copy then stays as it was, attributes included, and the
// partial copy is removed.
static bool ReplaceListedFile(CopyWork* work)
{
    if (!ClearStandIn(work->partialPath)) {
        RecordStepFailure(STEP_COPY, "could not clear", work->partialPath, "for",
                          work->sourcePath, RC_COPY_FILE_FAILED, GetLastError());
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    if (!CopyToVacantPlace(work->sourcePath, work->partialPath, true, &error)) {
        RecordStepFailure(STEP_COPY, "could not copy", work->sourcePath, "to", work->partialPath,
                          RC_COPY_FILE_FAILED, error);
        return false;
    }
    // A read-only older copy cannot be replaced: its bit is cleared only
    // now that the new copy is complete, and set again if the replace fails.
    DWORD old = GetFileAttributesA(work->destinationPath);
    bool existed = old != INVALID_FILE_ATTRIBUTES;
    bool cleared = existed && (old & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                   (old & FILE_ATTRIBUTE_READONLY) != 0 &&
                   SetFileAttributesA(work->destinationPath, FILE_ATTRIBUTE_NORMAL) != FALSE;
    if (MoveOverOldCopy(work, existed))
        return true;
    RecordStepFailure(STEP_COPY, "could not replace", work->destinationPath, "with",
                      work->partialPath, RC_COPY_FILE_FAILED, GetLastError());
    if (cleared)
        SetFileAttributesA(work->destinationPath, old);
    // On 98/Me the older copy is missing from its place when neither the
    // new one nor it could be renamed there: both then stay, as stand-ins.
    if (!existed || GetFileAttributesA(work->destinationPath) != INVALID_FILE_ATTRIBUTES)
        DeleteFileForced(work->partialPath);
    else
        work->standInsHeld = true;
    return false;
}

static ResultCode CopyListedFiles(CopyWork* work, const char* const* list)
{
    if (!ChooseStandInMarks(work, list)) {
        RecordStepFailure(STEP_COPY, "no stand-in name for the files of", work->destinationFolder,
                          0, 0, RC_COPY_FILE_FAILED, ERROR_SUCCESS);
        return RC_COPY_FILE_FAILED;
    }
    work->standInsHeld = false;
    ResultCode result = RC_SUCCESS;
    for (const char* const* entry = list; *entry != 0; ++entry) {
        if (work->standInsHeld) {
            RecordStepFailure(STEP_COPY, "not copied while an earlier file's copies stand in",
                              work->partialPath, "and", work->asidePath, RC_COPY_FILE_FAILED,
                              ERROR_SUCCESS);
            result = RC_COPY_FILE_FAILED;
            continue;
        }
        if (!FormatSourcePath(work, *entry)) {
            RecordStepFailure(STEP_COPY, "media path does not fit 260 bytes: folder",
                              work->originFolder, "file", *entry, RC_COPY_PATH_TOO_LONG,
                              ERROR_SUCCESS);
            result = RC_COPY_PATH_TOO_LONG;
            continue;
        }
        if (GetFileAttributesA(work->sourcePath) == INVALID_FILE_ATTRIBUTES) {
            RecordStepFailure(STEP_COPY, "media file missing", work->sourcePath, 0, 0,
                              RC_COPY_FILE_MISSING, GetLastError());
            result = RC_COPY_FILE_MISSING;
            continue;
        }
        if (!FormatDestinationPath(work, *entry)) {
            RecordStepFailure(STEP_COPY, "copy path does not fit 260 bytes: folder",
                              work->destinationFolder, "file", *entry, RC_COPY_PATH_TOO_LONG,
                              ERROR_SUCCESS);
            result = RC_COPY_PATH_TOO_LONG;
            continue;
        }
        if (!FormatStandInPath(work->partialPath, work->destinationPath, work->partialMark) ||
            !FormatStandInPath(work->asidePath, work->destinationPath, work->asideMark)) {
            RecordStepFailure(STEP_COPY, "no file name: folder", work->destinationFolder,
                              "file", *entry, RC_COPY_FILE_FAILED, ERROR_SUCCESS);
            result = RC_COPY_FILE_FAILED;
            continue;
        }
        if (ReplaceListedFile(work))
            LogCopiedFile(work->destinationPath);
        else
            result = RC_COPY_FILE_FAILED;
    }
    return result;
}

static ResultCode CopyPatternMatches(CopyWork* work, const char* const* list)
{
    ResultCode result = RC_SUCCESS;
    for (const char* const* entry = list; *entry != 0; ++entry) {
        if (!FormatSourcePath(work, *entry)) {
            result = RC_COPY_PATH_TOO_LONG;
            continue;
        }
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(work->sourcePath, &found);
        if (search == INVALID_HANDLE_VALUE) {
            result = RC_COPY_FILE_MISSING;
            continue;
        }
        do {
            // Every match under its own name, folders and dot names too: their
            // copy fails.
            if (CopyFoundFile(work, found.cFileName) != RC_SUCCESS)
                result = RC_COPY_PATH_TOO_LONG;
        } while (FindNextFileA(search, &found) != FALSE);
        FindClose(search);
    }
    return result;
}

// Opens a search on every entry of folder. On INVALID_HANDLE_VALUE,
// *failure says why: the pattern does not fit, or no search can be opened.
static HANDLE OpenFolderSearch(const char* folder, WIN32_FIND_DATAA* found, ResultCode* failure)
{
    char pattern[PATH_CAPACITY];
    if (!FormatPath(pattern, PATH_CAPACITY, folder, "\\", "*.*")) {
        *failure = RC_COPY_PATH_TOO_LONG;
        return INVALID_HANDLE_VALUE;
    }
    *failure = RC_COPY_NO_SOURCE;
    return FindFirstFileA(pattern, found);
}

static ResultCode CopyFolderFiles(CopyWork* work)
{
    WIN32_FIND_DATAA found;
    ResultCode failure;
    HANDLE search = OpenFolderSearch(work->originFolder, &found, &failure);
    if (search == INVALID_HANDLE_VALUE)
        return failure;
    ResultCode result = RC_SUCCESS;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            CopyFoundEntry(work, found) != RC_SUCCESS)
            result = RC_COPY_PATH_TOO_LONG;
    } while (FindNextFileA(search, &found) != FALSE);
    FindClose(search);
    return result;
}

// Copies this level's files as a copy of its own: called alone, the copy
// resolves its folder anew, as every call of the routine does; under an
// export, it takes the folder that the export resolved.
static ResultCode CopyLevelFiles(const ResolvedFolder* root, const char* subpath,
                                 const char* originFolder, bool resolveAnew)
{
    if (resolveAnew)
        return CopyFileSet(root->id, subpath, originFolder, 0, COPY_FOLDER_FILES);
    return CopyFileSetBelow(root, subpath, originFolder, 0, COPY_FOLDER_FILES);
}

static ResultCode CopyFolderTree(CopyWork* work, const ResolvedFolder* root,
                                 const char* subpath, bool resolveAnew)
{
    // This level's files first; their outcome is not reported, but a file
    // refused for its length is.
    bool refused = CopyLevelFiles(root, subpath, work->originFolder, resolveAnew) ==
                   RC_COPY_PATH_TOO_LONG;

    WIN32_FIND_DATAA found;
    ResultCode failure;
    HANDLE search = OpenFolderSearch(work->originFolder, &found, &failure);
    if (search == INVALID_HANDLE_VALUE)
        return failure;
    // The last subfolder's result stands, 0 included; only a refusal of a
    // path that does not fit is never hidden by a later subfolder.
    ResultCode result = RC_SUCCESS;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsDotName(found.cFileName))
            continue;
        const char* name = NameFoundEntry(work, found, &refused);
        if (name == 0)
            continue;
        char childDestination[PATH_CAPACITY];
        char childOrigin[PATH_CAPACITY];
        if (!FormatPath(childDestination, PATH_CAPACITY, work->destinationFolder, "", name) ||
            !FormatPath(childOrigin, PATH_CAPACITY, work->originFolder, "\\", name)) {
            refused = true;
            continue;
        }
        result = CopyFileSet(0, childDestination, childOrigin, 0, COPY_FOLDER_TREE);
        if (result == RC_COPY_PATH_TOO_LONG)
            refused = true;
    } while (FindNextFileA(search, &found) != FALSE);
    FindClose(search);
    return refused ? RC_COPY_PATH_TOO_LONG : result;
}

// True when a mode that copies listed names has none.
static bool LacksList(const char* const* list, CopyMode mode)
{
    return (mode & 2u) == 0 && (list == 0 || list[0] == 0);
}

// The copy once the destination chain exists: the destination folder below
// root, then the copies by mode.
static ResultCode CopyIntoDestination(const ResolvedFolder* root, const char* subpath,
                                      const char* originFolder, const char* const* list,
                                      CopyMode mode, bool resolveAnew)
{
    CopyWork work;
    work.originFolder = originFolder;
    ResultCode built = BuildDestinationFolder(&work, root, subpath);
    if (built != RC_SUCCESS) {
        RecordStepFailure(STEP_COPY, "no destination folder for", subpath, "from", originFolder,
                          built, ERROR_SUCCESS);
        return built;
    }

    switch (mode) {
    case COPY_LISTED_FILES:
        return CopyListedFiles(&work, list);
    case COPY_PATTERNS:
        return CopyPatternMatches(&work, list);
    case COPY_FOLDER_FILES:
        return CopyFolderFiles(&work);
    case COPY_FOLDER_TREE:
        return CopyFolderTree(&work, root, subpath, resolveAnew);
    default:
        return RC_COPY_BAD_MODE;
    }
}

ResultCode CopyFileSet(int id, const char* subpath, const char* originFolder,
                       const char* const* list, CopyMode mode)
{
    if (LacksList(list, mode))
        return RC_COPY_NO_SOURCE;
    if (CreateFolderChain(id, subpath) != RC_SUCCESS)
        return RC_COPY_CHAIN_FAILED;
    // Alone, the routine resolves its folder for the destination anew:
    // RC_CHAIN_UNRESOLVED when only this second lookup fails.
    ResolvedFolder root;
    ResolveFolderOnce(id, LOOKUP_SHELL_OR_FALLBACK, &root);
    return CopyIntoDestination(&root, subpath, originFolder, list, mode, true);
}

ResultCode CopyFileSetBelow(const ResolvedFolder* root, const char* subpath,
                            const char* originFolder, const char* const* list, CopyMode mode)
{
    if (LacksList(list, mode))
        return RC_COPY_NO_SOURCE;
    if (CreateFolderChainBelow(root, subpath) != RC_SUCCESS)
        return RC_COPY_CHAIN_FAILED;
    return CopyIntoDestination(root, subpath, originFolder, list, mode, false);
}
