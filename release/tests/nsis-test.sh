#!/usr/bin/env bash
# nsis-test.sh BUILD_DIR win32|win64: the NSIS example installer, built ANSI
# and Unicode into the sample media and as its single-file variant, run
# silently in one of the build tree's Wine prefixes (its wineserver
# running). Each install runs from a read-only copy of the media with the
# sample tool open; the media copy is then taken away and the entry's
# QuietUninstallString is run as Add/Remove Programs runs it. Program Files,
# both Start Menus and the Uninstall key must then be as before the install.
# Then the example's failures, each with its own exit code: a refused
# family over a working install, an upgrade from another folder and
# family, an entry without its family, the folder guard with a short form,
# a file held open at uninstall, a failed install's report in the
# installer's log (ANSI and Unicode), an uninstaller that cannot be
# written; and the NSIS include's macros on their own (MacroCheck.nsi).
# Every exit code is read in full by the Windows-side ExitCodeRunner.
set -uo pipefail
build=$(cd "$1" && pwd)
arch=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/testkit/prefix-test.sh" nsis-test "$build" "$arch"
media="$build/media"
single="$build/nsis-single"
host="$build/bin/arraysetup.exe"
runner="$build/bin/ExitCodeRunner.exe"
holder="$build/bin/fake_tool.exe"
short_path="$build/bin/ShortPathName.exe"
name="QUENLO ARRAYMON"
version=$(sed -n 's/^#define ARRAYMON_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/ArraymonVersion.h")
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuenloArraymon'
setup_dir="$program_files\\Quenlo\\Arraymon Setup"
setup_dir_unix="$drive_c/$program_files_dir/Quenlo/Arraymon Setup"
uninstaller="$setup_dir\\uninstall.exe"
work="$build/nsis-test-$arch"

for file in "$media/ArraymonInstall.exe" "$media/ArraymonInstallUnicode.exe" \
            "$single/ArraymonSingle.exe" "$single/ArraymonSingleUnicode.exe" "$runner" \
            "$build/nsis-check/MacroCheck.exe" "$build/nsis-check/MacroCheckUnicode.exe" "$holder" \
            "$short_path"; do
    [ -f "$file" ] || { echo "nsis-test: $file is not built"; exit 1; }
done
[ -n "$version" ] || { echo "nsis-test: no version in the build"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
chmod a+rwx "$work"
for exe in ArraymonInstall_win98.exe ArraymonInstallUnicode_win98.exe; do
    "$run" reg add "HKCU\\Software\\Wine\\AppDefaults\\$exe" /v Version /d win98 /f \
        >/dev/null 2>&1 || fail "the Windows 98 version could not be set for $exe"
done

# Output goes through files, never pipes: a Wine process started on the
# way (the desktop window's) may keep a pipe open long after.
# exit_code ARGS...: runs the runner with ARGS and prints the code it read
# in full (0xXXXXXXXX), or what it said instead.
exit_code() {
    "$run" "$runner" "$@" </dev/null >"$work/runner.out" 2>"$work/runner.err"
    tr -d '\r' <"$work/runner.out" | sed 's/^exit code \(0x[0-9A-F]\{8\}\) (-\{0,1\}[0-9]*)$/\1/'
}
installer() { exit_code "$(windows_path "$1")" "${@:2}"; }
# uninstaller_in_place EXE: EXE /S _?=FOLDER, the way an installer runs an
# uninstaller and waits for it (_?= takes the rest of the line, spaces too).
uninstaller_in_place() { exit_code --line "\"$(windows_path "$1")\" /S _?=$setup_dir"; }
status() {
    "$run" "$host" status "$@" </dev/null >"$work/status.out" 2>&1
    tr -d '\r' <"$work/status.out"
}
# entry_listed: whether the Uninstall key lists the entry (0), does not (1),
# or cannot be listed (2, with reg's message in reg.err).
entry_listed() {
    "$run" reg query "${key%\\*}" /reg:32 </dev/null >"$work/reg-list.out" 2>"$work/reg.err" ||
        return 2
    tr -d '\r' <"$work/reg-list.out" | grep -qixF -- "HKEY_LOCAL_MACHINE\\${key#HKLM\\}" || return 1
}
# The entry as reg prints it, with its subkeys (32-bit view), sorted, without
# blank lines; nothing when the Uninstall key lists no such entry (also when
# it went between the listing and the read). A query that fails otherwise is
# no absence: it prints a line that matches neither, and is noted in
# query-failures.txt, which fails the test at its end.
entry() {
    local listed=0
    entry_listed || listed=$?
    if [ "$listed" = 0 ] && "$run" reg query "$key" /s /reg:32 </dev/null >"$work/reg.out" 2>"$work/reg.err"; then
        tr -d '\r' <"$work/reg.out" | grep -v '^$' | LC_ALL=C sort
        return 0
    fi
    [ "$listed" = 0 ] && { entry_listed || listed=$?; }
    [ "$listed" = 1 ] && return 0
    echo "the Uninstall entry could not be queried: $(tr -d '\r' <"$work/reg.err")" |
        tee -a "$work/query-failures.txt"
}
# Program Files, both Start Menus and the Uninstall key, one line an item.
snapshot() {
    (cd "$drive_c" && find "$program_files_dir" "ProgramData/Microsoft/Windows/Start Menu" \
        users/*/AppData/Roaming/Microsoft/Windows/"Start Menu" \
        -type f -printf 'file %s %p\n' -o -printf '%y %p\n' | LC_ALL=C sort)
    "$run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:32 \
        </dev/null >"$work/reg-all.out" 2>/dev/null || fail "the Uninstall key cannot be listed"
    tr -d '\r' <"$work/reg-all.out"
}
# expect_unchanged CASE: the machine folders and the key are as in before.txt.
expect_unchanged() {
    snapshot >"$work/after.txt"
    if ! diff "$work/before.txt" "$work/after.txt" >"$work/changes.txt"; then
        fail "$1: changed against the state before the install:"
        cat "$work/changes.txt"
    fi
}

# expect_code CASE EXPECTED GOT; the expected codes are kept for the check
# against the example's table.
expect_code() {
    echo "$2" >>"$work/expected-codes.txt"
    if [ "$2" != "$3" ]; then fail "$1: exit code ${3:-none}, expected $2"; fi
}
# expect_state CASE FAMILY 'State: ...' [more lines the report must hold]
expect_state() {
    local what=$1 family=$2 report line
    report=$(status --family "$family")
    for line in "${@:3}"; do
        grep -qF -- "$line" <<<"$report" || { fail "$what: status --family $family lacks: $line"; echo "$report"; }
    done
}
expect_installed() {
    local bridge
    bridge=$([ "$2" = 2000xp ] && echo win2000-xp || echo win98-me)
    expect_state "$1" "$2" "State: installed (all 6 items in place)" \
        "Install folder $program_files\\Quenlo\\RAID" "same as the media's $bridge library" \
        "ok       $name.lnk -> $program_files\\Quenlo\\RAID\\arraymon.exe" \
        "ok       Quenlo Arraymon Help.lnk -> $program_files\\Quenlo\\RAID\\arraymon.chm"
}
# The entry holds exactly the five values and no subkey, and the uninstaller
# is in place.
expect_entry() {
    local expected actual
    expected=$(printf '%s\n' "HKEY_LOCAL_MACHINE\\${key#HKLM\\}" \
        "    DisplayName    REG_SZ    Quenlo Arraymon" "    DisplayVersion    REG_SZ    $version" \
        "    Publisher    REG_SZ    Quenlo" "    QuietUninstallString    REG_SZ    \"$uninstaller\" /S" \
        "    UninstallString    REG_SZ    \"$uninstaller\"" | LC_ALL=C sort)
    actual=$(entry)
    [ "$actual" = "$expected" ] || { fail "$1: the entry holds:"; echo "$actual"; echo "expected:"; echo "$expected"; }
    [ -f "$setup_dir_unix/uninstall.exe" ] || fail "$1: no $uninstaller"
}
# remove_as_control_panel CASE: runs the entry's QuietUninstallString as
# Add/Remove Programs does. The uninstaller hands over to its copy in the
# temporary folder and ends at once; its entry goes last, so the wait ends
# when the entry has gone (at most 30 seconds).
remove_as_control_panel() {
    local line
    line=$(entry | sed -n 's/^    QuietUninstallString    REG_SZ    //p')
    [ -n "$line" ] || { fail "$1: no QuietUninstallString to run"; return; }
    expect_code "$1: $line" 0x00000000 "$(exit_code --line "$line")"
    for _ in $(seq 1 150); do
        [ -z "$(entry)" ] && break
        sleep 0.2
    done
    [ -z "$(entry)" ] || fail "$1: the entry is still there after the uninstaller ran"
    [ -e "$setup_dir_unix/uninstall.exe" ] && fail "$1: the uninstaller is still there"
}
# media_copy FOLDER [INSTALLER NAME]: a read-only copy of the sample media.
media_copy() {
    rm -rf "$1"
    cp -r "$media" "$1"
    [ -z "${2:-}" ] || mv "$1/ArraymonInstall${2%%_win98.exe}.exe" "$1/ArraymonInstall$2" 2>/dev/null
    chmod -R a+rX,a-w "$1"
}
take_away() { chmod -R u+w "$1" && rm -rf "$1"; }
# wine_commands NAME LINE...: runs the command lines in Wine, as the user
# that runs the installers, from the batch file NAME.bat.
wine_commands() {
    local name=$1
    shift
    printf '@%s\r\n' "$@" >"$work/$name.bat"
    chmod a+r "$work/$name.bat"
    "$run" cmd /c "$(windows_path "$work/$name.bat")" </dev/null >/dev/null 2>&1
}

# CASE | installer | installer on the copy | switches | family it must install for
# The uninstaller always runs with the NT family reported: a family-1
# install is removed with the stored family 1 all the same.
cases=(
    "ANSI, the NT family, no switch|ArraymonInstall.exe|||2000xp"
    "ANSI, the NT family, /FAMILY=98ME|ArraymonInstall.exe||/FAMILY=98ME|98me"
    "ANSI, Windows 98, no switch|ArraymonInstall_win98.exe|_win98.exe||98me"
    "ANSI, Windows 98, /FAMILY=2000XP|ArraymonInstall_win98.exe|_win98.exe|/FAMILY=2000XP|2000xp"
    "Unicode, the NT family, no switch|ArraymonInstallUnicode.exe|||2000xp"
    "Unicode, the NT family, /FAMILY=98ME|ArraymonInstallUnicode.exe||/FAMILY=98ME|98me"
    "Unicode, Windows 98, no switch|ArraymonInstallUnicode_win98.exe|Unicode_win98.exe||98me"
    "Unicode, Windows 98, /FAMILY=2000XP|ArraymonInstallUnicode_win98.exe|Unicode_win98.exe|/FAMILY=2000XP|2000xp"
)
for entry_line in "${cases[@]}"; do
    IFS='|' read -r what exe rename switches family <<<"$entry_line"
    other=$([ "$family" = 2000xp ] && echo 98me || echo 2000xp)
    echo "== $what: install from read-only media"
    snapshot >"$work/before.txt"
    media_copy "$work/media" "$rename"
    start_tool "$media/utility/arraymon.exe"
    # shellcheck disable=SC2086
    expect_code "$what: install" 0x00000000 "$(installer "$work/media/$exe" /S $switches)"
    expect_tool_closed "$what"
    expect_installed "$what" "$family"
    # The other family's shortcut folders stay empty.
    grep -q "^  ok  .*\.lnk" <<<"$(status --family "$other")" && fail "$what: shortcuts of family $other"
    expect_entry "$what"
    echo "== $what: the media taken away, uninstall from Add/Remove Programs"
    take_away "$work/media"
    # The tool runs from its install folder; the uninstaller closes it.
    start_tool "$program_files\\Quenlo\\RAID\\arraymon.exe"
    remove_as_control_panel "$what"
    expect_tool_closed "$what, uninstalled"
    expect_state "$what, uninstalled" "$family" "State: not installed (none of the 6 items in place)"
    expect_unchanged "$what, uninstalled"
done

# CASE | installer in nsis-single/: it carries the media and extracts it whole.
singles=(
    "the single-file ANSI installer|ArraymonSingle.exe"
    "the single-file Unicode installer|ArraymonSingleUnicode.exe"
)
for entry_line in "${singles[@]}"; do
    IFS='|' read -r what exe <<<"$entry_line"
    echo "== $what, alone in a read-only folder"
    snapshot >"$work/before.txt"
    rm -rf "$work/alone"
    mkdir "$work/alone"
    cp "$single/$exe" "$work/alone/"
    chmod -R a+rX,a-w "$work/alone"
    expect_code "$what: install" 0x00000000 "$(installer "$work/alone/$exe" /S)"
    expect_installed "$what" 2000xp
    expect_state "$what" 2000xp "ok       arraymon.exe" "ok       arraymon.chm" "ok       ctlBridge.dll"
    expect_entry "$what"
    take_away "$work/alone"
    remove_as_control_panel "$what"
    expect_state "$what, uninstalled" 2000xp "State: not installed (none of the 6 items in place)"
    expect_unchanged "$what, uninstalled"
done

echo "== Program Files\\Quenlo there before the install: it stays"
wine_commands quenlo "mkdir \"$program_files\\Quenlo\""
[ -d "$drive_c/$program_files_dir/Quenlo" ] || fail "Program Files\\Quenlo was not made"
snapshot >"$work/before.txt"
media_copy "$work/media"
expect_code "Quenlo there: install" 0x00000000 "$(installer "$work/media/ArraymonInstallUnicode.exe" /S)"
expect_installed "Quenlo there" 2000xp
expect_entry "Quenlo there"
take_away "$work/media"
remove_as_control_panel "Quenlo there"
expect_unchanged "Quenlo there, uninstalled"
wine_commands unquenlo "rmdir \"$program_files\\Quenlo\""

echo "== a family the DLL does not know, over a working install: nothing touched"
snapshot >"$work/before.txt"
media_copy "$work/media"
expect_code "family 0 for the refusal" 0x00000000 "$(installer "$work/media/ArraymonInstall.exe" /S /FAMILY=2000XP)"
snapshot >"$work/installed.txt"
start_tool "$program_files\\Quenlo\\RAID\\arraymon.exe"
for family in 7 -1; do
    expect_code "/FAMILY=$family over family 0" 0x0000000B \
        "$(installer "$work/media/ArraymonInstall.exe" /S /FAMILY=$family)"
done
kill -0 "$tool" 2>/dev/null || fail "a refused family closed the running tool"
snapshot >"$work/after.txt"
diff "$work/installed.txt" "$work/after.txt" >"$work/changes.txt" ||
    { fail "a refused family changed the install:"; cat "$work/changes.txt"; }
[ "$(sed -n 's/^Family=//p' "$setup_dir_unix/ArraymonSetup.ini" | tr -d '\r')" = 0 ] ||
    fail "a refused family changed the stored family"
expect_installed "a refused family: family 0 in place" 2000xp
take_away "$work/media"
remove_as_control_panel "a refused family"
expect_tool_closed "a refused family, uninstalled"
expect_unchanged "a refused family, uninstalled"

echo "== an upgrade from another folder and family: one entry, one family"
snapshot >"$work/before.txt"
media_copy "$work/media"
elsewhere='C:\Arraymon Elsewhere'
elsewhere_unix="$drive_c/Arraymon Elsewhere"
expect_code "the first install, family 1, elsewhere" 0x00000000 \
    "$(exit_code --line "\"$(windows_path "$work/media/ArraymonInstall.exe")\" /S /FAMILY=98ME /D=$elsewhere")"
[ -f "$elsewhere_unix/uninstall.exe" ] || fail "the first install's uninstaller is not in $elsewhere"
expect_code "the second install, family 0, the default folder" 0x00000000 \
    "$(installer "$work/media/ArraymonInstallUnicode.exe" /S /FAMILY=2000XP)"
expect_installed "the upgrade" 2000xp
expect_entry "the upgrade"
grep -q "^  ok  .*\.lnk" <<<"$(status --family 98me)" && fail "the upgrade: the earlier family's shortcuts stayed"
[ -e "$elsewhere_unix" ] && { fail "the upgrade: the earlier setup folder stayed:"; ls -la "$elsewhere_unix"; }
take_away "$work/media"
remove_as_control_panel "the upgrade"
expect_unchanged "the upgrade, uninstalled"
rm -rf "$elsewhere_unix"

echo "== an upgrade whose earlier install of another family will not go: nothing changed"
snapshot >"$work/before.txt"
media_copy "$work/media"
expect_code "the first install, family 1" 0x00000000 "$(installer "$work/media/ArraymonInstall.exe" /S /FAMILY=98ME)"
snapshot >"$work/installed.txt"
start_tool "$program_files\\Quenlo\\RAID\\arraymon.exe"
if grep -q 'arraymon\.exe' "/proc/$tool/cmdline" 2>/dev/null; then
    kill -STOP "$tool"
    expect_code "family 0 over family 1, the tool hangs" 0x0000000C \
        "$(installer "$work/media/ArraymonInstall.exe" /S /FAMILY=2000XP)"
    kill -CONT "$tool"
    snapshot >"$work/after.txt"
    diff "$work/installed.txt" "$work/after.txt" >"$work/changes.txt" ||
        { fail "a refused upgrade changed the install:"; cat "$work/changes.txt"; }
    expect_installed "a refused upgrade: family 1 in place" 98me
else
    fail "process $tool is not the sample tool"
fi
take_away "$work/media"
remove_as_control_panel "a refused upgrade"
expect_tool_closed "a refused upgrade, uninstalled"
expect_unchanged "a refused upgrade, uninstalled"

echo "== an entry that names a folder without a stored family: nothing written"
wine_commands orphan "reg add \"$key\" /v UninstallString /d \"\\\"C:\\Nowhere\\uninstall.exe\\\"\" /reg:32 /f"
snapshot >"$work/before.txt"
[ -n "$(entry)" ] || fail "the orphan entry was not made"
expect_code "an entry without a family" 0x00000012 "$(installer "$media/ArraymonInstall.exe" /S)"
expect_unchanged "an entry without a family"
wine_commands unorphan "reg delete \"$key\" /reg:32 /f"

# INSTALLER | what it is: a failed install shows the DLL's report, which
# the installer's own log holds as the message does.
for entry_line in "ArraymonInstall.exe|ANSI" "ArraymonInstallUnicode.exe|Unicode"; do
    IFS='|' read -r exe what <<<"$entry_line"
    echo "== media without the help file, $what: the report in the installer's log"
    snapshot >"$work/before.txt"
    media_copy "$work/media"
    chmod u+w "$work/media/utility"
    rm -f "$work/media/utility/arraymon.chm"
    chmod a-w "$work/media/utility"
    rm -f "$work/install.log"
    # RC_COPY_FILE_MISSING as it is.
    expect_code "no help file, $what" 0xE6060002 \
        "$(installer "$work/media/$exe" /S "/LOG=$(windows_path "$work/install.log")")"
    expect_entry "no help file, $what"
    log=$(tr -d '\r' <"$work/install.log" 2>/dev/null)
    for line in "returned 0xE6060002" "RC_COPY_FILE_MISSING" "arraymon.chm"; do
        grep -qF -- "$line" <<<"$log" || { fail "no help file, $what: the installer's log lacks $line:"; echo "$log"; }
    done
    take_away "$work/media"
    remove_as_control_panel "no help file, $what"
    expect_state "no help file, $what, uninstalled" 2000xp "State: not installed (none of the 6 items in place)"
    expect_unchanged "no help file, $what, uninstalled"
done

echo "== no DLL on the media, an unknown family, a folder inside the tool's: nothing written"
snapshot >"$work/before.txt"
mkdir -p "$work/no-dll"
cp "$media/ArraymonInstall.exe" "$media/ArraymonInstallUnicode.exe" "$work/no-dll/"
chmod -R a+rX,a-w "$work/no-dll"
expect_code "no DLL (ANSI)" 0x0000000A "$(installer "$work/no-dll/ArraymonInstall.exe" /S)"
expect_code "no DLL (Unicode)" 0x0000000A "$(installer "$work/no-dll/ArraymonInstallUnicode.exe" /S)"
expect_code "an unknown family" 0x0000000B "$(installer "$media/ArraymonInstall.exe" /S /FAMILY=XP)"
# /D= takes the rest of the line unquoted, as the uninstaller's _?= does.
# The short form of Program Files names the same folder.
"$run" "$short_path" "$program_files" </dev/null >"$work/short.out" 2>&1
short=$(tr -d '\r' <"$work/short.out")
case $short in C:\\*~*) ;; *) fail "no short form of $program_files: $short" ;; esac
for folder in "$program_files\\Quenlo\\RAID" "$program_files\\QUENLO\\raid\\Setup" \
              "$short\\Quenlo\\RAID\\Setup" "$short\\Quenlo\\RAID." "$program_files\\Quenlo\\Other\\..\\RAID"; do
    expect_code "the folder $folder" 0x00000011 \
        "$(exit_code --line "\"$(windows_path "$media/ArraymonInstall.exe")\" /S /D=$folder")"
done
expect_state "after both" 2000xp "State: not installed (none of the 6 items in place)"
expect_unchanged "no DLL, an unknown family, a folder inside the tool's"
take_away "$work/no-dll"

echo "== a folder whose name the code page lacks: the ANSI build cannot start there (2)"
# The installer started by its Unix path (the runner takes an ANSI command
# line); the low byte of its code tells 2 from 11, the end of .onInit.
greek="$work/Φάκελος"
mkdir -p "$greek"
cp "$media/ArraymonInstall.exe" "$media/ArraymonInstallUnicode.exe" "$media/ArraymonSetup.dll" "$greek/"
chmod -R a+rX "$greek"
for entry_line in "ArraymonInstall.exe|0x00000002" "ArraymonInstallUnicode.exe|0x0000000B"; do
    IFS='|' read -r exe code <<<"$entry_line"
    "$run" "$greek/$exe" /S /FAMILY=XP </dev/null >/dev/null 2>&1
    expect_code "$exe in a Greek-named folder" "$code" "$(printf '0x%08X' $?)"
done
rm -rf "$greek"

echo "== the include's macros on their own, from a folder with parentheses in its name"
snapshot >"$work/before.txt"
mkdir -p "$work/dll (x86)"
cp "$media/ArraymonSetup.dll" "$work/dll (x86)/"
chmod -R a+rX "$work/dll (x86)"
for check in MacroCheck.exe MacroCheckUnicode.exe; do
    expect_code "$check" 0x00000000 \
        "$(exit_code "$(windows_path "$build/nsis-check/$check")" "$(windows_path "$work/dll (x86)/ArraymonSetup.dll")")"
done
expect_unchanged "the macros on their own"

echo "== the uninstaller's own exit codes, run in place as an installer would (_?=)"
# A copy of uninstall.exe run with _?= its folder does what the one that
# Add/Remove Programs starts hands over to, and ends with its code.
snapshot >"$work/before.txt"
media_copy "$work/media"
expect_code "install for the uninstaller" 0x00000000 "$(installer "$work/media/ArraymonInstall.exe" /S /FAMILY=98ME)"
take_away "$work/media"
cp "$setup_dir_unix/uninstall.exe" "$work/uninstall.exe"
cp "$setup_dir_unix/ArraymonSetup.ini" "$work/ArraymonSetup.ini"
cp "$setup_dir_unix/ArraymonSetup.dll" "$work/ArraymonSetup.dll"
# CASE | file taken from the folder | exit code
uninstaller_cases=(
    "no stored family|ArraymonSetup.ini|0x0000000E"
    "no DLL beside the uninstaller|ArraymonSetup.dll|0x0000000F"
)
for entry_line in "${uninstaller_cases[@]}"; do
    IFS='|' read -r what file code <<<"$entry_line"
    rm -f "$setup_dir_unix/$file"
    expect_code "uninstaller, $what" "$code" "$(uninstaller_in_place "$work/uninstall.exe")"
    expect_installed "uninstaller, $what: nothing removed" 98me
    expect_entry "uninstaller, $what: nothing removed"
    cp "$work/$file" "$setup_dir_unix/$file"
done
# A tool that stops answering will not close: the DLL refuses, and the
# install folder, the entry and the uninstaller stay for another try.
start_tool "$program_files\\Quenlo\\RAID\\arraymon.exe"
if grep -q 'arraymon\.exe' "/proc/$tool/cmdline" 2>/dev/null; then
    kill -STOP "$tool"
    expect_code "uninstaller, the tool hangs" 0x00000010 "$(uninstaller_in_place "$work/uninstall.exe")"
    kill -CONT "$tool"
    expect_installed "uninstaller, the tool hangs: nothing removed" 98me
    expect_entry "uninstaller, the tool hangs: nothing removed"
else
    fail "process $tool is not the sample tool"
fi
expect_code "uninstaller, in place" 0x00000000 "$(uninstaller_in_place "$work/uninstall.exe")"
expect_tool_closed "uninstaller, in place"
expect_state "uninstaller, in place" 98me "State: not installed (none of the 6 items in place)"
[ -z "$(entry)" ] || fail "uninstaller, in place: the entry is still there"
expect_unchanged "uninstaller, in place"

echo "== no room for the uninstaller: a file where its folder goes, nothing installed"
wine_commands block "mkdir \"$program_files\\Quenlo\"" "echo x>\"$setup_dir\""
[ -f "$setup_dir_unix" ] || fail "the blocking file was not made"
snapshot >"$work/before.txt"
start_tool "$media/utility/arraymon.exe"
expect_code "no room for the uninstaller" 0x0000000D "$(installer "$media/ArraymonInstall.exe" /S)"
kill -0 "$tool" 2>/dev/null || fail "no room for the uninstaller: the tool was closed"
kill "$tool" 2>/dev/null
expect_state "no room for the uninstaller" 2000xp "State: not installed (none of the 6 items in place)"
expect_unchanged "no room for the uninstaller"
wine_commands unblock "del \"$setup_dir\"" "rmdir \"$program_files\\Quenlo\""

echo "== a file held open at uninstall: removed at the next reboot, the reboot asked for"
snapshot >"$work/before.txt"
sessions='HKLM\System\CurrentControlSet\Control\Session Manager'
pending() {
    "$run" reg query "$sessions" /v PendingFileRenameOperations </dev/null >"$work/pending.out" 2>/dev/null
    tr -d '\r' <"$work/pending.out" | sed -n 's/^ *PendingFileRenameOperations *REG_MULTI_SZ *//p'
}
pending_before=$(pending)
"$run" reg export "$sessions" "$(windows_path "$work/sessions.reg")" /y </dev/null >/dev/null 2>&1 ||
    fail "the Session Manager key cannot be saved"
expect_code "install for the held file" 0x00000000 "$(installer "$media/ArraymonInstall.exe" /S)"
cp "$setup_dir_unix/uninstall.exe" "$work/uninstall.exe"
library="$program_files\\Quenlo\\RAID\\ctlBridge.dll"
"$run" "$holder" "nsis file holder" 0 0 - "$library" </dev/null >/dev/null 2>&1 &
held=$!
for _ in $(seq 1 80); do
    grep -q '^Tool window "nsis file holder": open' <<<"$(status --name "nsis file holder")" && break
    sleep 0.25
done
rm -f "$work/uninstall.log"
expect_code "uninstall, a file held open" 0x00000BC2 \
    "$(exit_code --line "\"$(windows_path "$work/uninstall.exe")\" /S /LOG=$(windows_path "$work/uninstall.log") _?=$setup_dir")"
[ -f "$drive_c/$program_files_dir/Quenlo/RAID/ctlBridge.dll" ] || fail "the held file is gone: nothing was held"
[ -z "$(entry)" ] || fail "a file held open: the entry stayed"
[ -e "$setup_dir_unix" ] && fail "a file held open: the uninstaller's folder stayed"
after=$(pending)
grep -qiF 'Quenlo\RAID\ctlBridge.dll' <<<"$after" || fail "the held file is not scheduled for removal: $after"
grep -qiE 'Quenlo\\RAID\\?\\0' <<<"$after" || fail "the install folder is not scheduled for removal: $after"
grep -qF "ctlBridge.dll is in use" "$work/uninstall.log" 2>/dev/null || fail "the uninstaller's log does not name the held file"
kill "$held" 2>/dev/null
wait "$held" 2>/dev/null
# The removal that the next reboot would do, and the schedule put back.
"$run" "$host" uninstall </dev/null >/dev/null 2>&1 || fail "arraysetup uninstall failed"
"$run" reg delete "$sessions" /v PendingFileRenameOperations /f </dev/null >/dev/null 2>&1
"$run" reg import "$(windows_path "$work/sessions.reg")" </dev/null >/dev/null 2>&1 ||
    fail "the Session Manager key cannot be put back"
grep -qx "d $program_files_dir/Quenlo" "$work/before.txt" || rmdir "$maker" 2>/dev/null
[ "$(pending)" = "$pending_before" ] || fail "the reboot schedule was not put back: $(pending)"
expect_unchanged "a file held open, cleaned up"

# The example's table of exit codes and the codes expected here agree: each
# expected code is in the table, and each code of the table but NSIS's own
# is expected by some case.
table=$(sed -nE 's/^;   ([0-9]+|0xE6xxxxxx) +(.*)$/\1 \2/p' "$top/examples/nsis/ArraymonInstall.nsi" |
    while read -r code meaning; do
        case $code in 0x*) ;; *) code=$(printf '0x%08X' "$code") ;; esac
        case $meaning in NSIS:*) echo "$code nsis" ;; *) echo "$code example" ;; esac
    done)
[ -n "$table" ] || fail "no exit-code table in ArraymonInstall.nsi"
expected=$(LC_ALL=C sort -u "$work/expected-codes.txt")
for code in $expected; do
    grep -q -e "^$code " -e "^${code:0:4}xxxxxx " <<<"$table" || fail "exit code $code is not in ArraymonInstall.nsi's table"
done
while read -r code kind; do
    [ "$kind" = example ] || continue
    grep -q "^${code//x/.}$" <<<"$expected" || fail "ArraymonInstall.nsi's exit code $code is expected by no case"
done <<<"$table"

# The release README's rows for the example carry the codes of its table.
readme=$(sed -nE 's/^\| `(ArraymonInstall\.exe|uninstall\.exe)`[^|]*\| (0x[0-9A-Fx]{8}) \|.*/\2/p' \
    "$top/release/README.md" | LC_ALL=C sort -u | tr '\n' ' ')
ours=$(cut -d' ' -f1 <<<"$table" | LC_ALL=C sort -u | tr '\n' ' ')
[ "$readme" = "$ours" ] ||
    fail "release/README.md's NSIS exit codes ($readme) are not ArraymonInstall.nsi's ($ours)"

if [ -s "$work/query-failures.txt" ]; then
    fail "registry queries failed, so the entry's presence was not known:"
    LC_ALL=C sort -u "$work/query-failures.txt"
fi
[ "$problems" = 0 ] && echo "PASS: the NSIS example in the $arch prefix"
exit "$problems"
