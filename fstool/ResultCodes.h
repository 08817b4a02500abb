// Result codes of the toolkit, of GetFolderOfPath and of install's own
// join, as typed constants. The codes, their meanings and which of them a
// setup program can see are in fstool/ResultCodeList.h. Inside the DLL a
// code is only ever compared with 0; the public header gives setup
// programs the names of those InstallArraymon can return, to tell its
// failures apart. The exports' own refusal, -1, lies outside this scheme.
#ifndef ARRAYMON_FSTOOL_RESULTCODES_H
#define ARRAYMON_FSTOOL_RESULTCODES_H

#include <stdint.h>

typedef uint32_t ResultCode;

#define ARRAYMON_RESULT_CODE(name, value, reach, meaning) const ResultCode name = value##u;
#include "fstool/ResultCodeList.h"
#undef ARRAYMON_RESULT_CODE

// The code DeleteFileForced reports for a refused delete.
inline ResultCode MakeDeleteRefusedCode(uint32_t lastError)
{
    return RC_DELETE_REFUSED | (lastError & 0xFFFFu);
}

#endif
