; ArraymonSetup.nsh: calls ArraymonSetup.dll from an NSIS 3 installer, ANSI
; (Unicode false) or Unicode (Unicode true) alike.
;
;   !include "ArraymonSetup.nsh"
;   ${ArraymonInstall}   "$EXEDIR\ArraymonSetup.dll" $Family "QUENLO ARRAYMON" $0
;   ${ArraymonUninstall} "$INSTDIR\ArraymonSetup.dll" $Family "QUENLO ARRAYMON" $0
;
; DLLPATH  the full path of ArraymonSetup.dll. Install: the copy on the setup
;          media (or the media tree extracted whole), since the DLL reads the
;          tool's files below its own folder. Uninstall reads no media: any
;          copy of the DLL will do.
; FAMILY   the selector: ${ARRAYMON_FAMILY_2000XP} or ${ARRAYMON_FAMILY_98ME}.
;          Uninstall with the family the install used.
; NAME     the display name, passed as an ANSI string; it may not hold a
;          single quote.
; RESULT   a variable for the result: 0, ${ARRAYMON_REFUSED} (-1), one of the
;          RC_ codes below as a signed number, or ${ARRAYMON_NOT_CALLED}
;          ("error") when the DLL could not be loaded or has no such export.
;
; The macros keep $0-$9 and $R0-$R9 and the stack as they were, and unload
; the DLL after the call.

!ifndef ARRAYMONSETUP_NSH
!define ARRAYMONSETUP_NSH

; The OS family selector values.
!define ARRAYMON_FAMILY_2000XP 0
!define ARRAYMON_FAMILY_98ME 1

; The DLL's own refusal, and what RESULT holds when nothing was called.
!define ARRAYMON_REFUSED -1
!define ARRAYMON_NOT_CALLED "error"

; Every other result InstallArraymon can return (UninstallArraymon returns
; only 0 or -1). IntCmp and ${If} $0 = ${RC_...} compare them as the
; signed numbers the System plugin gives back.
!define RC_SUCCESS 0x00000000
!define RC_CHAIN_UNRESOLVED 0xE605F005
!define RC_CHAIN_CREATE_FAILED 0xE605F010
!define RC_COPY_FILE_FAILED 0xE606F001
!define RC_COPY_FILE_MISSING 0xE6060002
!define RC_COPY_CHAIN_FAILED 0xE606F010
!define RC_COPY_PATH_TOO_LONG 0xE606F0F1
!define RC_SHORTCUT_NO_OBJECT 0xE607F020
!define RC_SHORTCUT_NO_PERSIST 0xE607F021
!define RC_SHORTCUT_SETTING_FAILED 0xE607F022
!define RC_SHORTCUT_SAVE_FAILED 0xE607F023
!define RC_SHORTCUT_NO_FOLDER 0xE607F0F0
!define RC_SHORTCUT_PATH_TOO_LONG 0xE607F0F1
!define RC_SHORTCUT_CONVERT_FAILED 0xE607F0F2
!define RC_SHORTCUT_BAD_NAME 0xE607F0F3
!define RC_INSTALL_FOLDER_TOO_LONG 0xE608F0F1

; One call of an export:
;   i 0     the first argument, never read
;   *i      the selector, passed by address
;   m       the display name as an ANSI string in both kinds of installer
;           (t would pass UTF-16 in a Unicode one)
;   i .s    the signed 32-bit result, onto the stack ("error" when the DLL
;           or the export cannot be found)
;   ?u      unload the DLL after the call
; No ?c: the exports use the standard calling convention, the plugin's
; default.
!macro ArraymonCallExport EXPORT DLLPATH FAMILY NAME RESULT
  System::Call "${DLLPATH}::${EXPORT}(i 0, *i ${FAMILY}, m '${NAME}') i .s ?u"
  Pop ${RESULT}
!macroend

!macro ArraymonInstallCall DLLPATH FAMILY NAME RESULT
  !insertmacro ArraymonCallExport InstallArraymon "${DLLPATH}" "${FAMILY}" "${NAME}" ${RESULT}
!macroend
!macro ArraymonUninstallCall DLLPATH FAMILY NAME RESULT
  !insertmacro ArraymonCallExport UninstallArraymon "${DLLPATH}" "${FAMILY}" "${NAME}" ${RESULT}
!macroend

!define ArraymonInstall "!insertmacro ArraymonInstallCall"
!define ArraymonUninstall "!insertmacro ArraymonUninstallCall"

!endif
