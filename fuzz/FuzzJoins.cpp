// The bounded joins: a result that fits with its terminator is written
// whole; one that does not is refused and leaves the buffer as it was;
// nothing is written past the capacity or outside the buffer.
#include "FuzzSupport.h"
#include "fstool/FsTool.h"

// Turns one fuzz input into a single join call and compares the outcome with the same join done on
// std::string. The input is consumed in a fixed order: code page, kind byte, capacity, then up to
// three texts separated by zero bytes. The kind selects the function and decides whether the
// output buffer also supplies the first text, in which case it is filled before the call. A
// snapshot taken just before the call is what a refused join is compared with.
enum JoinKind {
    FORMAT_INTO_OTHER,   // FormatPath into a buffer of its own
    FORMAT_ONTO_FIRST,   // FormatPath with out == first
    APPEND,              // AppendPath
    COPY_INTO_OTHER,     // CopyPath
    COPY_ONTO_ITSELF,    // CopyPath with out == source
    SHORTCUT_ONTO_FOLDER, // FormatShortcutPath with out == folder
    JOIN_KINDS
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Choosing the code page may use up the input, and data[0] is read next, so an empty rest has
    // to stop here.
    if (!TakeCodePage(&data, &size) || size == 0)
        return 0;
    JoinKind kind = static_cast<JoinKind>(data[0] % JOIN_KINDS);
    ++data;
    --size;
    uint32_t capacity = TakeNumber(&data, &size, 600);
    std::vector<std::string> fields = TakeFields(data, size, 3, 700);
    const std::string& first = fields[0];
    const std::string& separator = fields[1];
    const std::string& second = fields[2];

    bool inPlace = kind == FORMAT_ONTO_FIRST || kind == APPEND || kind == COPY_ONTO_ITSELF ||
                   kind == SHORTCUT_ONTO_FOLDER;
    size_t bufferSize = capacity;
    // The buffer must hold the first text even when the claimed capacity is smaller: with capacity
    // 10 and a 20-byte text it gets 21 bytes, while the join is still told 10.
    if (inPlace && first.size() + 1 > bufferSize)
        bufferSize = first.size() + 1;
    GuardedBuffer out(bufferSize, 0xCC);
    if (inPlace)
        memcpy(out.Data(), first.c_str(), first.size() + 1);
    std::string before = out.Snapshot();
    GuardedText firstText(first);
    GuardedText separatorText(separator);
    GuardedText secondText(second);

    std::string expected;
    bool done = false;
    switch (kind) {
    case FORMAT_INTO_OTHER:
        expected = first + separator + second;
        done = FormatPath(out.Data(), capacity, firstText.Data(), separatorText.Data(),
                          secondText.Data());
        break;
    case FORMAT_ONTO_FIRST:
        expected = first + separator + second;
        done = FormatPath(out.Data(), capacity, out.Data(), separatorText.Data(),
                          secondText.Data());
        break;
    case APPEND:
        expected = first + second;
        done = AppendPath(out.Data(), capacity, secondText.Data());
        break;
    case COPY_INTO_OTHER:
        expected = first;
        done = CopyPath(out.Data(), capacity, firstText.Data());
        break;
    case COPY_ONTO_ITSELF:
        expected = first;
        done = CopyPath(out.Data(), capacity, out.Data());
        break;
    case SHORTCUT_ONTO_FOLDER:
        // "a" and "b" give a\b.lnk, 7 bytes, so the smallest capacity that takes it is 8.
        expected = first + "\\" + second + ".lnk";
        done = FormatShortcutPath(out.Data(), capacity, out.Data(), secondText.Data());
        break;
    default:
        return 0;
    }
    out.CheckGuards();
    FUZZ_CHECK(firstText.Snapshot() == first + '\0' && separatorText.Snapshot() == separator + '\0' &&
                   secondText.Snapshot() == second + '\0',
               "join %d changed an input", kind);

    // Strictly less, because the terminator needs a byte too: 9 bytes fit capacity 10, 10 bytes do
    // not, and nothing fits capacity 0.
    bool fits = expected.size() < capacity;
    FUZZ_CHECK(done == fits, "join %d of %zu bytes into capacity %u returned %d", kind,
               expected.size(), capacity, done);
    if (!fits) {
        FUZZ_CHECK(out.Snapshot() == before, "join %d refused but changed the buffer", kind);
        return 0;
    }
    FUZZ_CHECK(memcmp(out.Data(), expected.c_str(), expected.size() + 1) == 0,
               "join %d wrote other bytes than the %zu-byte result", kind, expected.size());
    std::string after = out.Snapshot();
    for (size_t i = capacity; i < bufferSize; ++i)
        FUZZ_CHECK(after[i] == before[i], "join %d wrote byte %zu past the capacity %u", kind, i,
                   capacity);
    return 0;
}
