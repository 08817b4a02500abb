// Cuts a path down to its folder in place, by the length rule: the folder
// is the path less its last component and the one byte in front of it.
#include <string.h>

#include "entry/SourceFolder.h"
#include "fstool/FsTool.h"

ResultCode GetFolderOfPath(char* path, uint32_t* capacity)
{
    if (path == 0 || capacity == 0)
        return RC_FOLDER_OF_PATH_FAILED;

    // Refuse what would not fit the working copies; never read past them.
    uint32_t length = GetTextLength(path, PATH_CAPACITY);
    if (length >= PATH_CAPACITY)
        return RC_FOLDER_OF_PATH_TOO_LONG;

    char split[PATH_CAPACITY];
    char intact[PATH_CAPACITY];
    memcpy(split, path, length + 1);
    memcpy(intact, path, length + 1);

    char* cursor = split;
    char* last = 0;
    for (char* component = SplitNextComponent(&cursor); component != 0;
         component = SplitNextComponent(&cursor))
        last = component;

    // No component at all: the whole path counts as the last one, and the
    // folder length wraps to 0xFFFFFFFF.
    uint32_t lastLength = last != 0 ? static_cast<uint32_t>(strlen(last)) : length;
    uint32_t folderLength = length - lastLength - 1u;

    if (*capacity <= folderLength) {
        *capacity = folderLength;
        return RC_FOLDER_OF_PATH_FAILED;
    }
    memset(path, 0, *capacity);
    CopyBytesMultibyte(path, intact, folderLength);
    *capacity = folderLength;
    return RC_SUCCESS;
}
