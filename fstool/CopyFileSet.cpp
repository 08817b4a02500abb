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
};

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

// Copies one file found in the origin folder, never replacing; the copy's
// outcome is not examined. RC_COPY_PATH_TOO_LONG when its paths do not fit.
static ResultCode CopyFoundFile(CopyWork* work, const char* name)
{
    if (!FormatFilePaths(work, name))
        return RC_COPY_PATH_TOO_LONG;
    CopyFileA(work->sourcePath, work->destinationPath, TRUE);
    return RC_SUCCESS;
}

static ResultCode BuildDestinationFolder(CopyWork* work, int id, const char* subpath)
{
    char* folder = work->destinationFolder;
    if (id == 0) {
        if (!CopyPath(folder, PATH_CAPACITY, subpath))
            return RC_COPY_PATH_TOO_LONG;
    } else {
        ResultCode joined = FormatSpecialFolderPath(id, LOOKUP_SHELL_OR_FALLBACK, subpath, folder);
        if (joined == RC_CHAIN_UNRESOLVED)
            return RC_CHAIN_UNRESOLVED;
        if (joined != RC_SUCCESS)
            return RC_COPY_PATH_TOO_LONG;
    }
    if (!AppendPath(folder, PATH_CAPACITY, "\\"))
        return RC_COPY_PATH_TOO_LONG;
    return RC_SUCCESS;
}

static ResultCode CopyListedFiles(CopyWork* work, const char* const* list)
{
    ResultCode result = RC_SUCCESS;
    for (const char* const* entry = list; *entry != 0; ++entry) {
        if (!FormatSourcePath(work, *entry)) {
            result = RC_COPY_PATH_TOO_LONG;
            continue;
        }
        if (GetFileAttributesA(work->sourcePath) == INVALID_FILE_ATTRIBUTES) {
            result = RC_COPY_FILE_MISSING;
            continue;
        }
        if (!FormatDestinationPath(work, *entry)) {
            result = RC_COPY_PATH_TOO_LONG;
            continue;
        }
        // Makes a read-only copy at the destination replaceable; fails
        // harmlessly when there is none yet.
        SetFileAttributesA(work->destinationPath, FILE_ATTRIBUTE_NORMAL);
        if (CopyFileA(work->sourcePath, work->destinationPath, FALSE) == FALSE)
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

static ResultCode CopyFolderTree(CopyWork* work, int id, const char* subpath)
{
    // This level's files first; their outcome is not reported, but a file
    // refused for its length is.
    bool refused = CopyFileSet(id, subpath, work->originFolder, 0, COPY_FOLDER_FILES) ==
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

ResultCode CopyFileSet(int id, const char* subpath, const char* originFolder,
                       const char* const* list, CopyMode mode)
{
    if ((mode & 2u) == 0 && (list == 0 || list[0] == 0))
        return RC_COPY_NO_SOURCE;
    if (CreateFolderChain(id, subpath) != RC_SUCCESS)
        return RC_COPY_CHAIN_FAILED;

    CopyWork work;
    work.originFolder = originFolder;
    ResultCode built = BuildDestinationFolder(&work, id, subpath);
    if (built != RC_SUCCESS)
        return built;

    switch (mode) {
    case COPY_LISTED_FILES:
        return CopyListedFiles(&work, list);
    case COPY_PATTERNS:
        return CopyPatternMatches(&work, list);
    case COPY_FOLDER_FILES:
        return CopyFolderFiles(&work);
    case COPY_FOLDER_TREE:
        return CopyFolderTree(&work, id, subpath);
    default:
        return RC_COPY_BAD_MODE;
    }
}
