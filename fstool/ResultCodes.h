// Result codes of the toolkit and of GetFolderOfPath.
//
// 0 is success. A failure carries 0xE6 in bits 31-24, the reporting
// routine's number in bits 23-16 and the condition in bits 15-0:
//   0x01 DeleteFileForced     0x05 CreateFolderChain (and the special-folder
//   0x02 RemoveFolderTree          resolution inside CopyFileSet)
//   0x03 RemoveFolderIfEmpty  0x06 CopyFileSet
//   0x04 GetFolderOfPath      0x07 CreateShortcut
//                             0x08 InstallArraymon (its own join)
// Callers only ever compare a code with 0. The exports' own refusal, -1,
// lies outside this scheme.
#ifndef ARRAYMON_FSTOOL_RESULTCODES_H
#define ARRAYMON_FSTOOL_RESULTCODES_H

#include <stdint.h>

typedef uint32_t ResultCode;

const ResultCode RC_SUCCESS = 0x00000000u;

// Each routine's codes together. The refusals of paths that do not fit
// (..._TOO_LONG) and of other inputs that cannot be used safely are the
// routines' own: nothing is written through such a path, since a truncated
// path would name another file.

// DeleteFileForced
const ResultCode RC_DELETE_NOT_FOUND = 0xE601F000u;      // nothing at the path
const ResultCode RC_DELETE_REFUSED = 0xE6010000u;        // ORed with the low 16 bits of the last error

// RemoveFolderTree
const ResultCode RC_TREE_NOT_FOUND = 0xE602F000u;        // nothing at the path
const ResultCode RC_TREE_PATH_TOO_LONG = 0xE602F0F1u;
const ResultCode RC_TREE_NO_MEMORY = 0xE602F0F2u;

// RemoveFolderIfEmpty
const ResultCode RC_EMPTY_NOT_FOUND = 0xE603F000u;       // nothing at the path
const ResultCode RC_EMPTY_NOT_EMPTY = 0xE603F004u;       // the folder holds entries
const ResultCode RC_EMPTY_PATH_TOO_LONG = 0xE603F0F1u;
const ResultCode RC_EMPTY_NO_MEMORY = 0xE603F0F2u;

// GetFolderOfPath
const ResultCode RC_FOLDER_OF_PATH_FAILED = 0xE604FF01u; // no path, no folder part, or it does not fit
const ResultCode RC_FOLDER_OF_PATH_TOO_LONG = 0xE604F0F1u; // more than 259 bytes before the terminator

// CreateFolderChain; CopyFileSet's second lookup
const ResultCode RC_CHAIN_UNRESOLVED = 0xE605F005u;      // the special folder does not resolve
const ResultCode RC_CHAIN_CREATE_FAILED = 0xE605F010u;   // a missing folder could not be created
const ResultCode RC_CHAIN_PATH_TOO_LONG = 0xE605F0F1u;

// CopyFileSet
const ResultCode RC_COPY_NO_SOURCE = 0xE606F000u;        // no list where one is needed, or no search on the origin
const ResultCode RC_COPY_FILE_FAILED = 0xE606F001u;      // mode 0: a copy failed
const ResultCode RC_COPY_BAD_MODE = 0xE606F002u;         // the mode is none of 0, 1, 2, 6
const ResultCode RC_COPY_FILE_MISSING = 0xE6060002u;     // mode 0: missing file; mode 1: pattern matched nothing
const ResultCode RC_COPY_CHAIN_FAILED = 0xE606F010u;     // the destination chain was not completed
const ResultCode RC_COPY_PATH_TOO_LONG = 0xE606F0F1u;

// CreateShortcut
const ResultCode RC_SHORTCUT_NO_OBJECT = 0xE607F020u;    // the shell-link object cannot be created
const ResultCode RC_SHORTCUT_NO_PERSIST = 0xE607F021u;   // no IPersistFile on it
const ResultCode RC_SHORTCUT_SETTING_FAILED = 0xE607F022u; // a setting failed, the save succeeded
const ResultCode RC_SHORTCUT_SAVE_FAILED = 0xE607F023u;  // the save failed
const ResultCode RC_SHORTCUT_NO_FOLDER = 0xE607F0F0u;    // the shortcut folder does not resolve, or none is given
const ResultCode RC_SHORTCUT_PATH_TOO_LONG = 0xE607F0F1u;
const ResultCode RC_SHORTCUT_CONVERT_FAILED = 0xE607F0F2u; // the UTF-16 conversion failed
const ResultCode RC_SHORTCUT_BAD_NAME = 0xE607F0F3u;     // the name is no plain file name

// InstallArraymon
const ResultCode RC_INSTALL_FOLDER_TOO_LONG = 0xE608F0F1u; // Program Files too long for the install folder

// The code DeleteFileForced reports for a refused delete.
inline ResultCode MakeDeleteRefusedCode(uint32_t lastError)
{
    return RC_DELETE_REFUSED | (lastError & 0xFFFFu);
}

#endif
