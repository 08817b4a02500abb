// The system's wide calls: which systems name their files in UTF-16, the
// run-time lookup of functions that 98/Me lacks, and the ANSI path that
// names a file whose name is UTF-16.
#include <windows.h>

#include "fstool/FsTool.h"

typedef DWORD(WINAPI* ShortPathLookup)(LPCWSTR path, LPWSTR out, DWORD capacity);

bool HasWideFileNames()
{
    return (GetVersion() & 0x80000000u) == 0;
}

void* FindSystemFunction(const char* module, const char* name)
{
    HMODULE loaded = GetModuleHandleA(module);
    if (loaded == 0)
        return 0;
    return reinterpret_cast<void*>(GetProcAddress(loaded, name));
}

static bool IsSameWideText(const wchar_t* first, const wchar_t* second)
{
    while (*first != 0 && *first == *second) {
        ++first;
        ++second;
    }
    return *first == *second;
}

// Writes wide in the ANSI code page into out (260 bytes); false when a
// character has no ANSI form (no best-fit look-alike, no default character)
// or it does not fit.
static bool ConvertWithoutBestFit(const wchar_t* wide, char* out)
{
    BOOL usedDefault = FALSE;
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out, PATH_CAPACITY, 0,
                               &usedDefault) != 0 &&
           usedDefault == FALSE;
}

bool IsAnsiFormOf(const char* ansi, const wchar_t* wide)
{
    WCHAR converted[PATH_CAPACITY];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, converted, PATH_CAPACITY) ==
        0)
        return false;
    if (!IsSameWideText(converted, wide))
        return false;
    // The way back too: a character with two byte forms (932's NEC and IBM
    // rows) has one ANSI form, the one the system gives for it, so that
    // names compare by their bytes.
    char back[PATH_CAPACITY];
    return ConvertWithoutBestFit(wide, back) && IsSameName(back, ansi);
}

// Writes the ANSI form of wide into out (260 bytes); false when it has none
// or it does not fit.
static bool ConvertToAnsiForm(const wchar_t* wide, char* out)
{
    return ConvertWithoutBestFit(wide, out) && IsAnsiFormOf(out, wide);
}

bool SelectAnsiPath(char* path, const wchar_t* wide)
{
    if (IsAnsiFormOf(path, wide))
        return true;
    // Letters the code page lacks: the short (8.3) form, which the system
    // made for the same file, may be in letters it has. Found at run time,
    // as 98/Me need not have it.
    ShortPathLookup lookup =
        reinterpret_cast<ShortPathLookup>(FindSystemFunction("kernel32.dll", "GetShortPathNameW"));
    if (lookup == 0)
        return false;
    WCHAR shortPath[PATH_CAPACITY];
    DWORD length = lookup(wide, shortPath, PATH_CAPACITY);
    // Missing (not made yet), or longer than a path may be.
    if (length == 0 || length >= PATH_CAPACITY)
        return false;
    // A volume without short names gives the long form again.
    if (IsSameWideText(shortPath, wide))
        return false;
    char converted[PATH_CAPACITY];
    if (!ConvertToAnsiForm(shortPath, converted))
        return false;
    return CopyPath(path, PATH_CAPACITY, converted);
}

typedef HANDLE(WINAPI* WideSearchOpen)(LPCWSTR pattern, LPWIN32_FIND_DATAW found);

// True when name holds one of bytes that is no trail byte of a double-byte
// character.
static bool HoldsAnyOf(const char* name, const char* bytes)
{
    for (const char* p = name; *p != '\0'; ++p) {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) != FALSE && p[1] != '\0') {
            ++p;
            continue;
        }
        for (const char* b = bytes; *b != '\0'; ++b) {
            if (*p == *b)
                return true;
        }
    }
    return false;
}

// Gives candidate as the entry's name when it can stand as one entry of its
// folder: not empty, no dot name (a look-alike of U+FF0E may be one), no
// backslash or slash. No file name holds one; a look-alike may (U+FF3C, and
// U+00A5 under 932, convert to a backslash), and joined to the folder it
// would name a path elsewhere, outside it too.
static EntryName ChooseEntryName(const char* candidate, const char** name)
{
    if (candidate[0] == '\0' || IsDotName(candidate) || HoldsAnyOf(candidate, "\\/"))
        return ENTRY_NAME_UNSURE;
    *name = candidate;
    return ENTRY_NAME_CHOSEN;
}

// What the system says of the entry at shortPath, reached by the search
// record's short name, and of the record's long name.
enum LongNameAnswer {
    NAMES_IN_ANSI,       // no wide search (98/Me): the record's names are the entry's own
    LONG_NAME_OWN,       // the long name is the entry's name exactly
    LONG_NAME_LOOKALIKE, // the long name is the look-alike the system makes of it
    NOT_CONFIRMED        // the short name names another entry, or none
};

// Asks the system for the entry at shortPath: one search for its short
// name in its folder, whose record holds the entry's UTF-16 name (the long
// form of the whole path would search every folder above it as well).
static LongNameAnswer AskLongName(const char* shortPath, const char* longName)
{
    WideSearchOpen open =
        reinterpret_cast<WideSearchOpen>(FindSystemFunction("kernel32.dll", "FindFirstFileW"));
    if (open == 0)
        return NAMES_IN_ANSI;
    WCHAR wideShort[PATH_CAPACITY];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, shortPath, -1, wideShort,
                            PATH_CAPACITY) == 0)
        return NOT_CONFIRMED;
    WIN32_FIND_DATAW found;
    HANDLE search = open(wideShort, &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED ? NAMES_IN_ANSI : NOT_CONFIRMED;
    FindClose(search);
    if (IsAnsiFormOf(longName, found.cFileName))
        return LONG_NAME_OWN;
    // The search writes a name the code page lacks as its best-fit form
    // (look-alikes, question marks): the entry reached is the one found
    // when that form is the record's long name.
    char fitted[PATH_CAPACITY];
    if (WideCharToMultiByte(CP_ACP, 0, found.cFileName, -1, fitted, PATH_CAPACITY, 0, 0) != 0 &&
        IsSameName(fitted, longName))
        return LONG_NAME_LOOKALIKE;
    return NOT_CONFIRMED;
}

EntryName SelectEntryName(const char* folder, const char* longName, const char* shortName,
                          const char** name)
{
    *name = 0;
    if (shortName[0] == '\0')
        return ChooseEntryName(longName, name);
    // A wildcard (a question mark for a letter the code page lacks) names
    // no entry, and the search would match others.
    if (ChooseEntryName(shortName, name) != ENTRY_NAME_CHOSEN || HoldsAnyOf(shortName, "?*")) {
        *name = 0;
        return ENTRY_NAME_UNSURE;
    }
    *name = 0;
    char shortPath[PATH_CAPACITY];
    char longPath[PATH_CAPACITY];
    if (!FormatPath(shortPath, PATH_CAPACITY, folder, "\\", shortName)) {
        // No path through the short name to ask by: a long name that fits
        // is taken as it stands, as where the record has no short name.
        if (!FormatPath(longPath, PATH_CAPACITY, folder, "\\", longName))
            return ENTRY_NAME_TOO_LONG;
        return ChooseEntryName(longName, name);
    }
    switch (AskLongName(shortPath, longName)) {
    case NAMES_IN_ANSI:
    case LONG_NAME_OWN:
        // The short name names the entry too: it is taken where a path with
        // the long one would not fit.
        if (!FormatPath(longPath, PATH_CAPACITY, folder, "\\", longName))
            return ChooseEntryName(shortName, name);
        return ChooseEntryName(longName, name);
    case LONG_NAME_LOOKALIKE:
        return ChooseEntryName(shortName, name);
    default:
        return ENTRY_NAME_UNSURE;
    }
}
