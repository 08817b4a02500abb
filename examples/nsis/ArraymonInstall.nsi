; ArraymonInstall.nsi: an NSIS installer that installs or uninstalls Arraymon through
; ArraymonSetup.dll. Copy it into your own installer and change what you need.
;
; Build it with makensis (NSIS 3) and put ArraymonInstall.exe at the root of
; the setup media, beside ArraymonSetup.dll:
;
;   ArraymonInstall.exe
;   ArraymonSetup.dll
;   utility\arraymon.exe
;   utility\arraymon.chm
;   utility\win2000-xp\ctlBridge.dll
;   utility\win98-me\ctlBridge.dll
;
; Command line (NSIS takes /S itself):
;   ArraymonInstall.exe [/S] [/UNINSTALL] [/FAMILY=2000XP|98ME|N]
;     /S          silent: no window, no message box
;     /UNINSTALL  calls UninstallArraymon instead of InstallArraymon
;     /FAMILY=    the OS family selector: 2000XP (0) or 98ME (1); any other
;                 number N is passed on as it is (the DLL refuses it). Without
;                 it the family follows the running Windows: the NT family
;                 gets 2000XP, Windows 95/98/Me gets 98ME.
;
; Exit code: the DLL's result, 0 for success, or one of its result codes
; (0xE6xxxxxx, see ArraymonSetup.h) as it is. The DLL's own refusal, -1 (the
; tool would not close, an unusable selector or media), exits with 3: NSIS
; takes an error level of -1 for "none set" and would exit with 0. 1 means
; ArraymonSetup.dll could not be called from the media, 2 a command line
; this script does not understand; the DLL returns neither 1, 2 nor 3.

; An ANSI installer runs on Windows 98/Me as well as on the NT family, and
; the DLL takes ANSI paths and names only.
Unicode false

!include LogicLib.nsh
!include FileFunc.nsh

!ifndef OUTFILE
  !define OUTFILE "ArraymonInstall.exe"
!endif

; The title of the tool's main window, and the name of its shortcuts. The
; DLL closes a running tool by this title before it copies or removes.
!define ARRAYMON_NAME "QUENLO ARRAYMON"

Name "Arraymon"
OutFile "${OUTFILE}"
; The Windows 2000/XP family writes all users' shortcuts and into Program
; Files: that needs an administrator on Vista and later.
RequestExecutionLevel admin
ShowInstDetails show
Page instfiles

Var Operation ; InstallArraymon or UninstallArraymon
Var Family    ; the selector value handed to the DLL by address

Function .onInit
  StrCpy $Operation "InstallArraymon"
  ; GetVersion sets its top bit on Windows 95/98/Me and only there.
  System::Call "kernel32::GetVersion() i .R0"
  IntOp $R0 $R0 & 0x80000000
  ${If} $R0 = 0
    StrCpy $Family 0 ; Windows 2000/XP and every later NT
  ${Else}
    StrCpy $Family 1 ; Windows 95/98/Me
  ${EndIf}

  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UNINSTALL" $R1
  ${IfNot} ${Errors}
    StrCpy $Operation "UninstallArraymon"
  ${EndIf}

  ClearErrors
  ${GetOptions} $R0 "/FAMILY=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "2000XP"
      StrCpy $Family 0
    ${ElseIf} $R1 == "98ME"
      StrCpy $Family 1
    ${Else}
      ; A number passes through unchanged; IntOp turns anything else into 0,
      ; which would quietly pick a family, so refuse it instead.
      IntOp $R2 $R1 + 0
      ${If} $R2 != $R1
        MessageBox MB_ICONSTOP "Unknown family '$R1': use 2000XP, 98ME or a number." /SD IDOK
        SetErrorLevel 2
        Quit
      ${EndIf}
      StrCpy $Family $R2
    ${EndIf}
  ${EndIf}
FunctionEnd

Section
  DetailPrint "$Operation(0, &selector [$Family], $\"${ARRAYMON_NAME}$\")"
  ; Load the DLL from the media, never from a copy: it finds the tool's
  ; files below the folder it was loaded from.
  ;   i 0   the first argument, never read
  ;   *i    the selector, passed by address
  ;   m     the display name as an ANSI string, whatever the installer's
  ;         own character set
  ;   i .r0 the signed 32-bit result into $0 ("error" when the DLL or the
  ;         export cannot be found)
  ; No ?c: the exports use the standard calling convention, the System
  ; plugin's default. ?u unloads the DLL again after the call.
  System::Call "$EXEDIR\ArraymonSetup.dll::$Operation(i 0, *i $Family, m '${ARRAYMON_NAME}') i .r0 ?u"

  ${If} $0 == "error"
    DetailPrint "ArraymonSetup.dll could not be called from $EXEDIR"
    MessageBox MB_ICONSTOP "ArraymonSetup.dll could not be loaded from $EXEDIR." /SD IDOK
    SetErrorLevel 1
    Return
  ${EndIf}

  IntFmt $1 "0x%08X" $0
  DetailPrint "returned $1"
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "$Operation failed with $1." /SD IDOK
  ${EndIf}
  ${If} $0 == -1
    SetErrorLevel 3
  ${Else}
    SetErrorLevel $0
  ${EndIf}
SectionEnd
