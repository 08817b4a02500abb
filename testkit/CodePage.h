// Test helper: which ANSI code page the test program runs under.
#ifndef ARRAYMON_TESTKIT_CODEPAGE_H
#define ARRAYMON_TESTKIT_CODEPAGE_H

#include <windows.h>

#include <stdlib.h>
#include <string.h>

// The code page the cases are checked against, from the locale the test was
// started with (LC_ALL, as add_wine_test's CODEPAGE sets it): a program
// started for 932 must really run under it, or its cases would pass
// vacuously. Any other locale stands for 1252.
inline UINT ExpectedCodePage()
{
    static const struct {
        const char* locale;
        UINT codePage;
    } locales[] = {{"ja_JP", 932}, {"zh_CN", 936}, {"ko_KR", 949}, {"zh_TW", 950},
                   {"el_GR", 1253}};
    const char* locale = getenv("LC_ALL");
    for (size_t i = 0; locale != 0 && i < sizeof locales / sizeof locales[0]; ++i) {
        if (strncmp(locale, locales[i].locale, 5) == 0)
            return locales[i].codePage;
    }
    return 1252u;
}

// True under a double-byte code page (932, 936, 949, 950).
inline bool RunsUnderDoubleByteCodePage()
{
    CPINFO info;
    return GetCPInfo(CP_ACP, &info) != FALSE && info.MaxCharSize == 2;
}

#endif
