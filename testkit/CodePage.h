// Test helper: which ANSI code page the test program runs under.
#ifndef ARRAYMON_TESTKIT_CODEPAGE_H
#define ARRAYMON_TESTKIT_CODEPAGE_H

#include <windows.h>

#include <stdlib.h>
#include <string.h>

// True when the test was started for code page 932 (LC_ALL=ja_JP...).
inline bool StartedForCodePage932()
{
    const char* locale = getenv("LC_ALL");
    return locale != 0 && strncmp(locale, "ja_JP", 5) == 0;
}

// The code page the cases are checked against: a program started for 932
// must really run under it, or its cases would pass vacuously.
inline UINT ExpectedCodePage()
{
    return StartedForCodePage932() ? 932u : 1252u;
}

#endif
