// The splitter: every component is a non-empty run of whole characters
// without a separator, everything between components is backslashes, the
// cursor only moves forward, and two splits with their own cursors do not
// interfere.
#include "FuzzSupport.h"
#include "fstool/FsTool.h"

// Splits two fuzzed texts with SplitNextComponent, first each alone and then in alternation.
// SplitAll checks every returned component against the unmodified std::string while the splitter
// works on a guarded copy. The lists it returns are then the reference for the alternating run,
// which must give the same components in the same order.
struct Component {
    size_t start;
    std::string text;
};

// covered is the end of the last component, so each pass checks the gap before the next one. For
// a\\bc the first call gives [0, 1) and cursor 2, the second gives [3, 5) and cursor 5, and the
// third returns null.
static std::vector<Component> SplitAll(const std::string& text)
{
    GuardedText buffer(text);
    std::vector<bool> boundary = CharacterBoundaries(text);
    std::vector<Component> components;
    char* base = buffer.Data();
    char* cursor = base;
    size_t covered = 0;
    for (size_t calls = 0;; ++calls) {
        // Each component takes at least one byte, so n bytes allow at most n components and one
        // final null call; more means the splitter is not advancing.
        FUZZ_CHECK(calls <= text.size(), "more than %zu calls for a %zu-byte text", calls,
                   text.size());
        char* before = cursor;
        char* component = SplitNextComponent(&cursor);
        FUZZ_CHECK(cursor >= before && cursor <= base + text.size(),
                   "cursor moved from offset %td to %td", before - base, cursor - base);
        if (component == 0) {
            FUZZ_CHECK(cursor == base + text.size(), "done with the cursor at %td of %zu",
                       cursor - base, text.size());
            FUZZ_CHECK(SplitNextComponent(&cursor) == 0, "a component after the end");
            break;
        }
        size_t start = static_cast<size_t>(component - base);
        // The splitter ends a component with a zero in the buffer. The text itself has no zero
        // bytes, since TakeFields splits at them, so strlen finds that zero or the final
        // terminator.
        size_t length = strlen(component);
        FUZZ_CHECK(length > 0, "an empty component at %zu", start);
        FUZZ_CHECK(start >= covered && start + length <= text.size(),
                   "component [%zu, %zu) outside the rest [%zu, %zu)", start, start + length,
                   covered, text.size());
        for (size_t i = covered; i < start; ++i)
            FUZZ_CHECK(text[i] == '\\', "byte 0x%02x at %zu skipped as a separator",
                       static_cast<unsigned char>(text[i]), i);
        FUZZ_CHECK(memcmp(component, text.data() + start, length) == 0,
                   "component at %zu differs from the text", start);
        // boundary has one entry more than the text has bytes, so the index is valid for a
        // component that reaches the end.
        FUZZ_CHECK(boundary[start] && boundary[start + length],
                   "component [%zu, %zu) cuts a double-byte character", start, start + length);
        FUZZ_CHECK(start + length == text.size() || text[start + length] == '\\',
                   "component [%zu, %zu) ends before byte 0x%02x, no separator", start,
                   start + length, static_cast<unsigned char>(text[start + length]));
        // A backslash value that is the second byte of a double-byte character is part of the
        // component, so only one on a boundary counts as a separator.
        for (size_t i = start; i < start + length; ++i)
            FUZZ_CHECK(!(boundary[i] && text[i] == '\\'), "separator at %zu inside a component",
                       i);
        // The cursor skips the one separator that ended the component, but stays on the terminator
        // when the component ends the text.
        FUZZ_CHECK(cursor == base + start + length + (start + length < text.size() ? 1 : 0),
                   "cursor at %td after component [%zu, %zu)", cursor - base, start,
                   start + length);
        Component c = {start, std::string(component, length)};
        components.push_back(c);
        covered = start + length;
    }
    // Trailing backslashes produce no component; for a text of backslashes alone covered stays 0
    // and the whole text is checked here.
    for (size_t i = covered; i < text.size(); ++i)
        FUZZ_CHECK(text[i] == '\\', "byte 0x%02x at %zu after the last component",
                   static_cast<unsigned char>(text[i]), i);
    return components;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!TakeCodePage(&data, &size))
        return 0;
    std::vector<std::string> fields = TakeFields(data, size, 2, 1024);
    std::vector<Component> first = SplitAll(fields[0]);
    std::vector<Component> second = SplitAll(fields[1]);

    // Two splits, interleaved, each with its own cursor.
    GuardedText a(fields[0]);
    GuardedText b(fields[1]);
    char* cursorA = a.Data();
    char* cursorB = b.Data();
    size_t atA = 0;
    size_t atB = 0;
    for (;;) {
        char* nextA = SplitNextComponent(&cursorA);
        char* nextB = SplitNextComponent(&cursorB);
        // The shorter text runs out first, and its finished cursor must keep returning null until
        // the other is done.
        if (nextA == 0 && nextB == 0)
            break;
        if (nextA != 0) {
            FUZZ_CHECK(atA < first.size() && first[atA].text == nextA,
                       "interleaved split: component %zu of the first text differs", atA);
            ++atA;
        }
        if (nextB != 0) {
            FUZZ_CHECK(atB < second.size() && second[atB].text == nextB,
                       "interleaved split: component %zu of the second text differs", atB);
            ++atB;
        }
    }
    // The checks in the loop catch extra or different components; the totals catch a split that
    // stopped early.
    FUZZ_CHECK(atA == first.size() && atB == second.size(),
               "interleaved splits gave %zu and %zu components, alone %zu and %zu", atA, atB,
               first.size(), second.size());
    return 0;
}
