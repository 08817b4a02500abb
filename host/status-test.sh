#!/usr/bin/env bash
# status-test.sh SOURCE_DIR BUILD_DIR win32|win64: the status tool
# (arraysetup status) in one of the build tree's Wine prefixes (its
# wineserver running), one row a state: not installed, installed, partly
# installed, the other family's library, shortcuts whose target or working
# folder is gone, a file held open by another program (also through an
# uninstall, which leaves it), a display name that cannot be a shortcut's;
# each read with a media copy and by a copy of the release's tools/ folder
# with no media anywhere near it; the family it takes when none is given,
# on the NT family and on 98; the last call of logs written here in the
# log's form (two setups' lines interleaved, a call that did not finish, a
# full log, no call, no file); and the tool's exit
# status for each.
set -uo pipefail
top=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
arch=$3
. "$top/testkit/prefix-test.sh" status-test "$build" "$arch"
work="$build/status-test-$arch"
tool_dir="$program_files\\Quenlo\\RAID"
name="QUENLO ARRAYMON"

# The release's tools/ folder, copied alone into a folder of its own; and a
# copy of the sample media to compare with.
rm -rf "$work"
mkdir -p "$work/lone"
bash "$top/scripts/package.sh" --no-build "$build" "$work/dist" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; echo "FAIL: package.sh failed"; exit 1; }
cp -r "$work"/dist/ArraymonSetup-*/tools "$work/lone/tools"
cp -r "$build/media" "$work/media"
chmod -R a+rX "$work"
media=$(windows_path "$work/media")
lone="$work/lone/tools/arraysetup.exe"
host="$build/bin/arraysetup.exe"
# The same tool as Wine runs it when it reports Windows 98.
cp "$host" "$work/arraysetup_win98.exe"
"$run" reg add 'HKCU\Software\Wine\AppDefaults\arraysetup_win98.exe' /v Version /d win98 /f \
    </dev/null >/dev/null 2>&1 || fail "the Windows 98 version could not be set for arraysetup_win98.exe"
win98_tool="$work/arraysetup_win98.exe"
hold_open="$build/bin/HoldOpen.exe"

# tool EXE ARGS...: runs the status tool; its output in out.txt, its exit
# status in tool_exit.
tool_exit=0
tool() {
    "$run" "$@" </dev/null >"$work/out.txt" 2>&1
    tool_exit=$?
    tr -d '\r' <"$work/out.txt" >"$work/report.txt"
}
# wine_commands LINE...: command lines run in Wine, as the user that runs
# the tool, so that what they make it can remove.
wine_commands() {
    printf '@%s\r\n' "$@" >"$work/commands.bat"
    chmod a+r "$work/commands.bat"
    "$run" cmd /c "$(windows_path "$work/commands.bat")" </dev/null >/dev/null 2>&1
}
# The folders as the tool names them (with " (missing)" after a folder
# that is not there).
folder_of() { sed -n "s/^$1 //p" "$work/report.txt" | sed 's/ (missing)$//'; }
tool "$host" status --family 2000xp
startup=$(folder_of 'Startup folder')
menu=$(folder_of 'Program-menu folder')
[ -n "$startup" ] && [ -n "$menu" ] || fail "no Startup or program-menu folder in: $(cat "$work/report.txt")"

# The states, made by each row's preparation on the one before.
clean() { tool "$host" uninstall --media "$media"; tool "$host" uninstall --family 98me --media "$media"; }
install() { clean; tool "$host" install --media "$media"; }
other_library() {
    install
    wine_commands "copy /y \"$media\\utility\\win98-me\\ctlBridge.dll\" \"$tool_dir\\ctlBridge.dll\""
}
no_startup() { install; wine_commands "del \"$startup\\$name.lnk\""; }
no_help() { install; wine_commands "del \"$tool_dir\\arraymon.chm\""; }
no_tool() { install; wine_commands "del \"$tool_dir\\arraymon.exe\""; }
no_working_folder() {
    install
    tool "$(windows_path "$build/bin/ShortcutFolder.exe")" "$menu\\Quenlo Arraymon Help.lnk" "$program_files\\Quenlo\\Gone"
    [ "$tool_exit" = 0 ] || fail "ShortcutFolder failed: $(cat "$work/report.txt")"
}
other_family_uninstall() { install; tool "$host" uninstall --family 98me --media "$media"; }
install_nul() { clean; tool "$host" install --name NUL --media "$media"; }
install_98me() { clean; tool "$host" install --family 98me --media "$media"; }
none() { :; }
# held_tool ARGS...: the status tool with ctlBridge.dll held open, shared
# with nobody, by another program; held_uninstall: an uninstall, then the
# status tool, both while it is held.
held_tool() {
    tool "$hold_open" "$tool_dir\\ctlBridge.dll" "$(windows_path "$host") status $*"
}
held_uninstall() {
    printf '@%s\r\n' "$(windows_path "$host") uninstall --media $media" \
        "$(windows_path "$host") status $*" >"$work/held.bat"
    chmod a+r "$work/held.bat"
    tool "$hold_open" "$tool_dir\\ctlBridge.dll" "cmd /c $(windows_path "$work/held.bat")"
}

installed="State: installed (all 6 items in place)"
unchecked="; the files not compared: no media"
# Logs in the DLL's form: "YYYY-MM-DD hh:mm:ss.mmm [PID] TEXT", CR LF. Two
# setups' calls interleave; 222's is the last to begin, the lines of 333
# (and of 2222, whose number starts as 222's does) are not its own.
mkdir -p "$work/logs"
log_lines() { printf '%s\r\n' "$@"; }
earlier=(
    '2027-01-02 12:00:00.000 [111] begin InstallArraymon selector 0 name "QUENLO ARRAYMON"'
    '2027-01-02 12:00:00.100 [111] copied arraymon.exe'
    '2027-01-02 12:00:00.200 [111] end InstallArraymon returned 0x00000000 RC_SUCCESS'
    '2027-01-02 12:01:00.000 [333] begin UninstallArraymon selector 1 name "QUENLO ARRAYMON"'
    '2027-01-02 12:01:00.010 [222] begin InstallArraymon selector 0 name "QUENLO ARRAYMON"'
    '2027-01-02 12:01:00.020 [333] removed arraymon.exe'
    '2027-01-02 12:01:00.030 [2222] waited for the lock'
    '2027-01-02 12:01:00.040 [222] copied arraymon.exe'
    'a line not in the log form [222] end of nothing'
    '2027-01-02 12:01:00.050 [333] end UninstallArraymon returned 0x00000000 RC_SUCCESS'
)
last_end='2027-01-02 12:01:00.060 [222] end InstallArraymon returned 0xE6060002 RC_COPY_FILE_MISSING'
log_lines "${earlier[@]}" "$last_end" '2027-01-02 12:02:00.000 [444] a later line of another setup' \
    >"$work/logs/two-setups.log"
log_lines "${earlier[@]}" >"$work/logs/unfinished.log"
log_lines "${earlier[@]:0:8}" '2027-01-02 12:01:00.045 [333] log full: 1048576 bytes' >"$work/logs/full.log"
log_lines 'no line of a call' >"$work/logs/no-call.log"
logs=$(windows_path "$work/logs")
chmod a+rwx "$work/logs"
# A log the DLL writes itself: an install, then an uninstall, each called
# by the host in a process of its own.
logged_calls() {
    clean
    ARRAYMON_SETUP_LOG="$logs\\dll.log" tool "$host" install --media "$media"
    ARRAYMON_SETUP_LOG="$logs\\dll.log" tool "$host" uninstall --media "$media"
}
call_222="(process 222):;[222] begin InstallArraymon;[222] copied arraymon.exe"
not_222="[111];[333] removed;[333] end;[2222];[444];not in the log form"

# CASE | preparation | tool (host: the build's, with --media; lone: the
# release's tools/ copy, no media; held: host with ctlBridge.dll held open;
# held_uninstall: an uninstall and host, both with it held; win98: host as
# on Windows 98) | exit status | lines of the report, ';' between | a text
# the report must not hold | more arguments for status
held_reason="ctlBridge.dll: present, cannot be read: Sharing violation (error 32)"
refused="REFUSED  NUL.lnk: the display name cannot stand as a file name"
cases=(
    "not installed|clean|host|0|State: not installed (none of the 6 items in place)|BROKEN"
    "not installed, no media near the tool|none|lone|0|Media: none given (--media) or beside this program;State: not installed (none of the 6 items in place)|Media Z:"
    "installed|install|host|0|$installed;ok       ctlBridge.dll;same as the media's win2000-xp library;ok       $name.lnk -> $tool_dir\\arraymon.exe|DIFFERS"
    "installed, no media near the tool|none|lone|0|State: installed (all 6 items in place$unchecked);found    arraymon.exe;found    ctlBridge.dll;nothing to compare with;ok       $name.lnk -> $tool_dir\\arraymon.exe;working folder $tool_dir, description \"$name\"|library"
    "the other family's library installed|other_library|host|0|DIFFERS  ctlBridge.dll;the media's win98-me library, not the win2000-xp one;State: partly installed (5 of 6 items in place, 1 different, 0 broken)|BROKEN"
    "the other family's library, no media: nothing said of the family|none|lone|0|found    ctlBridge.dll;State: installed (all 6 items in place$unchecked)|win98-me"
    "partly installed: the Startup shortcut gone|no_startup|host|0|MISSING  $name.lnk;State: partly installed (5 of 6 items in place, 0 different, 0 broken)|BROKEN"
    "partly installed: the help file gone, its shortcut broken|no_help|host|0|MISSING  arraymon.chm;BROKEN   Quenlo Arraymon Help.lnk -> $tool_dir\\arraymon.chm (missing);State: partly installed (4 of 6 items in place, 0 different, 1 broken)|ok       Quenlo Arraymon Help.lnk"
    "a broken shortcut: the target gone|no_tool|host|0|MISSING  arraymon.exe;BROKEN   $name.lnk -> $tool_dir\\arraymon.exe (missing);State: partly installed (3 of 6 items in place, 0 different, 2 broken)|ok       $name.lnk"
    "the target gone, no media near the tool|none|lone|0|BROKEN   $name.lnk -> $tool_dir\\arraymon.exe (missing);State: partly installed (3 of 6 items in place, 0 different, 2 broken$unchecked)|ok       $name.lnk"
    "a broken shortcut: the working folder gone|no_working_folder|host|0|BROKEN   Quenlo Arraymon Help.lnk -> $tool_dir\\arraymon.chm;working folder $program_files\\Quenlo\\Gone (DIFFERS: expected $tool_dir) (missing);State: partly installed (5 of 6 items in place, 0 different, 1 broken)|ok       Quenlo Arraymon Help.lnk"
    "installed as 2000xp, uninstalled as 98me: shortcuts to nothing|other_family_uninstall|host|0|MISSING  arraymon.exe;BROKEN   $name.lnk -> $tool_dir\\arraymon.exe (missing);working folder $tool_dir (missing);State: partly installed (0 of 6 items in place, 0 different, 3 broken)|ok  "
    "the same, no media near the tool|none|lone|0|State: partly installed (0 of 6 items in place, 0 different, 3 broken$unchecked)|ok  "
    "a file held open by another program: present, unreadable|install|held|0|UNREADABLE $held_reason;ok       arraymon.exe;State: partly installed (5 of 6 items in place, 0 different, 0 broken, 1 unreadable)|MISSING"
    "the same, no media near the tool|none|held_lone|0|UNREADABLE $held_reason;State: partly installed (5 of 6 items in place, 0 different, 0 broken, 1 unreadable$unchecked)|MISSING"
    "an uninstall that leaves the held file: it is there|none|held_uninstall|0|UNREADABLE $held_reason;MISSING  arraymon.exe;State: partly installed (0 of 6 items in place, 0 different, 0 broken, 1 unreadable)|not installed"
    "after the holder let go: the leftover read|none|host|0|ok       ctlBridge.dll;State: partly installed (1 of 6 items in place, 0 different, 0 broken)|UNREADABLE"
    "a display name that cannot be a shortcut's: refused, not looked for|install_nul|host|0|$refused;ok       Quenlo Arraymon Help.lnk;State: partly installed (4 of 6 items in place, 0 different, 0 broken, 2 refused by the display name)|DIFFERS|--name NUL"
    "the same, not installed|clean|host|0|$refused;State: not installed (none of the 6 items in place)|DIFFERS|--name NUL"
    "the help shortcut's name in another case: refused|install|host|0|REFUSED  quenlo arraymon HELP.lnk: the display name is the help shortcut's name;ok       Quenlo Arraymon Help.lnk|DIFFERS|--name quenlo arraymon HELP"
    "no family given on the NT family: 2000xp|install|host|0|selector 0, family 2000xp (the running Windows' family);$installed|DIFFERS"
    "no family given on Windows 98: 98me, so a 98me install reads installed|install_98me|win98|0|selector 1, family 98me (the running Windows' family);$installed;ok       $name.lnk|DIFFERS"
    "98me given on the NT family: the same|none|host|0|selector 1, family 98me, display name;$installed|running Windows|--family 98me"
    "a log: the last call, its own lines only|clean|host|0|State: not installed;$call_222;[222] end InstallArraymon returned 0xE6060002|$not_222;did not finish|--log $logs\\two-setups.log"
    "a log whose last call has no end line|none|host|0|$call_222;(the call did not finish in this log: no end line of process 222|$not_222;[222] end|--log $logs\\unfinished.log"
    "a full log|none|host|0|$call_222;[333] log full: 1048576 bytes;(the call did not finish in this log: it was full)|[333] removed;[111];no end line|--log $logs\\full.log"
    "a log without a call|none|host|0|no call in it|Last call|--log $logs\\no-call.log"
    "a log the DLL wrote: its last call, the uninstall|logged_calls|host|0|Last call in the log;] begin UninstallArraymon selector 0;] end UninstallArraymon returned 0x00000000|begin InstallArraymon;did not finish|--log $logs\\dll.log"
    "not installed again|clean|lone|0|State: not installed (none of the 6 items in place)|BROKEN"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r what prepare which expected lines unwanted more <<<"$entry"
    echo "== $what"
    $prepare
    # The more arguments hold no quotes; a name with spaces is the rest.
    extra=()
    case $more in
        --name\ *) extra=(--name "${more#--name }") ;;
        ?*) read -r -a extra <<<"$more" ;;
    esac
    case $which in
        lone) tool "$lone" status "${extra[@]}" ;;
        held) held_tool --media "$media" "${extra[@]}" ;;
        held_lone) tool "$hold_open" "$tool_dir\\ctlBridge.dll" "$(windows_path "$lone") status" ;;
        held_uninstall) held_uninstall --media "$media" ;;
        win98) tool "$win98_tool" status --media "$media" "${extra[@]}" ;;
        *) tool "$host" status --media "$media" "${extra[@]}" ;;
    esac
    [ "$tool_exit" = "$expected" ] || fail "$what: exit status $tool_exit, expected $expected"
    IFS=';' read -r -a wanted <<<"$lines"
    for line in "${wanted[@]}"; do
        grep -qF -- "$line" "$work/report.txt" || fail "$what: the report lacks: $line"
    done
    IFS=';' read -r -a unwanted_lines <<<"$unwanted"
    for line in "${unwanted_lines[@]}"; do
        grep -qF -- "$line" "$work/report.txt" && fail "$what: the report holds: $line"
    done
    [ "$problems" = 0 ] || cat "$work/report.txt"
done

# The exit status where the tool cannot look or cannot call: WHAT | tool |
# arguments | exit status | a line of what it says
errors=(
    "status with --media that does not exist|host|status --media Z:\\no\\such\\media|1|does not exist"
    "install with no media near the release's tool|lone|install|1|no media folder: give --media FOLDER"
    "uninstall with no media near the release's tool|lone|uninstall|1|no media folder: give --media FOLDER"
    "a usage error|lone|status --family 2000x|2|usage: arraysetup"
    "a log that does not exist|host|status --log Z:\\no\\such.log|1|such.log: cannot be read:"
    "--log with install|host|install --log Z:\\no\\such.log|2|--log is for status"
)
for entry in "${errors[@]}"; do
    IFS='|' read -r what which arguments expected line <<<"$entry"
    echo "== $what"
    exe=$host
    [ "$which" = lone ] && exe=$lone
    # shellcheck disable=SC2086
    tool "$exe" $arguments
    [ "$tool_exit" = "$expected" ] || fail "$what: exit status $tool_exit, expected $expected"
    grep -qF -- "$line" "$work/report.txt" || { fail "$what: no '$line' in:"; cat "$work/report.txt"; }
done

# The help names no media as if it were always there.
tool "$lone" --help
grep -qi 'sample' "$work/report.txt" && fail "the help text names the sample media: $(cat "$work/report.txt")"

clean
[ "$maker_was_there" = 1 ] || rmdir "$maker" 2>/dev/null
[ "$problems" = 0 ] && echo "PASS: the status tool in the $arch prefix"
exit "$problems"
