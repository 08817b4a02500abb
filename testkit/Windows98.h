// Test helper: whether the program runs as Windows 98. Wine reports it to
// programs named *_win98.exe; main() checks that this matches what the test
// was started for, so a test asks only RunsAsWindows98().
#ifndef ARRAYMON_TESTKIT_WINDOWS98_H
#define ARRAYMON_TESTKIT_WINDOWS98_H

#include <windows.h>

#include <stdlib.h>

// The test was started for Windows 98 (ARRAYMON_EXPECT_WIN98=1).
inline bool StartedForWindows98()
{
    const char* expect = getenv("ARRAYMON_EXPECT_WIN98");
    return expect != 0 && expect[0] == '1' && expect[1] == '\0';
}

// Windows 98 reports the high bit of GetVersion set; the NT family does not.
inline bool RunsAsWindows98()
{
    return (GetVersion() & 0x80000000u) != 0;
}

#endif
