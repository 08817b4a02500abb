// main() of every test program: checks that Wine gives the program the
// code page and Windows version it was started for, so that no case passes
// under the wrong one, then runs the tests.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include "testkit/CodePage.h"
#include "testkit/Windows98.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GetACP() != ExpectedCodePage()) {
        fprintf(stderr, "expected ANSI code page %u, running under %u\n", ExpectedCodePage(),
                GetACP());
        return 1;
    }
    if (RunsAsWindows98() != StartedForWindows98()) {
        fprintf(stderr, "expected %s, Wine reports version 0x%08lx\n",
                StartedForWindows98() ? "Windows 98" : "the NT family", GetVersion());
        return 1;
    }
    return RUN_ALL_TESTS();
}
