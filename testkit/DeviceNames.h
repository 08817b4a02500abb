// Test helper: whether Windows opens a file name as a device, by the
// documented names: the stem up to the first dot, trailing spaces dropped,
// in any case; COM and LPT with a digit 1-9 or a superscript one to three.
#ifndef ARRAYMON_TESTKIT_DEVICENAMES_H
#define ARRAYMON_TESTKIT_DEVICENAMES_H

#include <windows.h>

#include <string>

inline bool IsDeviceName(const std::wstring& file)
{
    size_t end = file.find(L'.');
    if (end == std::wstring::npos)
        end = file.size();
    while (end > 0 && file[end - 1] == L' ')
        --end;
    std::wstring stem;
    for (size_t i = 0; i < end; ++i) {
        WCHAR c = file[i];
        stem += c >= L'a' && c <= L'z' ? static_cast<WCHAR>(c - L'a' + L'A') : c;
    }
    const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$",
                                      L"CLOCK$"};
    for (size_t i = 0; i < sizeof devices / sizeof devices[0]; ++i) {
        if (stem == devices[i])
            return true;
    }
    if (stem.size() != 4 || (stem.compare(0, 3, L"COM") != 0 && stem.compare(0, 3, L"LPT") != 0))
        return false;
    WCHAR digit = stem[3];
    return (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 ||
           digit == 0x00B3;
}

#endif
