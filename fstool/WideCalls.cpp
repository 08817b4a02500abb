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
