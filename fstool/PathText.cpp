// Path text helpers shared by the module start-up and the toolkit: the
// multibyte-aware splitter, the byte-count copy, the bounded joins and the
// file-name rule. Only the lead-byte classification comes from the system,
// and, for the name rule, the character of a single byte or of a lead byte
// and the byte after it.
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

bool FormatShortcutPath(char* out, uint32_t capacity, const char* folder, const char* name)
{
    static const char EXTENSION[] = ".lnk";
    // The whole path is measured first, so that a refusal leaves out as it
    // was; each part is shorter than capacity, so the sum cannot wrap.
    uint32_t length = GetTextLength(folder, capacity) + 1u + GetTextLength(name, capacity) +
                      (sizeof EXTENSION - 1u);
    if (length >= capacity)
        return false;
    return FormatPath(out, capacity, folder, "\\", name) && AppendPath(out, capacity, EXTENSION);
}

bool CopyPath(char* out, uint32_t capacity, const char* source)
{
    if (out == source)
        return GetTextLength(source, capacity) < capacity;
    return FormatPath(out, capacity, source, "", "");
}

bool JoinFolderPath(char* out, uint32_t capacity, const char* folder, const char* subpath)
{
    if (subpath == 0)
        return CopyPath(out, capacity, folder);
    // The folder is taken as given: a subpath's own leading backslash is the
    // separator, and nothing else is added or dropped.
    const char* separator = subpath[0] == '\\' ? "" : "\\";
    return FormatPath(out, capacity, folder, separator, subpath);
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

// A byte below 0x40 is no trail byte in any double-byte code page: after a
// lead byte it still stands for itself, whatever the conversion makes of it.
static bool IsTrailByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x40;
}

// Characters Windows never allows in a file name: the separators, the
// wildcards and redirections, and 1 to 31. c is a byte or a UTF-16 unit.
static bool IsForbiddenNameCharacter(unsigned int c)
{
    return c < 32 || c == '\\' || c == '/' || c == ':' || c == '<' || c == '>' || c == '"' ||
           c == '|' || c == '?' || c == '*';
}

static bool IsForbiddenNameByte(char c)
{
    return IsForbiddenNameCharacter(static_cast<unsigned char>(c));
}

// True when the double-byte character at pair (a lead byte and the byte
// after it) converts to no separator or forbidden character. A pair that
// the code page has no character for converts to its default character,
// which is '?' under 936, 949 and 950: a wildcard, not the name given.
static bool IsNameCharacterPair(const char* pair)
{
    WCHAR wide[2];
    int units = MultiByteToWideChar(CP_ACP, 0, pair, 2, wide, 2);
    if (units == 0)
        return false;
    for (int i = 0; i < units; ++i) {
        if (IsForbiddenNameCharacter(wide[i]))
            return false;
    }
    return true;
}

static char ToUpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the first length bytes of text are word, in any case.
static bool IsSameAsciiWord(const char* text, uint32_t length, const char* word)
{
    uint32_t i = 0;
    for (; i < length && word[i] != '\0'; ++i) {
        if (ToUpperAscii(text[i]) != word[i])
            return false;
    }
    return i == length && word[i] == '\0';
}

bool IsSameNameInAnyCase(const char* name, const char* asciiName)
{
    while (*asciiName != '\0' && ToUpperAscii(*name) == ToUpperAscii(*asciiName)) {
        ++name;
        ++asciiName;
    }
    return *name == *asciiName;
}

// Windows counts the superscript digits one to three as port numbers too.
// Which byte holds them depends on the code page.
static bool IsPortDigit(char c)
{
    if (c >= '1' && c <= '9')
        return true;
    if (static_cast<unsigned char>(c) < 0x80)
        return false;
    WCHAR wide = 0;
    if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &wide, 1) != 1)
        return true; // unknown: taken as a port, the name is refused
    return wide == 0x00B9 || wide == 0x00B2 || wide == 0x00B3;
}

// True when the stem (the name up to its first dot, trailing spaces
// dropped) is a DOS device: Windows opens the device for such a name in
// every folder, with any extension.
static bool IsDeviceName(const char* name)
{
    uint32_t length = 0;
    while (name[length] != '\0' && name[length] != '.') {
        if (IsLeadByte(name[length]))
            return false; // device names are plain ASCII
        ++length;
    }
    while (length > 0 && name[length - 1] == ' ')
        --length;
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$",
                                          "CLOCK$"};
    for (uint32_t i = 0; i < sizeof devices / sizeof devices[0]; ++i) {
        if (IsSameAsciiWord(name, length, devices[i]))
            return true;
    }
    return length == 4 && (IsSameAsciiWord(name, 3, "COM") || IsSameAsciiWord(name, 3, "LPT")) &&
           IsPortDigit(name[3]);
}

bool IsPlainFileName(const char* name)
{
    if (name[0] == '\0' || IsDotName(name))
        return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (IsLeadByte(*p)) {
            // A lead byte at the end would take the next text (the "." of
            // ".lnk") as its trail byte; a pair that converts to a forbidden
            // character names another file.
            if (p[1] == '\0' || !IsNameCharacterPair(p))
                return false;
            if (IsTrailByte(p[1])) {
                ++p;
                continue;
            }
        }
        if (IsForbiddenNameByte(*p))
            return false;
    }
    return !IsDeviceName(name);
}
