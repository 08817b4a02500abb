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
;                          without it, which runs on 98/Me too but cannot
;                          start from a folder whose name the ANSI code page
;                          lacks (exit code 2 below)
;   -DARRAYMON_MEDIA=DIR   the single-file variant: the DLL and DIR's utility
;                          tree go into the installer and are extracted to
;                          $PLUGINSDIR, which is then the media
;   -DARRAYMON_VERSION=V   the DisplayVersion of the entry
;   -DOUTFILE=FILE         the installer's name
;
; Command line (NSIS takes /S and /D= itself):
;   ArraymonInstall.exe [/S] [/FAMILY=2000XP|98ME|0|1] [/LOG=FILE] [/D=FOLDER]
;     /S        silent: no window, no message box
;     /FAMILY=  the OS family selector: 2000XP (0) or 98ME (1). Without it
;               the family follows the running Windows: the NT family gets
;               2000XP, Windows 95/98/Me gets 98ME. Anything else is refused
;               before anything is changed (exit code 11).
;     /LOG=     the installer's own log, appended to (default
;               $TEMP\ArraymonInstall.log): each step, the DLL's results and
;               its report of each call
;     /D=       the folder of the uninstaller (last on the line, unquoted)
;   uninstall.exe [/S] [/LOG=FILE]   (default $TEMP\ArraymonUninstall.log)
;
; For a silent deployment, set the environment variable ARRAYMON_SETUP_LOG
; to a file name before the installer starts: the DLL then appends every
; step of its calls to that file, successes too (the installer's own log
; holds only the DLL's report of what failed or was left).
;
; An earlier install is found through the Add/Remove Programs entry: its
; UninstallString names the folder of its uninstaller, where its
; ArraymonSetup.ini keeps its family. When that family is another, the
; earlier install is uninstalled with it first, so that its shortcuts do
; not stay behind; when its folder is another, its uninstaller, its files
; and the folder go once this install's are written, so that one entry and
; one uninstaller stay. An entry whose folder holds no family is refused
; (exit code 18), with nothing changed.
;
; The order: every check first (the folder, the DLL on the media, the
; family, the earlier install), with nothing changed; then the earlier
; install of another family is uninstalled; then the uninstaller, a copy
; of the DLL, the family (ArraymonSetup.ini, with whether the first install
; found Program Files\Quenlo already there) and the entry are written to
; $PROGRAMFILES\Quenlo\Arraymon Setup; only then is InstallArraymon
; called. An install that fails after that keeps its entry and
; uninstaller, which remove what the DLL did put in place, with the same
; family. The folder is outside the tool's install folder
; ($PROGRAMFILES\Quenlo\RAID), which UninstallArraymon removes whole.
;
; uninstall.exe [/S] calls UninstallArraymon from that copy (no media
; needed) with the stored family. Files of the install folder that the DLL
; could not remove (held open by another program) are scheduled for
; removal at the next reboot, with the folder, and the reboot is asked for
; (the reboot flag; exit code 3010). It then removes its entry, its
; folder and itself, and $PROGRAMFILES\Quenlo when it is left empty and
; the install made it.
;
; Exit codes, the installer and its uninstaller (one code, one outcome; the
; example's own start at 10, clear of NSIS's own 1 and 2):
;   0           success
;   1           NSIS: the user cancelled (never in a silent run)
;   2           NSIS: the installer could not start or set itself up, and
;               nothing was written: "Error launching installer" (an ANSI
;               build started from a folder whose name the code page lacks:
;               it cannot open itself there; a damaged or cut download),
;               "Error writing temporary file" (no usable temporary folder),
;               "Can't initialize plug-ins directory". In a silent run no
;               message is shown. The example never aborts by script.
;   10          the installer could not call ArraymonSetup.dll on the media
;               (not there, does not load, or no such export); nothing was
;               written
;   11          the installer was given an unknown /FAMILY value; nothing
;               was written
;   12          the DLL refused the install (-1: the tool would not close,
;               unusable media, another setup held the setup lock for 120
;               seconds); the entry is written. Or the uninstall of an
;               earlier install of another family was refused, and nothing
;               was changed. NSIS cannot pass -1 on: SetErrorLevel -1 ends
;               the installer with 0
;   13          the installer could not write the uninstaller, its files or
;               its entry; InstallArraymon was not called, and what this
;               installer wrote is gone again (an earlier install's entry
;               stays and removes it)
;   14          the uninstaller found no stored family; nothing was removed
;   15          the uninstaller could not call its copy of the DLL; nothing
;               was removed
;   16          the DLL refused the uninstall (-1: the tool would not
;               close, or another setup held the setup lock for 120
;               seconds); the install folder, the entry and the uninstaller
;               stay for another try
;   17          the installer was given a folder (/D=) inside the tool's
;               install folder, which the DLL removes whole (compared as the
;               system resolves both, short forms included); nothing was
;               written
;   18          the Add/Remove Programs entry names a folder where no family
;               is stored: the earlier install cannot be removed with its
;               family; nothing was written
;   3010        the uninstaller removed Arraymon, its entry and itself, but
;               files held open by another program are removed at the next
;               reboot (ERROR_SUCCESS_REBOOT_REQUIRED, as deployment tools
;               read it)
;   0xE6xxxxxx  an install result code of the DLL, as it is (the signed
;               number in %ERRORLEVEL%, e.g. -435814398 for
;               RC_COPY_FILE_MISSING 0xE6060002); the entry is written
; The DLL returns nothing else: 0, -1 or 0xE6xxxxxx.
; The uninstaller that Add/Remove Programs starts hands over to a copy of
; itself in the temporary folder and ends at once with 0; run it as
;   uninstall.exe /S _?=FOLDER
; (FOLDER the one it is in, unquoted, last on the line) from a copy outside
; FOLDER to wait for it and get its own code.
;
; Signing: the installer writes uninstall.exe at install time from a copy
; that makensis packs into it, so that copy is signed as makensis builds it
; (NSIS 3.08 and later, !uninstfinalize). -DSIGN_UNINSTALLER=COMMAND runs
; COMMAND with %1 replaced by that copy's file, which it must sign in place:
;   makensis "-DSIGN_UNINSTALLER=sh sign.sh %1" ArraymonInstall.nsi
; with sign.sh (osslsigncode writes a new file; -ts: an RFC 3161 timestamp)
;   osslsigncode sign -pkcs12 cert.pfx -readpass pass.txt -h sha256 \
;       -ts http://timestamp.example.com -in "$1" -out "$1.signed" &&
;   mv "$1.signed" "$1"
; or on Windows
;   "-DSIGN_UNINSTALLER=signtool sign /fd SHA256 /f cert.pfx
;       /tr http://timestamp.example.com /td SHA256 %1"
; Then sign ArraymonInstall.exe itself (release/README.md, Signing).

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
!ifdef SIGN_UNINSTALLER
  !uninstfinalize '${SIGN_UNINSTALLER}' = 0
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
!define EXIT_EARLIER_UNREADABLE 18
!define EXIT_REBOOT_REQUIRED 3010

; The title of the tool's main window, and the name of its shortcuts. The
; DLL closes a running tool by this title before it copies or removes, so
; no window of this installer may carry it.
!define ARRAYMON_NAME "QUENLO ARRAYMON"
; The entry in Add/Remove Programs (under WoW64 in the 32-bit view).
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuenloArraymon"
; What the uninstaller keeps beside itself.
!define STATE_FILE "ArraymonSetup.ini"
; The tool's install folder, which the DLL makes and removes whole.
!define TOOL_FOLDER "$PROGRAMFILES\Quenlo\RAID"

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

Var Family        ; the selector value handed to the DLL by address
Var Media         ; the folder the DLL is loaded from
Var EarlierFolder ; the folder of an earlier install's uninstaller, or ""
Var EarlierFamily ; the family stored there
Var EarlierEntry  ; 1 when an Add/Remove Programs entry was there before
Var MadeQuenlo    ; 1 when the first install made Program Files\Quenlo
Var Log           ; the handle of the installer's own log, or ""
Var Report        ; the DLL's report of its last call

; NSIS makes $PLUGINSDIR from a temporary file name that it deletes and
; then creates as a folder. An installer started in the same moment takes
; its temporary names from the same clock and can get that name in
; between: the folder cannot be made, and the installer ends with exit
; code 2 ("Can't initialize plug-ins directory", no message in a silent
; run). Named after a temporary file that this installer holds until the
; folder is made, the folder is its own (UnsafeStrCpy: StrCpy cannot set
; $PLUGINSDIR). NSIS removes it at the end.
!macro MakeOwnPluginsFolder
  GetTempFileName $0
  ClearErrors
  CreateDirectory "$0.dir"
  ${IfNot} ${Errors}
    UnsafeStrCpy $PLUGINSDIR "$0.dir"
  ${EndIf}
  Delete $0
!macroend

; Opens the log that /LOG= names, else DEFAULT in the temporary folder, for
; appending; without it the steps go to the details window alone.
!macro OpenOwnLog DEFAULT
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/LOG=" $1
  ${If} ${Errors}
    StrCpy $1 "$TEMP\${DEFAULT}"
  ${EndIf}
  ClearErrors
  FileOpen $Log $1 a
  ${If} ${Errors}
    StrCpy $Log ""
  ${Else}
    FileSeek $Log 0 END
  ${EndIf}
!macroend

; A step: to the details window and the log.
!macro Note TEXT
  DetailPrint "${TEXT}"
  ${If} $Log != ""
    FileWrite $Log "${TEXT}$\r$\n"
  ${EndIf}
!macroend
!define Note "!insertmacro Note"

; The DLL's report of the call just made, into $Report and the log as it is.
!macro KeepReport
  ${ArraymonGetReport} $Report
  ${If} $Log != ""
    FileWrite $Log $Report
  ${EndIf}
!macroend

; A failure: the log, a message (none in a silent run), the exit code.
!macro Fail CODE TEXT
  ${Note} "${TEXT}"
  MessageBox MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel ${CODE}
!macroend
!define Fail "!insertmacro Fail"

Function .onInit
  !insertmacro MakeOwnPluginsFolder
  !insertmacro OpenOwnLog "ArraymonInstall.log"
  ${Note} "ArraymonInstall ${ARRAYMON_VERSION}: $CMDLINE"

  ; GetVersion sets its top bit on Windows 95/98/Me and only there.
  System::Call "kernel32::GetVersion() i .R0"
  IntOp $R0 $R0 & 0x80000000
  ${If} $R0 = 0
    StrCpy $Family ${ARRAYMON_FAMILY_2000XP} ; 2000/XP and every later NT
  ${Else}
    StrCpy $Family ${ARRAYMON_FAMILY_98ME}   ; 95/98/Me
  ${EndIf}

  ; The DLL knows two families; any other value would be refused only
  ; after an earlier install was removed, so it is refused here.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/FAMILY=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "2000XP"
    ${OrIf} $R1 == "0"
      StrCpy $Family ${ARRAYMON_FAMILY_2000XP}
    ${ElseIf} $R1 == "98ME"
    ${OrIf} $R1 == "1"
      StrCpy $Family ${ARRAYMON_FAMILY_98ME}
    ${Else}
      ${Fail} ${EXIT_BAD_FAMILY} "Unknown family '$R1': use 2000XP or 98ME. Nothing was changed."
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; The folder on the stack as the system resolves it, for comparing two
; folders: the full path (GetFullPathName: . and .., / and trailing dots
; resolved), in long names as far as it exists (GetLongPathName), the rest
; as given, without a trailing backslash. A short form such as C:\PROGRA~1
; then compares equal to C:\Program Files.
Function LongFolder
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  System::Call "kernel32::GetFullPathName(t R0, i ${NSIS_MAX_STRLEN}, t .R1, p 0) i .R2"
  ${If} $R2 = 0
  ${OrIf} $R2 >= ${NSIS_MAX_STRLEN}
    StrCpy $R1 $R0
  ${EndIf}
  StrLen $R2 $R1
  StrCpy $R3 $R1 1 -1
  ${If} $R3 == "\"
  ${AndIf} $R2 > 3
    StrCpy $R1 $R1 -1
  ${EndIf}
  StrCpy $R3 "" ; the names below what exists
  ${Do}
    System::Call "kernel32::GetLongPathName(t R1, t .R4, i ${NSIS_MAX_STRLEN}) i .R2"
    ${If} $R2 > 0
    ${AndIf} $R2 < ${NSIS_MAX_STRLEN}
      StrCpy $R0 "$R4$R3"
      ${Break}
    ${EndIf}
    ${GetParent} $R1 $R4
    ${If} $R4 == ""
    ${OrIf} $R4 == $R1
      StrCpy $R0 "$R1$R3"
      ${Break}
    ${EndIf}
    ${GetFileName} $R1 $R2
    StrCpy $R3 "\$R2$R3"
    StrCpy $R1 $R4
  ${Loop}
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; An earlier install: the folder of the uninstaller that its entry's
; UninstallString names ("FOLDER\uninstall.exe"); without an entry, this
; installer's own folder. Sets EarlierFolder ("" when no family is stored
; there), EarlierFamily, EarlierEntry and MadeQuenlo; the error flag when
; the entry names a folder without a family.
Function FindEarlierInstall
  StrCpy $EarlierFolder ""
  StrCpy $EarlierFamily ""
  StrCpy $EarlierEntry 0
  StrCpy $MadeQuenlo ""
  ClearErrors
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "UninstallString"
  ${If} ${Errors}
  ${OrIf} $R0 == ""
    StrCpy $R0 $INSTDIR
  ${Else}
    StrCpy $EarlierEntry 1
    StrCpy $R1 $R0 1
    ${If} $R1 == '"'
      StrCpy $R0 $R0 -1 1
    ${EndIf}
    ${GetParent} $R0 $R0
  ${EndIf}
  ClearErrors
  ReadINIStr $R1 "$R0\${STATE_FILE}" "Arraymon" "Family"
  ${If} ${Errors}
    ${If} $EarlierEntry = 1
      StrCpy $EarlierFolder $R0
      SetErrors
    ${EndIf}
    Return
  ${EndIf}
  StrCpy $EarlierFolder $R0
  StrCpy $EarlierFamily $R1
  ReadINIStr $MadeQuenlo "$R0\${STATE_FILE}" "Arraymon" "MadeQuenloFolder"
  ClearErrors
FunctionEnd

Section "Arraymon"
  ; UninstallArraymon removes the tool's install folder whole: an
  ; uninstaller there would go with it, before it could remove its entry.
  Push "${TOOL_FOLDER}"
  Call LongFolder
  Pop $R3
  Push $INSTDIR
  Call LongFolder
  Pop $R4
  StrLen $R5 "$R3\"
  StrCpy $R6 "$R4\" $R5
  ${If} $R6 == "$R3\"
    ${Fail} ${EXIT_FOLDER_INSIDE_TOOL} "$INSTDIR is inside the tool's install folder ($R3): choose another folder. Nothing was changed."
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
  ${ArraymonCheckDll} "$Media\ArraymonSetup.dll" $R0
  ${If} $R0 != 1
    ${Fail} ${EXIT_NOT_CALLED} "ArraymonSetup.dll could not be loaded from $Media. Nothing was changed."
    Return
  ${EndIf}

  Call FindEarlierInstall
  ${If} ${Errors}
    ${Fail} ${EXIT_EARLIER_UNREADABLE} "The Add/Remove Programs entry of Quenlo Arraymon names $EarlierFolder, where no family is stored: remove that install first. Nothing was changed."
    Return
  ${EndIf}
  ; Program Files\Quenlo: the DLL makes it and leaves it; the uninstaller
  ; takes it away when it is empty and was not there before the first install.
  ${If} $MadeQuenlo == ""
    StrCpy $MadeQuenlo 1
    ${If} ${FileExists} "$PROGRAMFILES\Quenlo\*.*"
      StrCpy $MadeQuenlo 0
    ${EndIf}
  ${EndIf}
  ; 1 in $R7 when the earlier install's uninstaller is in another folder.
  StrCpy $R7 0
  ${If} $EarlierFolder != ""
    Push $EarlierFolder
    Call LongFolder
    Pop $R5
    ${If} $R5 != $R4
      StrCpy $R7 1
    ${EndIf}
    ${Note} "the earlier install: family $EarlierFamily, its uninstaller in $EarlierFolder"
  ${EndIf}

  ; An earlier install of another family: its shortcuts are that family's,
  ; so it is uninstalled with its own family first.
  ${If} $EarlierFolder != ""
  ${AndIf} $EarlierFamily != $Family
    ${Note} "UninstallArraymon(0, &selector [$EarlierFamily], $\"${ARRAYMON_NAME}$\"): the earlier install"
    ${ArraymonUninstall} "$Media\ArraymonSetup.dll" $EarlierFamily "${ARRAYMON_NAME}" $0
    !insertmacro KeepReport
    ${If} $0 == "${ARRAYMON_NOT_CALLED}"
      ${Fail} ${EXIT_NOT_CALLED} "ArraymonSetup.dll could not be loaded from $Media. Nothing was changed."
      Return
    ${ElseIf} $0 != 0
      ${Fail} ${EXIT_INSTALL_REFUSED} "The earlier install could not be removed: close Arraymon and try again. Nothing was changed.$\r$\n$\r$\n$Report"
      Return
    ${EndIf}
  ${EndIf}

  ; The uninstaller, its files and the entry come before the install, so
  ; that whatever the DLL then puts in place can be removed. ${Errors}
  ; clears the error flag as it reads it, so $2 keeps the answer.
  StrCpy $2 "written"
  ClearErrors
  SetOutPath $INSTDIR
  CopyFiles /SILENT "$Media\ArraymonSetup.dll" "$INSTDIR\ArraymonSetup.dll"
  ; A copy from read-only media is read-only too.
  SetFileAttributes "$INSTDIR\ArraymonSetup.dll" NORMAL
  WriteINIStr "$INSTDIR\${STATE_FILE}" "Arraymon" "Family" $Family
  WriteINIStr "$INSTDIR\${STATE_FILE}" "Arraymon" "MadeQuenloFolder" $MadeQuenlo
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
    ; What this installer wrote goes again; an earlier install's folder and
    ; entry stay, and remove it.
    SetOutPath $TEMP
    ${If} $EarlierFolder == ""
    ${OrIf} $R7 = 1
      Delete "$INSTDIR\ArraymonSetup.dll"
      Delete "$INSTDIR\${STATE_FILE}"
      Delete "$INSTDIR\uninstall.exe"
      RMDir "$INSTDIR"
    ${EndIf}
    ${If} $EarlierEntry = 0
      DeleteRegKey HKLM "${UNINSTALL_KEY}"
      ${If} $MadeQuenlo = 1
        RMDir "$PROGRAMFILES\Quenlo"
      ${EndIf}
    ${EndIf}
    ${Fail} ${EXIT_NO_UNINSTALLER} "The uninstaller could not be written in $INSTDIR: Arraymon was not installed."
    Return
  ${EndIf}

  ; The earlier install's uninstaller in another folder: the new entry
  ; has taken its place, so it goes (its own files only).
  ${If} $R7 = 1
    ${Note} "removing the earlier uninstaller in $EarlierFolder"
    Delete "$EarlierFolder\ArraymonSetup.dll"
    Delete "$EarlierFolder\${STATE_FILE}"
    Delete "$EarlierFolder\uninstall.exe"
    RMDir "$EarlierFolder"
  ${EndIf}

  ${Note} "InstallArraymon(0, &selector [$Family], $\"${ARRAYMON_NAME}$\")"
  ${ArraymonInstall} "$Media\ArraymonSetup.dll" $Family "${ARRAYMON_NAME}" $0
  !insertmacro KeepReport
  ${If} $0 == "${ARRAYMON_NOT_CALLED}"
    ${Fail} ${EXIT_NOT_CALLED} "ArraymonSetup.dll could not be called from $Media."
    Return
  ${EndIf}
  IntFmt $1 "0x%08X" $0
  ${Note} "returned $1"

  ; The RC_ names compare with the result as it is.
  ${If} $0 = ${RC_COPY_FILE_MISSING}
    MessageBox MB_ICONSTOP "A file of the setup media is missing ($1):$\r$\n$\r$\n$Report" /SD IDOK
  ${ElseIf} $0 != 0
    MessageBox MB_ICONSTOP "InstallArraymon failed with $1:$\r$\n$\r$\n$Report" /SD IDOK
  ${EndIf}
  ; SetErrorLevel -1 would end the installer with 0, as if it had worked:
  ; the refusal goes on as the example's own code.
  ${If} $0 = ${ARRAYMON_REFUSED}
    SetErrorLevel ${EXIT_INSTALL_REFUSED}
  ${Else}
    SetErrorLevel $0
  ${EndIf}
SectionEnd

Function un.onInit
  !insertmacro MakeOwnPluginsFolder
  !insertmacro OpenOwnLog "ArraymonUninstall.log"
  ${Note} "uninstall.exe ${ARRAYMON_VERSION}: $CMDLINE"
FunctionEnd

; The files that UninstallArraymon left in the tool's install folder (held
; open by another program) are removed at the next reboot, and the folder
; after them; the reboot flag is then set. Only files: a folder or link to
; a folder in there is not this install's.
Function un.ScheduleLeftovers
  ${IfNot} ${FileExists} "${TOOL_FOLDER}\*.*"
    Return
  ${EndIf}
  StrCpy $R3 0
  FindFirst $R1 $R2 "${TOOL_FOLDER}\*.*"
  ${DoWhile} $R2 != ""
    ${IfNot} ${FileExists} "${TOOL_FOLDER}\$R2\*.*"
      Delete /REBOOTOK "${TOOL_FOLDER}\$R2"
      ${If} ${FileExists} "${TOOL_FOLDER}\$R2"
        ${Note} "${TOOL_FOLDER}\$R2 is in use: it is removed at the next reboot"
        IntOp $R3 $R3 + 1
      ${EndIf}
    ${EndIf}
    FindNext $R1 $R2
  ${Loop}
  FindClose $R1
  ${If} $R3 > 0
    RMDir /REBOOTOK "${TOOL_FOLDER}"
  ${EndIf}
FunctionEnd

; NSIS runs the uninstaller from a copy in the temporary folder, with
; $INSTDIR the folder it was written to, so it can delete itself there.
Section "Uninstall"
  ClearErrors
  ReadINIStr $Family "$INSTDIR\${STATE_FILE}" "Arraymon" "Family"
  ${If} ${Errors}
    ${Fail} ${EXIT_NO_FAMILY} "$INSTDIR\${STATE_FILE} is missing: nothing was removed."
    Return
  ${EndIf}

  ; Uninstall reads no media: the copy kept beside the uninstaller does.
  ${Note} "UninstallArraymon(0, &selector [$Family], $\"${ARRAYMON_NAME}$\")"
  ${ArraymonUninstall} "$INSTDIR\ArraymonSetup.dll" $Family "${ARRAYMON_NAME}" $0
  !insertmacro KeepReport
  ${If} $0 == "${ARRAYMON_NOT_CALLED}"
    ${Fail} ${EXIT_UNINSTALL_NOT_CALLED} "$INSTDIR\ArraymonSetup.dll could not be loaded: nothing was removed."
    Return
  ${EndIf}
  IntFmt $1 "0x%08X" $0
  ${Note} "returned $1"
  ${If} $0 != 0
    ; -1: the tool would not close, or another setup held the lock. The
    ; entry stays for another try.
    ${Fail} ${EXIT_UNINSTALL_REFUSED} "UninstallArraymon failed with $1: close Arraymon and try again.$\r$\n$\r$\n$Report"
    Return
  ${EndIf}
  Call un.ScheduleLeftovers

  ReadINIStr $2 "$INSTDIR\${STATE_FILE}" "Arraymon" "MadeQuenloFolder"
  Delete "$INSTDIR\ArraymonSetup.dll"
  Delete "$INSTDIR\${STATE_FILE}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The DLL leaves Program Files\Quenlo; when this setup made it, it goes
  ; with the rest once nothing else is in it (after the reboot, when the
  ; tool's folder waits for one).
  ${If} $2 = 1
    ${If} ${RebootFlag}
      RMDir /REBOOTOK "$PROGRAMFILES\Quenlo"
    ${Else}
      RMDir "$PROGRAMFILES\Quenlo"
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${If} ${RebootFlag}
    SetErrorLevel ${EXIT_REBOOT_REQUIRED}
    MessageBox MB_YESNO|MB_ICONQUESTION "Files of Arraymon in use by another program are removed when Windows restarts. Restart now?" /SD IDNO IDNO +2
      Reboot
  ${Else}
    SetErrorLevel 0
  ${EndIf}
SectionEnd
