/*
 * VolatileKey KEY: creates HKEY_LOCAL_MACHINE\KEY as a volatile key. Below a
 * volatile key the system refuses to create a key that is not volatile
 * (ERROR_CHILD_MUST_BE_VOLATILE), which is how the C example's test makes
 * the storing of its family fail. Exit status 0 when the key was made, 1
 * when not (also when it was already there), 2 for a usage error.
 */
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    HKEY key;
    DWORD disposition = 0;
    LONG status;

    if (argc != 2) {
        fprintf(stderr, "usage: VolatileKey KEY\n");
        return 2;
    }
    status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[1], 0, NULL, REG_OPTION_VOLATILE,
                             KEY_READ, NULL, &key, &disposition);
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "VolatileKey: HKLM\\%s cannot be made (error %ld)\n", argv[1], (long)status);
        return 1;
    }
    RegCloseKey(key);
    if (disposition != REG_CREATED_NEW_KEY) {
        fprintf(stderr, "VolatileKey: HKLM\\%s was already there\n", argv[1]);
        return 1;
    }
    return 0;
}
