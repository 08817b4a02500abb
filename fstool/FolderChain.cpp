// Creates the missing folders of a chain, outer first.
#include <windows.h>

#include "fstool/FsTool.h"

ResultCode CreateFolderChain(int id, const char* path)
{
    char base[PATH_CAPACITY];
    char rest[PATH_CAPACITY];
    ZeroMemory(base, sizeof base);

    const char* chain = path;
    if (id != 0) {
        if (!ResolveSpecialFolder(id, base))
            return RC_CHAIN_UNRESOLVED;
        if (!AppendPath(base, PATH_CAPACITY, "\\"))
            return RC_CHAIN_PATH_TOO_LONG;
        if (chain[0] == '\\')
            ++chain;
    }
    if (!CopyPath(rest, PATH_CAPACITY, chain))
        return RC_CHAIN_PATH_TOO_LONG;

    // Join the whole chain before touching the disk, so that a chain that
    // does not fit is refused whole and no cut-down part of it is created.
    uint32_t ends[PATH_CAPACITY];
    uint32_t count = 0;
    char* cursor = rest;
    for (char* component = SplitNextComponent(&cursor); component != 0;
         component = SplitNextComponent(&cursor)) {
        if (count > 0 && !AppendPath(base, PATH_CAPACITY, "\\"))
            return RC_CHAIN_PATH_TOO_LONG;
        if (!AppendPath(base, PATH_CAPACITY, component))
            return RC_CHAIN_PATH_TOO_LONG;
        ends[count++] = GetTextLength(base, PATH_CAPACITY);
    }

    // Test and create the growing prefixes; a later success never clears
    // an earlier failure.
    ResultCode result = RC_SUCCESS;
    for (uint32_t i = 0; i < count; ++i) {
        char cut = base[ends[i]];
        base[ends[i]] = '\0';
        if (GetFileAttributesA(base) == INVALID_FILE_ATTRIBUTES) {
            if (CreateDirectoryA(base, 0) == FALSE)
                result = RC_CHAIN_CREATE_FAILED;
        }
        base[ends[i]] = cut;
    }
    return result;
}
