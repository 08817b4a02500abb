// Path text helpers shared by the module start-up and the toolkit: the
// multibyte-aware splitter, the byte-count copy and the bounded joins.
// Only the lead-byte classification comes from the system.
#include <windows.h>

#include "fstool/FsTool.h"

static bool IsLeadByte(char c)
{
    return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
}

char* SplitNextComponent(char** cursor)
{
    char* p = *cursor;
    while (*p == '\\')
        ++p;
    if (*p == '\0') {
        *cursor = p;
        return 0;
    }
    char* start = p;
    while (*p != '\0' && *p != '\\') {
        if (IsLeadByte(*p) && p[1] != '\0')
            p += 2;
        else
            ++p;
    }
    if (*p != '\0')
        *p++ = '\0';
    *cursor = p;
    return start;
}

void CopyBytesMultibyte(char* dest, const char* source, uint32_t count)
{
    uint32_t i = 0;
    while (i < count && source[i] != '\0') {
        if (IsLeadByte(source[i]) && source[i + 1] != '\0') {
            if (i + 1 == count) {
                // The character would be cut in half.
                dest[i++] = '\0';
                break;
            }
            dest[i] = source[i];
            dest[i + 1] = source[i + 1];
            i += 2;
        } else {
            dest[i] = source[i];
            ++i;
        }
    }
    while (i < count)
        dest[i++] = '\0';
}

uint32_t GetTextLength(const char* text, uint32_t limit)
{
    uint32_t length = 0;
    while (length < limit && text[length] != '\0')
        ++length;
    return length;
}

bool FormatPath(char* out, uint32_t capacity, const char* first, const char* separator,
                const char* second)
{
    if (capacity == 0)
        return false;
    uint32_t firstLength = GetTextLength(first, capacity);
    uint32_t separatorLength = GetTextLength(separator, capacity);
    uint32_t secondLength = GetTextLength(second, capacity);
    // Each part is shorter than capacity here, so the sum cannot wrap.
    if (firstLength + separatorLength + secondLength >= capacity)
        return false;
    // second and separator may not overlap out; first may be out itself.
    uint32_t at = firstLength;
    if (first != out) {
        for (uint32_t i = 0; i < firstLength; ++i)
            out[i] = first[i];
    }
    for (uint32_t i = 0; i < separatorLength; ++i)
        out[at++] = separator[i];
    for (uint32_t i = 0; i < secondLength; ++i)
        out[at++] = second[i];
    out[at] = '\0';
    return true;
}

bool AppendPath(char* buffer, uint32_t capacity, const char* text)
{
    return FormatPath(buffer, capacity, buffer, "", text);
}

bool CopyPath(char* out, uint32_t capacity, const char* source)
{
    if (out == source)
        return GetTextLength(source, capacity) < capacity;
    return FormatPath(out, capacity, source, "", "");
}

bool IsSameName(const char* first, const char* second)
{
    while (*first != '\0' && *first == *second) {
        ++first;
        ++second;
    }
    return *first == *second;
}

bool IsDotName(const char* name)
{
    return IsSameName(name, ".") || IsSameName(name, "..");
}

bool IsPlainFileName(const char* name)
{
    if (name[0] == '\0' || IsDotName(name))
        return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (IsLeadByte(*p) && p[1] != '\0') {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':')
            return false;
    }
    return true;
}
