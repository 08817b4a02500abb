#!/usr/bin/env bash
# nsis-test.sh BUILD_DIR win32|win64: the NSIS example installer, built into
# the sample media, run silently in one of the build tree's Wine prefixes
# (its wineserver running) with the sample tool open: it installs and
# uninstalls for both families, and its exit code follows the DLL's result.
set -uo pipefail
build=$(cd "$1" && pwd)
arch=$2
case $arch in
    win32) run="$build/wine-run"; program_files='C:\Program Files' ;;
    win64) run="$build/wine64-run"; program_files='C:\Program Files (x86)' ;;
    *) echo "nsis-test: no prefix kind $arch"; exit 2 ;;
esac
media="$build/media"
host="$build/bin/arraysetup.exe"
name="QUENLO ARRAYMON"
work="$build/nsis-test-$arch"
problems=0
fail() { echo "FAIL: $*"; problems=1; }
windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

[ -f "$media/ArraymonInstall.exe" ] || { echo "nsis-test: $media/ArraymonInstall.exe is not built"; exit 1; }

# Setup media copies for the cases that need another layout: one whose
# installer Wine reports Windows 98 to, one without the help file, one
# without the DLL. All readable by the user Wine runs as.
rm -rf "$work"
mkdir -p "$work"
cp -r "$media" "$work/media98"
mv "$work/media98/ArraymonInstall.exe" "$work/media98/ArraymonInstall_win98.exe"
cp -r "$media" "$work/no-help"
rm "$work/no-help/utility/arraymon.chm"
mkdir -p "$work/no-dll"
cp "$media/ArraymonInstall.exe" "$work/no-dll/"
# Runs the rest of its command line and prints the exit code in full (the
# shell sees only its low byte).
printf '@%%*\r\n@echo exit code %%ERRORLEVEL%%\r\n' >"$work/exitcode.bat"
chmod -R a+rX "$work"
"$run" reg add 'HKCU\Software\Wine\AppDefaults\ArraymonInstall_win98.exe' /v Version /d win98 /f \
    >/dev/null 2>&1 || fail "the Windows 98 version could not be set"

# Output goes through files, never pipes: a Wine process started on the
# way (the desktop window's) may keep a pipe open long after.
# installer EXE ARGS...: prints the installer's full exit code.
installer() {
    "$run" cmd /c "$(windows_path "$work/exitcode.bat")" "$(windows_path "$1")" "${@:2}" \
        </dev/null >"$work/installer.out" 2>/dev/null
    tr -d '\r' <"$work/installer.out" | sed -n 's/^exit code //p'
}
status() {
    "$run" "$host" status "$@" </dev/null >"$work/status.out" 2>&1
    tr -d '\r' <"$work/status.out"
}

tool=""
start_tool() {
    "$run" "$media/utility/arraymon.exe" "$name" </dev/null >/dev/null 2>&1 &
    tool=$!
    for _ in $(seq 1 80); do
        status | grep -q "^Tool window \"$name\": open" && return 0
        kill -0 "$tool" 2>/dev/null || break
        sleep 0.25
    done
    fail "the sample tool did not open its window"
}
expect_tool_closed() {
    for _ in $(seq 1 50); do
        kill -0 "$tool" 2>/dev/null || return 0
        sleep 0.1
    done
    fail "$1: the sample tool is still running"
    kill "$tool" 2>/dev/null
}
expect_code() {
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

# CASE | installer | switches | family it must install for
cases=(
    "the NT family, no switch|$media/ArraymonInstall.exe||2000xp"
    "the NT family, /FAMILY=98ME|$media/ArraymonInstall.exe|/FAMILY=98ME|98me"
    "Windows 98, no switch|$work/media98/ArraymonInstall_win98.exe||98me"
    "Windows 98, /FAMILY=2000XP|$work/media98/ArraymonInstall_win98.exe|/FAMILY=2000XP|2000xp"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r what exe switches family <<<"$entry"
    other=$([ "$family" = 2000xp ] && echo 98me || echo 2000xp)
    bridge=$([ "$family" = 2000xp ] && echo win2000-xp || echo win98-me)
    echo "== $what: install"
    start_tool
    # shellcheck disable=SC2086
    expect_code "$what: install" 0 "$(installer "$exe" /S $switches)"
    expect_tool_closed "$what"
    expect_state "$what" "$family" "State: installed (all 6 items in place)" \
        "Install folder $program_files\\Quenlo\\RAID" "names family $bridge" \
        "ok       $name.lnk -> $program_files\\Quenlo\\RAID\\arraymon.exe" \
        "ok       Quenlo Arraymon Help.lnk -> $program_files\\Quenlo\\RAID\\arraymon.chm"
    # The other family's shortcut folders stay empty.
    status --family "$other" | grep -q "^  ok  .*\.lnk" && fail "$what: shortcuts of family $other"
    echo "== $what: uninstall"
    # shellcheck disable=SC2086
    expect_code "$what: uninstall" 0 "$(installer "$exe" /S /UNINSTALL $switches)"
    expect_state "$what, uninstalled" "$family" "State: not installed (none of the 6 items in place)"
done

echo "== a refused selector: /FAMILY=7"
start_tool
expect_code "selector 7: install (the DLL's -1)" 3 "$(installer "$media/ArraymonInstall.exe" /S /FAMILY=7)"
expect_tool_closed "selector 7"
expect_state "selector 7" 2000xp "ok       arraymon.exe" "ok       arraymon.chm" "MISSING  ctlBridge.dll"
expect_code "selector 7: uninstall" 0 "$(installer "$media/ArraymonInstall.exe" /S /UNINSTALL /FAMILY=7)"
expect_state "selector 7, uninstalled" 2000xp "MISSING  arraymon.exe"

echo "== media without the help file"
# RC_COPY_FILE_MISSING, 0xE6060002, as a signed exit code.
expect_code "no help file" -435814398 "$(installer "$work/no-help/ArraymonInstall.exe" /S)"
expect_code "no help file: uninstall" 0 "$(installer "$work/no-help/ArraymonInstall.exe" /S /UNINSTALL)"
expect_state "no help file, uninstalled" 2000xp "State: not installed (none of the 6 items in place)"

echo "== no DLL on the media, an unknown family"
expect_code "no DLL" 1 "$(installer "$work/no-dll/ArraymonInstall.exe" /S)"
expect_code "an unknown family" 2 "$(installer "$media/ArraymonInstall.exe" /S /FAMILY=XP)"
expect_state "after both" 2000xp "State: not installed (none of the 6 items in place)"

[ "$problems" = 0 ] && echo "PASS: the NSIS example in the $arch prefix"
exit "$problems"
