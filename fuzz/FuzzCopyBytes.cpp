// The byte-count copy: exactly count bytes of dest are written, holding
// the longest prefix of the source that fits and ends on a character
// boundary, then zeros; the source is read no further than its terminator.
#include "FuzzSupport.h"
#include "fstool/FsTool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!TakeCodePage(&data, &size))
        return 0;
    uint32_t count = TakeNumber(&data, &size, 600);
    std::string source = TakeFields(data, size, 1, 1024)[0];

    GuardedText sourceBuffer(source);
    GuardedBuffer dest(count, 0xCC);
    CopyBytesMultibyte(dest.Data(), sourceBuffer.Data(), count);
    dest.CheckGuards();
    sourceBuffer.CheckGuards();
    FUZZ_CHECK(memcmp(sourceBuffer.Data(), source.c_str(), source.size() + 1) == 0,
               "the source was changed");

    std::vector<bool> boundary = CharacterBoundaries(source);
    size_t limit = count < source.size() ? count : source.size();
    size_t copied = BoundaryAtOrBelow(boundary, limit);
    FUZZ_CHECK(memcmp(dest.Data(), source.data(), copied) == 0,
               "the first %zu bytes differ from the source (count %u, source %zu bytes)", copied,
               count, source.size());
    for (size_t i = copied; i < count; ++i)
        FUZZ_CHECK(dest.Data()[i] == 0,
                   "byte %zu is 0x%02x, not zero (count %u, %zu bytes copied)", i,
                   static_cast<unsigned char>(dest.Data()[i]), count, copied);
    return 0;
}
