; UnicodeInstallerCheck.nsi: a Unicode installer on the release's include,
; for what the release README says of Unicode installers. Run it from a
; folder that holds ArraymonSetup.dll and utility\ (it is silent), with one of:
;   /QUESTION  installs as "QUENLO " and a letter that code page 1252 lacks
;              (U+4E2D): the DLL gets "QUENLO ?" and refuses the name
;   /BESTFIT   installs as "QUENLO " and U+0100, which 1252 gives as the
;              best-fit "A": the shortcuts are named "QUENLO A"
;   /LEVEL     calls nothing and ends with SetErrorLevel -1
; The exit code is the DLL's result as it is (10: not called).
Unicode true

!include LogicLib.nsh
!include FileFunc.nsh
!include "ArraymonSetup.nsh"

!ifndef OUTFILE
  !define OUTFILE "UnicodeInstallerCheck.exe"
!endif

Name "Unicode installer check"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SilentInstall silent

Section
  ${GetParameters} $R0
  ${If} $R0 == "/LEVEL"
    SetErrorLevel -1
    Return
  ${ElseIf} $R0 == "/QUESTION"
    StrCpy $R1 "QUENLO ${U+4E2D}"
  ${Else}
    StrCpy $R1 "QUENLO ${U+0100}"
  ${EndIf}
  ${ArraymonInstall} "$EXEDIR\ArraymonSetup.dll" ${ARRAYMON_FAMILY_2000XP} $R1 $0
  ${If} $0 == "${ARRAYMON_NOT_CALLED}"
    SetErrorLevel 10
  ${Else}
    SetErrorLevel $0
  ${EndIf}
SectionEnd
