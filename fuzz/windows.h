// Stand-in for the system header in the native fuzz build: the few types
// the pure path code uses, the lead-byte classification and the
// conversion of single bytes, which LeadBytes.cpp supplies for a code page
// chosen at run time.
#ifndef ARRAYMON_FUZZ_WINDOWS_H
#define ARRAYMON_FUZZ_WINDOWS_H

typedef unsigned char BYTE;
typedef int BOOL;
typedef unsigned int UINT;
// Named by the entry routines' header, which the folder cutter's target
// includes; nothing native uses them.
typedef long LONG;
typedef void* HMODULE;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

typedef wchar_t WCHAR;
#define CP_ACP 0

extern "C" BOOL IsDBCSLeadByte(BYTE c);
// Converts single-byte characters only (the name rule's use); a pair
// gives 0. The name rule is not fuzzed.
extern "C" int MultiByteToWideChar(UINT codePage, unsigned flags, const char* text, int length,
                                   WCHAR* wide, int capacity);

#endif
