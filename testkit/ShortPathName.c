/*
 * ShortPathName PATH: prints the short (8.3) form of the existing PATH, as
 * the system gives it, for the scripts that pass a folder in its short form.
 * Status 0 when it printed one, 1 when the system gave none, 3 for a usage
 * error.
 */
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    char shortPath[MAX_PATH];
    DWORD length;
    if (argc != 2)
        return 3;
    length = GetShortPathNameA(argv[1], shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath) {
        fprintf(stderr, "no short form of %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    printf("%s\n", shortPath);
    return 0;
}
