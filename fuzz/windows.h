// Stand-in for the system header in the native fuzz build: the few types
// the pure path code uses and the lead-byte classification, which
// LeadBytes.cpp supplies for a code page chosen at run time.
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

extern "C" BOOL IsDBCSLeadByte(BYTE c);

#endif
