// GetFolderOfPath: the folder length obeys the rule (the path less its last
// component and one byte), a success leaves a prefix of the path that ends
// on a character boundary followed by zeros up to the capacity, a refusal
// leaves the path as it was, and nothing outside the buffer is touched.
#include "FuzzSupport.h"
#include "entry/SourceFolder.h"
#include "fstool/FsTool.h"

// Length of the last run of characters that are no separator, whether or
// not backslashes follow it; the whole length when there is none.
static uint32_t LastComponentLength(const std::string& path, const std::vector<bool>& boundary)
{
    bool found = false;
    size_t lastStart = 0;
    size_t lastEnd = 0;
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '\\') {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < path.size() && !(boundary[i] && path[i] == '\\'))
            ++i;
        found = true;
        lastStart = start;
        lastEnd = i;
    }
    if (!found)
        return static_cast<uint32_t>(path.size());
    return static_cast<uint32_t>(lastEnd - lastStart);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!TakeCodePage(&data, &size))
        return 0;
    uint32_t capacity = TakeNumber(&data, &size, 700);
    std::string path = TakeFields(data, size, 1, 600)[0];

    // The buffer holds the path and its terminator, and at least capacity
    // bytes, whatever the caller claims.
    size_t bufferSize = path.size() + 1 > capacity ? path.size() + 1 : capacity;
    GuardedBuffer buffer(bufferSize, 0x77);
    memcpy(buffer.Data(), path.c_str(), path.size() + 1);
    std::string before = buffer.Snapshot();

    uint32_t inOut = capacity;
    ResultCode result = GetFolderOfPath(buffer.Data(), &inOut);
    buffer.CheckGuards();

    if (path.size() >= PATH_CAPACITY) {
        FUZZ_CHECK(result != RC_SUCCESS, "a %zu-byte path was accepted", path.size());
        FUZZ_CHECK(buffer.Snapshot() == before, "a refused %zu-byte path was changed",
                   path.size());
        return 0;
    }

    std::vector<bool> boundary = CharacterBoundaries(path);
    uint32_t lastLength = LastComponentLength(path, boundary);
    uint32_t folderLength = static_cast<uint32_t>(path.size()) - lastLength - 1u;
    FUZZ_CHECK(inOut == folderLength, "capacity %u on return, expected the folder length %u",
               inOut, folderLength);

    if (capacity <= folderLength) {
        FUZZ_CHECK(result == RC_FOLDER_OF_PATH_FAILED,
                   "result 0x%08x for capacity %u and folder length %u, expected 0x%08x", result,
                   capacity, folderLength, RC_FOLDER_OF_PATH_FAILED);
        FUZZ_CHECK(buffer.Snapshot() == before, "a refused path was changed");
        return 0;
    }
    FUZZ_CHECK(result == RC_SUCCESS, "result 0x%08x for capacity %u and folder length %u",
               result, capacity, folderLength);
    size_t kept = BoundaryAtOrBelow(boundary, folderLength);
    FUZZ_CHECK(memcmp(buffer.Data(), path.data(), kept) == 0,
               "the folder is no prefix of the path (%u bytes)", folderLength);
    for (size_t i = kept; i < capacity; ++i)
        FUZZ_CHECK(buffer.Data()[i] == 0, "byte %zu of the folder (length %zu) is 0x%02x", i,
                   kept, static_cast<unsigned char>(buffer.Data()[i]));
    for (size_t i = capacity; i < bufferSize; ++i)
        FUZZ_CHECK(buffer.Data()[i] == before[i], "byte %zu past the capacity %u written", i,
                   capacity);
    return 0;
}
