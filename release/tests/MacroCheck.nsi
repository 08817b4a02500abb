; MacroCheck.nsi: the ArraymonSetup.nsh macros, called with the variables
; they borrow as their arguments and result. Run as
;   MacroCheck.exe PATH-OF-ArraymonSetup.dll
; with nothing installed and no tool running. Exit code 0, or the number of
; the first check that failed (checked in the order of the script).
!ifdef CHECK_UNICODE
  Unicode true
!else
  Unicode false
!endif

!include LogicLib.nsh
!include FileFunc.nsh
!include "ArraymonSetup.nsh"

OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!macro ExpectSame CHECK GOT WANTED
  ${If} "${GOT}" != "${WANTED}"
    SetErrorLevel ${CHECK}
    Quit
  ${EndIf}
!macroend

Section
  ${GetParameters} $R0
  ; A path with spaces comes quoted.
  StrCpy $R1 $R0 1
  ${If} $R1 == '"'
    StrCpy $R0 $R0 -1 1
  ${EndIf}

  ; The arguments in $0-$2, the result in $3: an empty name is refused.
  Push "below"
  StrCpy $0 $R0
  StrCpy $1 ${ARRAYMON_FAMILY_2000XP}
  StrCpy $2 ""
  StrCpy $3 "three"
  StrCpy $4 "four"
  ${ArraymonUninstall} $0 $1 $2 $3
  !insertmacro ExpectSame 1 $3 ${ARRAYMON_REFUSED}
  !insertmacro ExpectSame 2 "$0|$1|$2|$4" "$R0|0||four"
  Pop $5
  !insertmacro ExpectSame 3 $5 "below"

  ; The result into the variable that also gives the name.
  StrCpy $1 ""
  ${ArraymonUninstall} $R0 ${ARRAYMON_FAMILY_98ME} $1 $1
  !insertmacro ExpectSame 4 $1 ${ARRAYMON_REFUSED}

  ; Nothing installed: uninstall with an unknown selector removes nothing
  ; and returns 0; the selector comes from $4, the result goes to $0.
  StrCpy $4 7
  ${ArraymonUninstall} $R0 $4 "QUENLO ARRAYMON" $0
  !insertmacro ExpectSame 5 $0 0
  !insertmacro ExpectSame 6 $4 7

  ; No DLL at the path, and a DLL without the export.
  ${ArraymonInstall} "$R0.missing" ${ARRAYMON_FAMILY_2000XP} "QUENLO ARRAYMON" $2
  !insertmacro ExpectSame 7 $2 ${ARRAYMON_NOT_CALLED}
  ${ArraymonInstall} "$SYSDIR\kernel32.dll" ${ARRAYMON_FAMILY_2000XP} "QUENLO ARRAYMON" $2
  !insertmacro ExpectSame 8 $2 ${ARRAYMON_NOT_CALLED}

  ; The report of the last call that reached the DLL (the uninstall with
  ; selector 7), read before the DLL was unloaded.
  ${ArraymonUninstall} $R0 $4 "QUENLO ARRAYMON" $0
  ${ArraymonGetReport} $7
  StrCpy $8 $7 2 -2
  !insertmacro ExpectSame 10 $8 "$\r$\n"
  ${ArraymonUninstall} "$R0.missing" $4 "QUENLO ARRAYMON" $0
  ${ArraymonGetReport} $8
  !insertmacro ExpectSame 11 $8 ""

  ; The check: 1 for the DLL, 0 for none and for a DLL without the exports,
  ; the borrowed $0 and $1 kept.
  StrCpy $0 "zero"
  StrCpy $1 "one"
  ${ArraymonCheckDll} $R0 $2
  !insertmacro ExpectSame 12 "$2|$0|$1" "1|zero|one"
  ${ArraymonCheckDll} "$R0.missing" $0
  !insertmacro ExpectSame 13 "$0|$1" "0|one"
  ${ArraymonCheckDll} "$SYSDIR\kernel32.dll" $1
  !insertmacro ExpectSame 14 $1 0

  ; The DLL is unloaded after each call.
  System::Call "kernel32::GetModuleHandle(t R0) p .r6"
  !insertmacro ExpectSame 9 $6 0
  SetErrorLevel 0
SectionEnd
