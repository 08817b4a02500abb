; ArraymonInstall.nsi: a complete NSIS installer for Arraymon through
; ArraymonSetup.dll, with an uninstaller and an Add/Remove Programs entry.
; Copy it into your own installer and change what you need.
;
; Build it with makensis (NSIS 3) beside ArraymonSetup.nsh and put
; ArraymonInstall.exe at the root of the setup media, beside the DLL:
;
;   ArraymonInstall.exe
;   ArraymonSetup.dll
;   utility\arraymon.exe
;   utility\arraymon.chm
;   utility\win2000-xp\ctlBridge.dll
;   utility\win98-me\ctlBridge.dll
;
; makensis defines:
;   -DARRAYMON_UNICODE     a Unicode installer (NT family only); ANSI
;                          without it, which runs on 98/Me too
;   -DARRAYMON_MEDIA=DIR   the single-file variant: the DLL and DIR's utility
;                          tree go into the installer and are extracted to
;                          $PLUGINSDIR, which is then the media
;   -DARRAYMON_VERSION=V   the DisplayVersion of the entry
;   -DOUTFILE=FILE         the installer's name
;
; Command line (NSIS takes /S itself):
;   ArraymonInstall.exe [/S] [/FAMILY=2000XP|98ME|N]
;     /S        silent: no window, no message box
;     /FAMILY=  the OS family selector: 2000XP (0) or 98ME (1); any other
;               number N is passed on as it is (the DLL refuses it). Without
;               it the family follows the running Windows: the NT family
;               gets 2000XP, Windows 95/98/Me gets 98ME.
;
; Over an earlier install the files and shortcuts are replaced. When the
; earlier install (its ArraymonSetup.ini) names another family, the
; installer first calls UninstallArraymon with that family, so that its
; shortcuts do not stay behind.
;
; The installer calls InstallArraymon, then, whatever it returned, keeps
; what the uninstaller needs in $PROGRAMFILES\Quenlo\Arraymon Setup: a
; copy of the DLL, the family in ArraymonSetup.ini (and whether the first
; install found Program Files\Quenlo already there) and uninstall.exe, and
; writes the Add/Remove Programs entry. A failed install is not rolled back
; by the DLL: its entry removes what it did put in place, with the same
; family. The folder is outside the tool's install folder
; ($PROGRAMFILES\Quenlo\RAID), which UninstallArraymon removes whole.
;
; uninstall.exe [/S] calls UninstallArraymon from that copy (no media
; needed) with the stored family, then removes its entry, its folder and
; itself, and $PROGRAMFILES\Quenlo when it is left empty and the install
; made it.
;
; Exit codes, the installer and its uninstaller (one code, one outcome; the
; example's own start at 10, clear of NSIS's own 1 and 2):
;   0           success
;   1           NSIS: the user cancelled (never in a silent run)
;   2           NSIS: aborted by the script (Abort; the example never aborts)
;   10          the installer could not call ArraymonSetup.dll on the media
;               (not there, does not load, or no such export); nothing was
;               written
;   11          the installer was given an unknown /FAMILY value; nothing
;               was written
;   12          the DLL refused the install (-1: the tool would not close, an
;               unusable selector or media, another setup held the setup
;               lock for 120 seconds); the entry is written (or, when
;               the uninstall of an earlier install of another family was
;               refused, the earlier entry stays as it was). NSIS cannot
;               pass -1 on: SetErrorLevel -1 ends the installer with 0
;   13          the installer could not write the uninstaller, its files or
;               its entry; the DLL's install ran, there is no entry
;   14          the uninstaller found no stored family; nothing was removed
;   15          the uninstaller could not call its copy of the DLL; nothing
;               was removed
;   16          the DLL refused the uninstall (-1: the tool would not
;               close, or another setup held the setup lock for 120
;               seconds); the install folder, the entry and the uninstaller
;               stay for another try
;   17          the installer was given a folder (/D=) inside the tool's
;               install folder, which the DLL removes whole; nothing was
;               written
;   0xE6xxxxxx  an install result code of the DLL, as it is (the signed
;               number in %ERRORLEVEL%, e.g. -435814398 for
;               RC_COPY_FILE_MISSING 0xE6060002); the entry is written
; The DLL returns nothing else: 0, -1 or 0xE6xxxxxx.
; The uninstaller that Add/Remove Programs starts hands over to a copy of
; itself in the temporary folder and ends at once with 0; run it as
;   uninstall.exe /S _?=FOLDER
; (FOLDER the one it is in, unquoted, last on the line) from a copy outside
; FOLDER to wait for it and get its own code.

!ifdef ARRAYMON_UNICODE
  Unicode true
!else
  ; An ANSI installer runs on Windows 98/Me as well as on the NT family.
  Unicode false
!endif

!include LogicLib.nsh
!include FileFunc.nsh
!include "ArraymonSetup.nsh"

!ifndef OUTFILE
  !define OUTFILE "ArraymonInstall.exe"
!endif
!ifndef ARRAYMON_VERSION
  !define ARRAYMON_VERSION "1.0.0"
!endif

; The example's own exit codes, the table above.
!define EXIT_NOT_CALLED 10
!define EXIT_BAD_FAMILY 11
!define EXIT_INSTALL_REFUSED 12
!define EXIT_NO_UNINSTALLER 13
!define EXIT_NO_FAMILY 14
!define EXIT_UNINSTALL_NOT_CALLED 15
!define EXIT_UNINSTALL_REFUSED 16
!define EXIT_FOLDER_INSIDE_TOOL 17

; The title of the tool's main window, and the name of its shortcuts. The
; DLL closes a running tool by this title before it copies or removes, so
; no window of this installer may carry it.
!define ARRAYMON_NAME "QUENLO ARRAYMON"
; The entry in Add/Remove Programs (under WoW64 in the 32-bit view).
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuenloArraymon"
; What the uninstaller keeps beside itself.
!define STATE_FILE "ArraymonSetup.ini"

Name "Quenlo Arraymon"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Quenlo\Arraymon Setup"
; The Windows 2000/XP family writes all users' shortcuts, Program Files and
; HKLM: that needs an administrator on Vista and later.
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
Page instfiles
UninstPage instfiles

Var Family ; the selector value handed to the DLL by address
Var Media  ; the folder the DLL is loaded from

Function .onInit
  ; GetVersion sets its top bit on Windows 95/98/Me and only there.
  System::Call "kernel32::GetVersion() i .R0"
  IntOp $R0 $R0 & 0x80000000
  ${If} $R0 = 0
    StrCpy $Family ${ARRAYMON_FAMILY_2000XP} ; 2000/XP and every later NT
  ${Else}
    StrCpy $Family ${ARRAYMON_FAMILY_98ME}   ; 95/98/Me
  ${EndIf}

  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/FAMILY=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "2000XP"
      StrCpy $Family ${ARRAYMON_FAMILY_2000XP}
    ${ElseIf} $R1 == "98ME"
      StrCpy $Family ${ARRAYMON_FAMILY_98ME}
    ${Else}
      ; A number passes through unchanged; IntOp turns anything else into 0,
      ; which would quietly pick a family, so refuse it instead.
      IntOp $R2 $R1 + 0
      ${If} $R2 != $R1
        MessageBox MB_ICONSTOP "Unknown family '$R1': use 2000XP, 98ME or a number." /SD IDOK
        SetErrorLevel ${EXIT_BAD_FAMILY}
        Quit
      ${EndIf}
      StrCpy $Family $R2
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Arraymon"
  ; UninstallArraymon removes Program Files\Quenlo\RAID whole: an uninstaller
  ; there would go with it, before it could remove its entry.
  StrLen $R3 "$PROGRAMFILES\Quenlo\RAID\"
  StrCpy $R4 "$INSTDIR\" $R3
  ${If} $R4 == "$PROGRAMFILES\Quenlo\RAID\"
    MessageBox MB_ICONSTOP "$INSTDIR is inside the tool's install folder: choose another folder." /SD IDOK
    SetErrorLevel ${EXIT_FOLDER_INSIDE_TOOL}
    Return
  ${EndIf}

!ifdef ARRAYMON_MEDIA
  ; The media tree whole, DLL and utility\ side by side, as on the media.
  StrCpy $Media $PLUGINSDIR
  SetOutPath $Media
  File "${ARRAYMON_MEDIA}/ArraymonSetup.dll"
  File /r "${ARRAYMON_MEDIA}/utility"
!else
  StrCpy $Media $EXEDIR
!endif

  ; Program Files\Quenlo: the DLL makes it and leaves it; the uninstaller
  ; takes it away when it is empty and was not there before the first install.
  ClearErrors
  ReadINIStr $3 "$INSTDIR\${STATE_FILE}" "Arraymon" "MadeQuenloFolder"
  ${If} ${Errors}
    StrCpy $3 1
    ${If} ${FileExists} "$PROGRAMFILES\Quenlo\*.*"
      StrCpy $3 0
    ${EndIf}
  ${EndIf}

  ; An earlier install of another family: its shortcuts are that family's,
  ; so it is uninstalled with its own family first.
  ClearErrors
  ReadINIStr $R5 "$INSTDIR\${STATE_FILE}" "Arraymon" "Family"
  ${IfNot} ${Errors}
  ${AndIf} $R5 != $Family
    DetailPrint "UninstallArraymon(0, &selector [$R5], $\"${ARRAYMON_NAME}$\"): the earlier install"
    ${ArraymonUninstall} "$Media\ArraymonSetup.dll" $R5 "${ARRAYMON_NAME}" $0
    ${If} $0 == "${ARRAYMON_NOT_CALLED}"
      MessageBox MB_ICONSTOP "ArraymonSetup.dll could not be loaded from $Media." /SD IDOK
      SetErrorLevel ${EXIT_NOT_CALLED}
      Return
    ${ElseIf} $0 != 0
      MessageBox MB_ICONSTOP "The earlier install could not be removed: close Arraymon and try again." /SD IDOK
      SetErrorLevel ${EXIT_INSTALL_REFUSED}
      Return
    ${EndIf}
  ${EndIf}

  DetailPrint "InstallArraymon(0, &selector [$Family], $\"${ARRAYMON_NAME}$\")"
  ${ArraymonInstall} "$Media\ArraymonSetup.dll" $Family "${ARRAYMON_NAME}" $0
  ${If} $0 == "${ARRAYMON_NOT_CALLED}"
    DetailPrint "ArraymonSetup.dll could not be called from $Media"
    MessageBox MB_ICONSTOP "ArraymonSetup.dll could not be loaded from $Media." /SD IDOK
    SetErrorLevel ${EXIT_NOT_CALLED}
    Return
  ${EndIf}
  IntFmt $1 "0x%08X" $0
  DetailPrint "returned $1"

  ; Kept whatever the result: the uninstaller removes what a failed install
  ; put in place, with the same family. ${Errors} clears the error flag as
  ; it reads it, so $2 keeps the answer.
  StrCpy $2 "written"
  ClearErrors
  SetOutPath $INSTDIR
  CopyFiles /SILENT "$Media\ArraymonSetup.dll" "$INSTDIR\ArraymonSetup.dll"
  ; A copy from read-only media is read-only too.
  SetFileAttributes "$INSTDIR\ArraymonSetup.dll" NORMAL
  WriteINIStr "$INSTDIR\${STATE_FILE}" "Arraymon" "Family" $Family
  WriteINIStr "$INSTDIR\${STATE_FILE}" "Arraymon" "MadeQuenloFolder" $3
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    StrCpy $2 "not written" ; and no entry without its uninstaller
  ${Else}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quenlo Arraymon"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${ARRAYMON_VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quenlo"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    ${If} ${Errors}
      StrCpy $2 "not written"
    ${EndIf}
  ${EndIf}
  ${If} $2 != "written"
    DetailPrint "the uninstaller or its entry could not be written in $INSTDIR"
    MessageBox MB_ICONSTOP "The uninstaller could not be written in $INSTDIR." /SD IDOK
    SetErrorLevel ${EXIT_NO_UNINSTALLER}
    Return
  ${EndIf}

  ; The RC_ names compare with the result as it is.
  ${If} $0 = ${RC_COPY_FILE_MISSING}
    MessageBox MB_ICONSTOP "A file of the setup media is missing ($1)." /SD IDOK
  ${ElseIf} $0 != 0
    MessageBox MB_ICONSTOP "InstallArraymon failed with $1." /SD IDOK
  ${EndIf}
  ; SetErrorLevel -1 would end the installer with 0, as if it had worked:
  ; the refusal goes on as the example's own code.
  ${If} $0 = ${ARRAYMON_REFUSED}
    SetErrorLevel ${EXIT_INSTALL_REFUSED}
  ${Else}
    SetErrorLevel $0
  ${EndIf}
SectionEnd

; NSIS runs the uninstaller from a copy in the temporary folder, with
; $INSTDIR the folder it was written to, so it can delete itself there.
Section "Uninstall"
  ClearErrors
  ReadINIStr $Family "$INSTDIR\${STATE_FILE}" "Arraymon" "Family"
  ${If} ${Errors}
    DetailPrint "no family stored in $INSTDIR\${STATE_FILE}"
    MessageBox MB_ICONSTOP "$INSTDIR\${STATE_FILE} is missing: nothing was removed." /SD IDOK
    SetErrorLevel ${EXIT_NO_FAMILY}
    Return
  ${EndIf}

  ; Uninstall reads no media: the copy kept beside the uninstaller does.
  DetailPrint "UninstallArraymon(0, &selector [$Family], $\"${ARRAYMON_NAME}$\")"
  ${ArraymonUninstall} "$INSTDIR\ArraymonSetup.dll" $Family "${ARRAYMON_NAME}" $0
  ${If} $0 == "${ARRAYMON_NOT_CALLED}"
    DetailPrint "$INSTDIR\ArraymonSetup.dll could not be called"
    MessageBox MB_ICONSTOP "$INSTDIR\ArraymonSetup.dll could not be loaded: nothing was removed." /SD IDOK
    SetErrorLevel ${EXIT_UNINSTALL_NOT_CALLED}
    Return
  ${EndIf}
  IntFmt $1 "0x%08X" $0
  DetailPrint "returned $1"
  ${If} $0 != 0
    ; -1: the tool would not close, or another setup held the lock. The
    ; entry stays for another try.
    MessageBox MB_ICONSTOP "UninstallArraymon failed with $1: close Arraymon and try again." /SD IDOK
    SetErrorLevel ${EXIT_UNINSTALL_REFUSED}
    Return
  ${EndIf}

  ReadINIStr $2 "$INSTDIR\${STATE_FILE}" "Arraymon" "MadeQuenloFolder"
  Delete "$INSTDIR\ArraymonSetup.dll"
  Delete "$INSTDIR\${STATE_FILE}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The DLL leaves Program Files\Quenlo; when this setup made it, it goes
  ; with the rest once nothing else is in it.
  ${If} $2 = 1
    RMDir "$PROGRAMFILES\Quenlo"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  SetErrorLevel 0
SectionEnd
