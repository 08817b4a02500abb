#!/usr/bin/env bash
# status-test.sh SOURCE_DIR BUILD_DIR win32|win64: the status tool
# (arraysetup status) in one of the build tree's Wine prefixes (its
# wineserver running), one row a state: not installed, installed, partly
# installed, the other family's library, shortcuts whose target or working
# folder is gone; each read with a media copy and by a copy of the
# release's tools/ folder with no media anywhere near it; and the tool's
# exit status for each.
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
none() { :; }

installed="State: installed (all 6 items in place)"
unchecked="; the files not compared: no media"
# CASE | preparation | tool (host: the build's, with --media; lone: the
# release's tools/ copy, no media) | exit status | lines of the report, ';'
# between | a text the report must not hold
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
    "not installed again|clean|lone|0|State: not installed (none of the 6 items in place)|BROKEN"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r what prepare which expected lines unwanted <<<"$entry"
    echo "== $what"
    $prepare
    if [ "$which" = lone ]; then
        tool "$lone" status
    else
        tool "$host" status --media "$media"
    fi
    [ "$tool_exit" = "$expected" ] || fail "$what: exit status $tool_exit, expected $expected"
    IFS=';' read -r -a wanted <<<"$lines"
    for line in "${wanted[@]}"; do
        grep -qF -- "$line" "$work/report.txt" || fail "$what: the report lacks: $line"
    done
    grep -qF -- "$unwanted" "$work/report.txt" && fail "$what: the report holds: $unwanted"
    [ "$problems" = 0 ] || cat "$work/report.txt"
done

# The exit status where the tool cannot look or cannot call: WHAT | tool |
# arguments | exit status | a line of what it says
errors=(
    "status with --media that does not exist|host|status --media Z:\\no\\such\\media|1|does not exist"
    "install with no media near the release's tool|lone|install|1|no media folder: give --media FOLDER"
    "uninstall with no media near the release's tool|lone|uninstall|1|no media folder: give --media FOLDER"
    "a usage error|lone|status --family 2000x|2|usage: arraysetup"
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
