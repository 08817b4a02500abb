// The one list of the DLL's result codes. fstool/ResultCodes.h makes the
// typed constants of it, the setup host its table of names, and the build
// the public header's #defines (cmake/PublicHeader.cmake) and the NSIS
// include's !defines (cmake/NsisInclude.cmake), so a code is written here
// and nowhere else.
//
// ARRAYMON_RESULT_CODE(name, value, reach, meaning), one a line:
//   reach   install: InstallArraymon can return it to the setup program;
//           inside:  it stays inside the DLL (the removal routines' codes,
//                    since uninstall returns only 0 or -1; the folder
//                    cutter's; inner refusals reported under another code).
//   meaning what the code says, as the public header and the host print it.
// 0 is success. A failure carries 0xE6 in bits 31-24, the reporting
// routine's number in bits 23-16 and the condition in bits 15-0:
//   0x01 DeleteFileForced     0x05 CreateFolderChain (and the special-folder
//   0x02 RemoveFolderTree          resolution inside CopyFileSet)
//   0x03 RemoveFolderIfEmpty  0x06 CopyFileSet
//   0x04 GetFolderOfPath      0x07 CreateShortcut
//                             0x08 InstallArraymon (its own join)
// The refusals of paths that do not fit (..._TOO_LONG) and of other inputs
// that cannot be used safely are the routines' own: nothing is written
// through such a path, since a truncated path would name another file.
// No include guard: the includer defines ARRAYMON_RESULT_CODE first.

ARRAYMON_RESULT_CODE(RC_SUCCESS, 0x00000000, install, "success")

// DeleteFileForced
ARRAYMON_RESULT_CODE(RC_DELETE_NOT_FOUND, 0xE601F000, inside, "nothing to delete at the path")
ARRAYMON_RESULT_CODE(RC_DELETE_REFUSED, 0xE6010000, inside, "the system refused a delete; ORed with the low 16 bits of its error")

// RemoveFolderTree
ARRAYMON_RESULT_CODE(RC_TREE_NOT_FOUND, 0xE602F000, inside, "no folder tree at the path")
ARRAYMON_RESULT_CODE(RC_TREE_PATH_TOO_LONG, 0xE602F0F1, inside, "a path below the folder does not fit 260 bytes")
ARRAYMON_RESULT_CODE(RC_TREE_NO_MEMORY, 0xE602F0F2, inside, "a path block could not be allocated")

// RemoveFolderIfEmpty
ARRAYMON_RESULT_CODE(RC_EMPTY_NOT_FOUND, 0xE603F000, inside, "no folder at the path")
ARRAYMON_RESULT_CODE(RC_EMPTY_NOT_EMPTY, 0xE603F004, inside, "the folder holds entries and is left alone")
ARRAYMON_RESULT_CODE(RC_EMPTY_PATH_TOO_LONG, 0xE603F0F1, inside, "the folder's search pattern does not fit 261 bytes")
ARRAYMON_RESULT_CODE(RC_EMPTY_NO_MEMORY, 0xE603F0F2, inside, "the pattern block could not be allocated")

// GetFolderOfPath
ARRAYMON_RESULT_CODE(RC_FOLDER_OF_PATH_FAILED, 0xE604FF01, inside, "no path, no folder part, or the folder does not fit")
ARRAYMON_RESULT_CODE(RC_FOLDER_OF_PATH_TOO_LONG, 0xE604F0F1, inside, "the path is longer than 259 bytes")

// CreateFolderChain; CopyFileSet's second lookup
ARRAYMON_RESULT_CODE(RC_CHAIN_UNRESOLVED, 0xE605F005, install, "a special folder does not resolve")
ARRAYMON_RESULT_CODE(RC_CHAIN_CREATE_FAILED, 0xE605F010, install, "a missing folder could not be created (a shortcut's folder: the shortcut was still saved)")
ARRAYMON_RESULT_CODE(RC_CHAIN_PATH_TOO_LONG, 0xE605F0F1, inside, "a folder chain does not fit 260 bytes")

// CopyFileSet
ARRAYMON_RESULT_CODE(RC_COPY_NO_SOURCE, 0xE606F000, inside, "no file list, or the origin folder cannot be searched")
ARRAYMON_RESULT_CODE(RC_COPY_FILE_FAILED, 0xE606F001, install, "a media file that exists could not be copied")
ARRAYMON_RESULT_CODE(RC_COPY_BAD_MODE, 0xE606F002, inside, "unknown copy mode")
ARRAYMON_RESULT_CODE(RC_COPY_FILE_MISSING, 0xE6060002, install, "a media file is missing (a pattern matched nothing)")
ARRAYMON_RESULT_CODE(RC_COPY_CHAIN_FAILED, 0xE606F010, install, "the install folder could not be created")
ARRAYMON_RESULT_CODE(RC_COPY_PATH_TOO_LONG, 0xE606F0F1, install, "a copy path does not fit 260 bytes; that file is not copied")

// CreateShortcut
ARRAYMON_RESULT_CODE(RC_SHORTCUT_NO_OBJECT, 0xE607F020, install, "the shell-link object cannot be created")
ARRAYMON_RESULT_CODE(RC_SHORTCUT_NO_PERSIST, 0xE607F021, install, "the shell-link object cannot be saved (no IPersistFile)")
ARRAYMON_RESULT_CODE(RC_SHORTCUT_SETTING_FAILED, 0xE607F022, install, "a shortcut setting failed; the shortcut was saved")
ARRAYMON_RESULT_CODE(RC_SHORTCUT_SAVE_FAILED, 0xE607F023, install, "the shortcut file could not be saved")
ARRAYMON_RESULT_CODE(RC_SHORTCUT_NO_FOLDER, 0xE607F0F0, install, "the shortcut's folder does not resolve")
ARRAYMON_RESULT_CODE(RC_SHORTCUT_PATH_TOO_LONG, 0xE607F0F1, install, "a shortcut or target path does not fit 260 bytes")
ARRAYMON_RESULT_CODE(RC_SHORTCUT_CONVERT_FAILED, 0xE607F0F2, install, "the shortcut path does not convert to UTF-16")
ARRAYMON_RESULT_CODE(RC_SHORTCUT_BAD_NAME, 0xE607F0F3, install, "the display name cannot stand as a file name: . or .., a name with any of \\/:<>\"|?* or a byte 1-31, a lead byte at its end, or a DOS device name such as NUL, COM1 or Nul.txt; or the help shortcut's name, Quenlo Arraymon Help in any case")

// InstallArraymon
ARRAYMON_RESULT_CODE(RC_INSTALL_FOLDER_TOO_LONG, 0xE608F0F1, install, "Program Files is too long for the install folder")
