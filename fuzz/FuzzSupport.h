// What the fuzz targets share: buffers with guard bytes, the character
// boundaries of a text under the selected code page, and the check that
// stops a run on the first broken property.
#ifndef ARRAYMON_FUZZ_FUZZSUPPORT_H
#define ARRAYMON_FUZZ_FUZZSUPPORT_H

#include <sanitizer/asan_interface.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "LeadBytes.h"

#define FUZZ_CHECK(condition, ...)                                                         \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "property failed under code page %u: %s\n  ", SelectedCodePage(), \
                    #condition);                                                           \
            fprintf(stderr, __VA_ARGS__);                                                  \
            fputc('\n', stderr);                                                           \
            abort();                                                                       \
        }                                                                                  \
    } while (0)

// size usable bytes between two guard zones. The guards are poisoned, so
// the sanitizer reports any access to them at once, and hold a pattern that
// CheckGuards verifies as well.
class GuardedBuffer {
public:
    static const size_t GUARD = 64;
    static const unsigned char GUARD_BYTE = 0xA5;

    GuardedBuffer(size_t size, unsigned char fill)
        : storage_(static_cast<unsigned char*>(malloc(size + 2 * GUARD))), size_(size)
    {
        memset(storage_, GUARD_BYTE, GUARD);
        memset(storage_ + GUARD, fill, size);
        memset(storage_ + GUARD + size, GUARD_BYTE, GUARD);
        ASAN_POISON_MEMORY_REGION(storage_, GUARD);
        ASAN_POISON_MEMORY_REGION(storage_ + GUARD + size, GUARD);
    }
    ~GuardedBuffer()
    {
        CheckGuards();
        free(storage_);
    }
    char* Data() { return reinterpret_cast<char*>(storage_ + GUARD); }
    size_t Size() const { return size_; }
    // A copy of the usable bytes, to compare with later.
    std::string Snapshot() { return std::string(Data(), size_); }
    void CheckGuards()
    {
        ASAN_UNPOISON_MEMORY_REGION(storage_, GUARD);
        ASAN_UNPOISON_MEMORY_REGION(storage_ + GUARD + size_, GUARD);
        for (size_t i = 0; i < GUARD; ++i) {
            FUZZ_CHECK(storage_[i] == GUARD_BYTE, "byte %zu before a %zu-byte buffer written",
                       GUARD - i, size_);
            FUZZ_CHECK(storage_[GUARD + size_ + i] == GUARD_BYTE,
                       "byte %zu past a %zu-byte buffer written", i, size_);
        }
        ASAN_POISON_MEMORY_REGION(storage_, GUARD);
        ASAN_POISON_MEMORY_REGION(storage_ + GUARD + size_, GUARD);
    }

private:
    GuardedBuffer(const GuardedBuffer&);
    GuardedBuffer& operator=(const GuardedBuffer&);
    unsigned char* storage_;
    size_t size_;
};

// A zero-terminated copy of text in a buffer of exactly its size.
class GuardedText : public GuardedBuffer {
public:
    explicit GuardedText(const std::string& text) : GuardedBuffer(text.size() + 1, 0)
    {
        memcpy(Data(), text.c_str(), text.size() + 1);
    }
};

// Splits the input at zero bytes into at most count fields, each cut to
// limit bytes; missing fields are empty.
inline std::vector<std::string> TakeFields(const uint8_t* data, size_t size, size_t count,
                                           size_t limit)
{
    std::vector<std::string> fields(count);
    size_t field = 0;
    for (size_t i = 0; i < size && field < count; ++i) {
        if (data[i] == 0)
            ++field;
        else if (fields[field].size() < limit)
            fields[field] += static_cast<char>(data[i]);
    }
    return fields;
}

// boundary[i] is true when a character of text starts at i, and at the end:
// a lead byte and the byte after it are one character, unless that byte is
// the terminator.
inline std::vector<bool> CharacterBoundaries(const std::string& text)
{
    std::vector<bool> boundary(text.size() + 1, false);
    size_t i = 0;
    while (i < text.size()) {
        boundary[i] = true;
        i += IsLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    }
    boundary[text.size()] = true;
    return boundary;
}

// The largest character boundary not above limit.
inline size_t BoundaryAtOrBelow(const std::vector<bool>& boundary, size_t limit)
{
    while (!boundary[limit])
        --limit;
    return limit;
}

inline uint32_t TakeNumber(const uint8_t** data, size_t* size, uint32_t modulus)
{
    uint32_t value = 0;
    for (int i = 0; i < 2 && *size > 0; ++i) {
        value |= static_cast<uint32_t>((*data)[0]) << (8 * i);
        ++*data;
        --*size;
    }
    return value % modulus;
}

#endif
