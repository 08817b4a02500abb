// Creates the missing folders of a chain, outer first.
#include <windows.h>

#include "fstool/FsTool.h"

// Moves the server and share of a network path from the split at *cursor
// into base as \\server\share, the root that the chain never creates.
// RC_CHAIN_CREATE_FAILED for a server without a share, where no folder can
// be; 0 with base empty for backslashes alone, which name no folder.
static ResultCode TakeShareRoot(char* base, char** cursor)
{
    char* server = SplitNextComponent(cursor);
    if (server == 0)
        return RC_SUCCESS;
    char* share = SplitNextComponent(cursor);
    if (share == 0)
        return RC_CHAIN_CREATE_FAILED;
    if (!FormatPath(base, PATH_CAPACITY, "\\\\", "", server) ||
        !JoinFolderPath(base, PATH_CAPACITY, base, share))
        return RC_CHAIN_PATH_TOO_LONG;
    return RC_SUCCESS;
}

// True for the \\?\ and \\.\ forms, which name no server and share: no
// shell answers with them, and taken as a share root they would make
// "?" a server and "UNC" or a drive its share.
static bool IsDevicePathForm(const char* path)
{
    return path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') &&
           path[3] == '\\';
}

// Tests one folder of the chain and creates it when nothing of its name
// exists. Anything found in the test counts as present, a file too.
static bool CreateChainFolder(const char* path)
{
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return true;
    if (CreateDirectoryA(path, 0) != FALSE) {
        LogStepOutcome("created folder", path, 0, 0);
        return true;
    }
    // Another setup may have created it since the test; a file of that name
    // still leaves no folder to go on in.
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
        RecordStepFailure(STEP_FOLDER_CHAIN, "could not create folder", path, 0, 0,
                          RC_CHAIN_CREATE_FAILED, error);
        return false;
    }
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return true;
    RecordStepFailure(STEP_FOLDER_CHAIN, "a file stands where the folder belongs", path, 0, 0,
                      RC_CHAIN_CREATE_FAILED, error);
    return false;
}

// Records a chain refused before any folder was tested, and returns code.
static ResultCode RefuseChain(ResultCode code, const char* path)
{
    RecordStepFailure(STEP_FOLDER_CHAIN,
                      code == RC_CHAIN_UNRESOLVED ? "the special folder does not resolve for"
                      : code == RC_CHAIN_PATH_TOO_LONG ? "does not fit 260 bytes:"
                                                      : "names no folder that can be made:",
                      path, 0, 0, code, ERROR_SUCCESS);
    return code;
}

ResultCode CreateFolderChain(int id, const char* path)
{
    ResolvedFolder folder;
    ResolveFolderOnce(id, LOOKUP_SHELL_OR_FALLBACK, &folder);
    return CreateFolderChainBelow(&folder, path);
}

ResultCode CreateFolderChainBelow(const ResolvedFolder* folder, const char* path)
{
    char base[PATH_CAPACITY];
    char rest[PATH_CAPACITY];
    ZeroMemory(base, sizeof base);
    int id = folder->id;

    // The base is the root that is never tested or created, with the
    // backslash the first folder is joined with: the special folder, a
    // network share, or the current drive's root. A drive-letter path has
    // none: its drive is the chain's first component.
    if (id != 0) {
        ResultCode resolved = FormatResolvedFolderPath(folder, "", base);
        if (resolved != RC_SUCCESS)
            return RefuseChain(resolved, path);
    }
    if (!CopyPath(rest, PATH_CAPACITY, path))
        return RefuseChain(RC_CHAIN_PATH_TOO_LONG, path);
    char* cursor = rest;
    if (id == 0 && IsDevicePathForm(path))
        return RefuseChain(RC_CHAIN_CREATE_FAILED, path);
    if (id == 0 && path[0] == '\\') {
        ResultCode root = path[1] == '\\' ? TakeShareRoot(base, &cursor) : RC_SUCCESS;
        if (root != RC_SUCCESS)
            return RefuseChain(root, path);
        if (!AppendPath(base, PATH_CAPACITY, "\\"))
            return RefuseChain(RC_CHAIN_PATH_TOO_LONG, path);
    }

    // Join the whole chain before touching the disk, so that a chain that
    // does not fit is refused whole and no cut-down part of it is created.
    uint32_t ends[PATH_CAPACITY];
    uint32_t count = 0;
    for (char* component = SplitNextComponent(&cursor); component != 0;
         component = SplitNextComponent(&cursor)) {
        if ((count > 0 && !AppendPath(base, PATH_CAPACITY, "\\")) ||
            !AppendPath(base, PATH_CAPACITY, component))
            return RefuseChain(RC_CHAIN_PATH_TOO_LONG, path);
        ends[count++] = GetTextLength(base, PATH_CAPACITY);
    }

    // Test and create the growing prefixes; a later success never clears
    // an earlier failure.
    ResultCode result = RC_SUCCESS;
    for (uint32_t i = 0; i < count; ++i) {
        char cut = base[ends[i]];
        base[ends[i]] = '\0';
        if (!CreateChainFolder(base))
            result = RC_CHAIN_CREATE_FAILED;
        base[ends[i]] = cut;
    }
    return result;
}
