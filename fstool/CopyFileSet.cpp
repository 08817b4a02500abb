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
    char partialPath[PATH_CAPACITY]; // mode 0: the copy in the making, beside its place
};

// A listed file is copied in full under the destination path with this
// appended, and only then takes the place of the older copy, so that a copy
// cut short (a full disk) never replaces a working one. The name is fixed,
// so that a copy left by a setup that was stopped half way is replaced by
// the next install, and lies in the install folder, which uninstall removes.
static const char PARTIAL_SUFFIX[] = ".new";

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
static bool IsPathVacant(const char* path)
{
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return false;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Copies one file found in the origin folder, never replacing; the copy's
// outcome is not reported. A copy that fails after it made the file (a
// full disk) removes what it wrote, so that no cut file stays for a later
// copy to pass over; a file that was there before is never touched.
// RC_COPY_PATH_TOO_LONG when its paths do not fit.
static ResultCode CopyFoundFile(CopyWork* work, const char* name)
{
    if (!FormatFilePaths(work, name))
        return RC_COPY_PATH_TOO_LONG;
    bool vacant = IsPathVacant(work->destinationPath);
    if (CopyFileA(work->sourcePath, work->destinationPath, TRUE) != FALSE)
        return RC_SUCCESS;
    // A file that another program made there meanwhile fails the copy as
    // existing, and stays.
    DWORD error = GetLastError();
    if (vacant && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
        DeleteFileForced(work->destinationPath);
    return RC_SUCCESS;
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

// Puts the finished copy at partial in the place of the file at
// destination (replacing: one is there), or at the vacant place. The
// 2000/XP family replaces in one step. The 98/Me family has no such call
// (its kernel32 answers ERROR_CALL_NOT_IMPLEMENTED): there the old copy is
// deleted, then the new one renamed; a delete that fails (the file is in
// use) leaves the old copy.
static bool MoveOverOldCopy(const char* partial, const char* destination, bool replacing)
{
    if (HasWideFileNames()) {
        MoveFileExFunction moveFileEx = reinterpret_cast<MoveFileExFunction>(
            FindSystemFunction("kernel32.dll", "MoveFileExA"));
        if (moveFileEx != 0)
            return moveFileEx(partial, destination, MOVEFILE_REPLACE_EXISTING) != FALSE;
    }
    if (replacing && DeleteFileA(destination) == FALSE)
        return false;
    return MoveFileA(partial, destination) != FALSE;
}

// Copies the listed file at the source path over the one at the destination
// path, by way of the partial path. False when the copy or the replace
// fails: the older copy then stays as it was, attributes included, and the
// partial copy is removed.
static bool ReplaceListedFile(CopyWork* work)
{
    // A partial copy that a stopped setup left may be read-only, as media
    // files are; it fails harmlessly when there is none.
    SetFileAttributesA(work->partialPath, FILE_ATTRIBUTE_NORMAL);
    if (CopyFileA(work->sourcePath, work->partialPath, FALSE) == FALSE) {
        RecordStepFailure(STEP_COPY, "could not copy", work->sourcePath, "to", work->partialPath,
                          RC_COPY_FILE_FAILED, GetLastError());
        DeleteFileForced(work->partialPath);
        return false;
    }
    // A read-only older copy cannot be replaced: its bit is cleared only
    // now that the new copy is complete, and set again if the replace fails.
    DWORD old = GetFileAttributesA(work->destinationPath);
    bool existed = old != INVALID_FILE_ATTRIBUTES;
    bool cleared = existed && (old & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                   (old & FILE_ATTRIBUTE_READONLY) != 0 &&
                   SetFileAttributesA(work->destinationPath, FILE_ATTRIBUTE_NORMAL) != FALSE;
    if (MoveOverOldCopy(work->partialPath, work->destinationPath, existed))
        return true;
    RecordStepFailure(STEP_COPY, "could not replace", work->destinationPath, "with",
                      work->partialPath, RC_COPY_FILE_FAILED, GetLastError());
    if (cleared)
        SetFileAttributesA(work->destinationPath, old);
    // On 98/Me the old copy is gone when the rename after its delete failed:
    // the partial copy is then the only one, and stays for the next install.
    if (!existed || GetFileAttributesA(work->destinationPath) != INVALID_FILE_ATTRIBUTES)
        DeleteFileForced(work->partialPath);
    return false;
}

static ResultCode CopyListedFiles(CopyWork* work, const char* const* list)
{
    ResultCode result = RC_SUCCESS;
    for (const char* const* entry = list; *entry != 0; ++entry) {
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
        if (!FormatDestinationPath(work, *entry) ||
            !FormatPath(work->partialPath, PATH_CAPACITY, work->destinationPath, "",
                        PARTIAL_SUFFIX)) {
            RecordStepFailure(STEP_COPY, "copy path does not fit 260 bytes: folder",
                              work->destinationFolder, "file", *entry, RC_COPY_PATH_TOO_LONG,
                              ERROR_SUCCESS);
            result = RC_COPY_PATH_TOO_LONG;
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
            CopyFoundFile(work, found.cFileName) != RC_SUCCESS)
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
        char childDestination[PATH_CAPACITY];
        char childOrigin[PATH_CAPACITY];
        if (!FormatPath(childDestination, PATH_CAPACITY, work->destinationFolder, "",
                        found.cFileName) ||
            !FormatPath(childOrigin, PATH_CAPACITY, work->originFolder, "\\", found.cFileName)) {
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
