/*
 * ManifestOf PROGRAM: prints the manifest that Windows reads when PROGRAM
 * starts (its RT_MANIFEST resource 1), as it is stored. Exit status 0 when
 * it has one, 1 when not (or the program cannot be opened), 2 for a usage
 * error.
 */
#include <windows.h>

#include <stdio.h>

/* The numbers, as the loader looks them up. */
#define MANIFEST_TYPE 24
#define PROCESS_MANIFEST_ID 1

int main(int argc, char** argv)
{
    HMODULE program;
    HRSRC found;
    HGLOBAL loaded;
    const void* text;
    DWORD size;

    if (argc != 2) {
        fprintf(stderr, "usage: ManifestOf PROGRAM\n");
        return 2;
    }
    program = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (program == NULL) {
        fprintf(stderr, "ManifestOf: %s cannot be opened (error %lu)\n", argv[1],
                (unsigned long)GetLastError());
        return 1;
    }
    found = FindResourceA(program, MAKEINTRESOURCEA(PROCESS_MANIFEST_ID),
                          MAKEINTRESOURCEA(MANIFEST_TYPE));
    if (found == NULL) {
        fprintf(stderr, "ManifestOf: %s has no manifest (error %lu)\n", argv[1],
                (unsigned long)GetLastError());
        FreeLibrary(program);
        return 1;
    }
    size = SizeofResource(program, found);
    loaded = LoadResource(program, found);
    text = loaded == NULL ? NULL : LockResource(loaded);
    if (text == NULL || size == 0) {
        fprintf(stderr, "ManifestOf: the manifest of %s cannot be read\n", argv[1]);
        FreeLibrary(program);
        return 1;
    }
    fwrite(text, 1, size, stdout);
    FreeLibrary(program);
    return 0;
}
