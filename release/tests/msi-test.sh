#!/usr/bin/env bash
# msi-test.sh SOURCE_DIR BUILD_DIR win32|win64 [win98]: the Windows
# Installer example, built with wixl (examples/msi/build-package.sh) into
# uncompressed layouts beside copies of the sample media, run by Wine's
# msiexec in one of the build tree's prefixes (its wineserver running):
# install and uninstall, failed installs that the engine rolls back (a
# media file missing; Program Files on a full volume, the small_volume
# fixture's S:, where it is mounted), the display name by property and a refused one, a major upgrade with the tool
# running and a failed one. Every exit code is read in full by the
# Windows-side ExitCodeRunner (Wine's own status keeps the low byte). With
# win98 msiexec runs as Windows 98 (the 98/Me family) and uninstalls by the
# package's path, as /x {ProductCode} exits 2 there.
set -uo pipefail
top=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
arch=$3
win98=${4:-}
. "$top/testkit/prefix-test.sh" msi-test "$build" "$arch"
work="$build/msi-test-$arch${win98:+-win98}"
runner="$build/bin/ExitCodeRunner.exe"
host="$build/bin/arraysetup.exe"
family=2000xp
[ -n "$win98" ] && family=98me
name="QUENLO ARRAYMON"
copy_dir="$drive_c/$program_files_dir/Quenlo/Arraymon Package"
raid="$drive_c/$program_files_dir/Quenlo/RAID"
state_key='HKLM\Software\Quenlo\Arraymon Package'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
failed=0x00000643

for tool in wixl msibuild msiinfo; do
    command -v "$tool" >/dev/null || { echo "msi-test: $tool is missing (scripts/setup.sh installs msitools and wixl)"; exit 1; }
done
for file in "$build/bin/ArraymonAction.dll" "$runner" "$host"; do
    [ -f "$file" ] || { echo "msi-test: $file is not built"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
# The Windows 98 version for msiexec (the custom actions run in its
# processes too); taken away again at the end.
msiexec_version_key='HKCU\Software\Wine\AppDefaults\msiexec.exe'
"$run" reg delete "$msiexec_version_key" /f </dev/null >/dev/null 2>&1
if [ -n "$win98" ]; then
    "$run" reg add "$msiexec_version_key" /v Version /d win98 /f </dev/null >/dev/null 2>&1 ||
        fail "the Windows 98 version could not be set for msiexec.exe"
fi

# layout NAME VERSION [EDIT]: the sample media with ArraymonSetup.dll, the
# adapter and the package built for VERSION; EDIT runs in the media first.
layout() {
    local dir="$work/$1"
    mkdir -p "$dir"
    cp -r "$build/media/ArraymonSetup.dll" "$build/media/utility" "$dir/"
    cp "$build/bin/ArraymonAction.dll" "$dir/"
    if [ -n "${3:-}" ]; then (cd "$dir" && eval "$3"); fi
    bash "$top/examples/msi/build-package.sh" "$dir" "$2" >"$work/build-$1.log" 2>&1 ||
        { fail "the $1 package does not build:"; cat "$work/build-$1.log"; }
}
# The later version's tool differs from the earlier one's.
later='printf "later version" >>utility/arraymon.exe'
layout v1 1.0.0
layout v2 1.0.1 "$later"
layout no-help 1.0.0 "rm utility/arraymon.chm"
layout v2-no-help 1.0.1 "$later; rm utility/arraymon.chm"
chmod -R a+rwX "$work"
product_code() {
    msiinfo export "$work/$1/ArraymonPackage.msi" Property | tr -d '\r' |
        sed -n 's/^ProductCode\t//p'
}

# Output goes through files: a Wine process started on the way may hold a
# pipe open.
# msiexec LOG ARGS...: msiexec ARGS /qn /l*v LOG, its exit code in full.
msiexec() {
    local log=$1
    shift
    rm -f "$work/$log"
    "$run" "$runner" 'C:\windows\system32\msiexec.exe' "$@" /qn /l*v "$(windows_path "$work/$log")" \
        </dev/null >"$work/runner.out" 2>&1
    tr -d '\r' <"$work/runner.out" | sed -n 's/^exit code \(0x[0-9A-F]\{8\}\) .*/\1/p'
}
install() { msiexec "$1" /i "$(windows_path "$work/$2/ArraymonPackage.msi")" "${@:3}"; }
uninstall() {
    if [ -n "$win98" ]; then
        msiexec "$1" /x "$(windows_path "$work/$2/ArraymonPackage.msi")"
    else
        msiexec "$1" /x "$(product_code "$2")"
    fi
}
status() {
    "$run" "$host" status --family "$family" "$@" </dev/null >"$work/status.out" 2>&1
    tr -d '\r' <"$work/status.out"
}
# The Add/Remove Programs entries of the package: one "VERSION" line each.
entries() {
    "$run" reg query "$uninstall_key" /s </dev/null >"$work/reg.out" 2>&1 ||
        { echo "the Uninstall key cannot be listed"; return; }
    tr -d '\r' <"$work/reg.out" | awk '
        /^HKEY_/ { if (ours) print version; ours = 0; version = "" }
        /^ *DisplayName +REG_SZ +Quenlo Arraymon$/ { ours = 1 }
        /^ *DisplayVersion +REG_SZ / { version = $3 }
        END { if (ours) print version }'
}
# Program Files, both Start Menus, the package's registry key and entries.
snapshot() {
    (cd "$drive_c" && find "$program_files_dir" "ProgramData/Microsoft/Windows/Start Menu" \
        users/*/AppData/Roaming/Microsoft/Windows/"Start Menu" \
        -type f -printf 'file %s %p\n' -o -printf '%y %p\n' | LC_ALL=C sort)
    "$run" reg query "$state_key" </dev/null >/dev/null 2>&1 && echo "the key $state_key"
    entries | sed 's/^/an Add\/Remove Programs entry /'
}
# expect_code CASE EXPECTED GOT
expect_code() {
    [ "$2" = "$3" ] || { fail "$1: exit code ${3:-none}, expected $2"; tr -d '\r' <"$work/runner.out"; }
}
# expect_nothing CASE: the machine as before the first install (Program
# Files\Quenlo itself may stay, as the DLL leaves it).
expect_nothing() {
    snapshot | grep -vx "d $program_files_dir/Quenlo" >"$work/after.txt"
    diff "$work/before.txt" "$work/after.txt" >"$work/changes.txt" ||
        { fail "$1: left against the state before:"; cat "$work/changes.txt"; }
}
# expect_installed CASE LAYOUT VERSION [NAME]: the state complete against
# the layout's media, the package's copy of the DLL, one entry of VERSION.
expect_installed() {
    local what=$1 report
    report=$(status --media "$(windows_path "$work/$2")" --name "${4:-$name}")
    grep -qx 'State: installed (all 6 items in place)' <<<"$report" ||
        { fail "$what: the tool is not installed whole from $2:"; echo "$report"; }
    cmp -s "$copy_dir/$3/ArraymonSetup.dll" "$work/$2/ArraymonSetup.dll" ||
        fail "$what: no copy of the package's ArraymonSetup.dll in $copy_dir/$3"
    [ "$(entries)" = "$3" ] || fail "$what: Add/Remove Programs lists '$(entries)', expected one entry $3"
}
# expect_log CASE LOG LINE: the Windows Installer log holds the line.
expect_log() {
    tr -d '\r' <"$work/$2" | grep -qF -- "$3" || fail "$1: $2 lacks '$3'"
}
# The DLL's report follows the result line in the log; an older DLL without
# the report leaves only that line.
report_exported=0
grep -q GetArraymonSetupReport "$build/media/ArraymonSetup.dll" && report_exported=1
# expect_report CASE LOG RESULT WORDS...: the result line, then lines of the
# report that name each of WORDS.
expect_report() {
    local word
    expect_log "$1" "$2" "InstallArraymon(...) returned $3"
    [ "$report_exported" = 1 ] || return 0
    tr -d '\r' <"$work/$2" | sed -n "/InstallArraymon(...) returned $3/,\$p" | sed -n '2,20p' \
        >"$work/report.txt"
    for word in "${@:4}"; do
        grep -qF -- "$word" "$work/report.txt" ||
            fail "$1: no line of the DLL's report after the result in $2 names $word"
    done
}

# Program Files on the small volume S: of the small_volume fixture
# (scripts/small-volume.sh). The values the shell reads for it:
# ProgramFilesDir in the 32-bit view (the DLL's), and in a 64-bit prefix
# ProgramFilesDir (x86) in the 64-bit view, from which msiexec takes
# ProgramFilesFolder there, so that the engine's copy of the DLL goes to
# S: too. Put back at the end whatever way the test ends; a value an
# earlier run that was killed left on S: is put back first.
version_key='HKLM\Software\Microsoft\Windows\CurrentVersion'
program_files_names=(ProgramFilesDir)
program_files_views=(/reg:32)
if [ "$arch" = win64 ]; then
    program_files_names+=("ProgramFilesDir (x86)")
    program_files_views+=(/reg:64)
fi
moved_program_files='S:\Program Files'
# program_files_value NAME VIEW: the value's data; nothing where it is missing.
program_files_value() {
    "$run" reg query "$version_key" /v "$1" "$2" </dev/null 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 \{4\}REG_SZ \{4\}//p"
}
saved_program_files=()
for i in "${!program_files_names[@]}"; do
    data=$(program_files_value "${program_files_names[$i]}" "${program_files_views[$i]}")
    case $data in [Ss]:*) data=$program_files ;; esac
    saved_program_files+=("$data")
done
# set_program_files DATA...: each value set to its DATA, or removed for "".
set_program_files() {
    local i data
    for i in "${!program_files_names[@]}"; do
        data=${@:$((i + 1)):1}
        if [ -n "$data" ]; then
            "$run" reg add "$version_key" /v "${program_files_names[$i]}" "${program_files_views[$i]}" \
                /t REG_SZ /d "$data" /f </dev/null >/dev/null 2>&1
        else
            "$run" reg delete "$version_key" /v "${program_files_names[$i]}" "${program_files_views[$i]}" \
                /f </dev/null >/dev/null 2>&1
        fi
        [ "$(program_files_value "${program_files_names[$i]}" "${program_files_views[$i]}")" = "$data" ] ||
            fail "${program_files_names[$i]} (${program_files_views[$i]}) could not be set to '$data'"
    done
}
restore_program_files() { set_program_files "${saved_program_files[@]}"; }
small_volume=$(readlink -e "$drive_c/../dosdevices/s:" 2>/dev/null)
made_on_small_volume=0
# The filler and the moved Program Files, when this run made them.
clear_small_volume() {
    [ "$made_on_small_volume" = 1 ] || return 0
    rm -rf "$small_volume/Program Files" "$small_volume/msi-filler"
    made_on_small_volume=0
}
restore_program_files
trap 'restore_program_files; clear_small_volume' EXIT
trap 'exit 1' INT TERM HUP
has_small_volume() {
    [ -n "$small_volume" ] && mountpoint -q "$small_volume" &&
        [ "$(df -B1 --output=size "$small_volume" | tail -n 1)" -le 1048576 ]
}

# What an earlier run left: every product of this name, removed (Windows
# Installer keeps product codes in a packed form).
unpack() {
    local p=$1 g
    g="$(rev <<<"${p:0:8}")$(rev <<<"${p:8:4}")$(rev <<<"${p:12:4}")$(sed 's/\(.\)\(.\)/\2\1/g' <<<"${p:16}")"
    echo "{${g:0:8}-${g:8:4}-${g:12:4}-${g:16:4}-${g:20}}"
}
"$run" reg query 'HKLM\Software\Classes\Installer\Products' /s </dev/null 2>/dev/null | tr -d '\r' |
    awk '/^HKEY_/ { n = split($0, part, "\\"); key = part[n] }
         /^ *ProductName +REG_SZ +Quenlo Arraymon$/ { print key }' >"$work/left.txt"
while read -r packed; do
    echo "removing $(unpack "$packed"), left by an earlier run"
    msiexec left.log /x "$(unpack "$packed")" >/dev/null
done <"$work/left.txt"
# The tool, the stored values and the copies of a run that failed halfway.
if [ -s "$work/left.txt" ] || snapshot | grep -q 'Quenlo/\|Arraymon'; then
    echo "removing the tool an earlier run left"
    for used in "$name" "RAID Monitor" "Array Watch"; do
        "$run" "$host" uninstall --family "$family" --name "$used" </dev/null >/dev/null 2>&1
    done
    "$run" reg delete "$state_key" /f </dev/null >/dev/null 2>&1
    rm -rf "$copy_dir"
fi

snapshot | grep -vx "d $program_files_dir/Quenlo" >"$work/before.txt"
grep -q Quenlo "$work/before.txt" && fail "Quenlo's folders or entries are there before the first install"

echo "== install from the layout, uninstall"
expect_code "install" 0x00000000 "$(install install.log v1)"
expect_installed "install" v1 1.0.0
expect_log "install" install.log "InstallArraymon(...) returned 0x00000000"
expect_code "uninstall" 0x00000000 "$(uninstall uninstall.log v1)"
expect_log "uninstall" uninstall.log "UninstallArraymon(...) returned 0x00000000"
expect_nothing "uninstall"

echo "== a media file missing: 1603, rolled back"
expect_code "no help file" "$failed" "$(install no-help.log no-help)"
expect_report "no help file" no-help.log 0xE6060002 'utility\arraymon.chm"' "system error 2"
expect_nothing "no help file, after the rollback"

echo "== Program Files on a full volume: 1603, rolled back"
# full_volume_case WHAT: the volume filled up to the room left for WHAT,
# "tool" or "package". tool: room for the package's copy of the DLL, which
# the engine writes first (InstallFiles), and 32 KiB more: the help file
# fits there, the tool and its library do not, so the DLL's copies of those
# two fail (each removes its cut stand-in copy, giving the room back) and the
# report names them. package: 16 KiB, too little for the package's copy:
# the engine fails before the install action runs.
full_volume_case() {
    local what=$1 moved="$small_volume/Program Files" room size file left
    local copy_size=$(( ($(stat -c %s "$work/v1/ArraymonSetup.dll") + 4095) / 4096 * 4096 ))
    room=16384
    [ "$what" = tool ] && room=$((copy_size + 32768))
    for file in arraymon.exe "$media_family/ctlBridge.dll"; do
        size=$(stat -c %s "$work/v1/utility/$file")
        [ "$size" -gt 32768 ] || { fail "full volume: utility/$file ($size bytes) fits in the 32 KiB left"; return; }
    done
    if [ -e "$moved" ]; then fail "full volume: $moved is there before the case"; return; fi
    mkdir "$moved" && chmod a+rwx "$moved" || { fail "full volume: $moved cannot be made"; return; }
    made_on_small_volume=1
    size=$(df -B1 --output=avail "$small_volume" | tail -n 1)
    head -c $((size - room)) /dev/zero >"$small_volume/msi-filler" ||
        fail "full volume: the filler cannot be written"
    size=$(df -B1 --output=avail "$small_volume" | tail -n 1)
    [ "$size" -le $((room + 4096)) ] || fail "full volume: $size bytes free after the filler, expected $room"
    set_program_files "$moved_program_files" "$moved_program_files"
    expect_code "full volume, room for the $what" "$failed" "$(install full-$what.log v1)"
    expect_log "full volume, room for the $what" "full-$what.log" \
        'Property(S): SETUPFOLDER = S:\Program Files\Quenlo\Arraymon Package\1.0.0\'
    if [ "$what" = tool ]; then
        expect_report "full volume" "full-$what.log" 0xE606F001 \
            'S:\Program Files\Quenlo\RAID\~rraymon.exe": RC_COPY_FILE_FAILED (0xE606F001); system error 112' \
            'S:\Program Files\Quenlo\RAID\~tlBridge.dll": RC_COPY_FILE_FAILED (0xE606F001); system error 112'
    elif tr -d '\r' <"$work/full-$what.log" | grep -qF 'InstallArraymon(...) returned'; then
        fail "full volume, no room for the package's copy: the install action ran"
    fi
    restore_program_files
    expect_nothing "full volume, room for the $what, after the rollback"
    # On S:, only the filler and the folders made here (Quenlo left empty,
    # as the DLL leaves it).
    left=$(cd "$small_volume" && find . -mindepth 1 ! -path ./msi-filler ! -path './Program Files' \
        ! -path './Program Files/Quenlo' -printf '%y %P\n')
    [ -z "$left" ] || { fail "full volume, room for the $what, after the rollback: left on S:"; echo "$left"; }
    clear_small_volume
}
media_family=win2000-xp
[ -n "$win98" ] && media_family=win98-me
if has_small_volume; then
    full_volume_case tool
    full_volume_case package
else
    echo "SKIP: no small volume at S: (scripts/small-volume.sh could not mount one here): the full-volume cases did not run"
fi

echo "== the display name by property; uninstall with the stored one"
expect_code "display name" 0x00000000 "$(install name.log v1 'DISPLAYNAME=RAID Monitor')"
expect_installed "display name" v1 1.0.0 "RAID Monitor"
expect_code "display name, uninstall" 0x00000000 "$(uninstall name-uninstall.log v1)"
expect_nothing "display name, uninstall"

echo "== a display name that cannot stand as a file name: 1603, rolled back"
expect_code "refused name" "$failed" "$(install bad-name.log v1 'DISPLAYNAME=RAID:Monitor')"
expect_report "refused name" bad-name.log 0xE607F0F3 "RAID:Monitor"
expect_nothing "refused name, after the rollback"

echo "== a major upgrade with the tool running"
expect_code "upgrade, the earlier version" 0x00000000 "$(install upgrade-v1.log v1)"
start_tool "$raid/arraymon.exe"
expect_code "upgrade" 0x00000000 "$(install upgrade.log v2)"
expect_tool_closed "upgrade"
expect_installed "upgrade" v2 1.0.1
expect_code "upgrade, uninstall" 0x00000000 "$(uninstall upgrade-uninstall.log v2)"
expect_nothing "upgrade, uninstall"

echo "== a major upgrade to another display name: the earlier name's shortcuts go"
expect_code "renamed upgrade, the earlier version" 0x00000000 "$(install renamed-v1.log v1 'DISPLAYNAME=RAID Monitor')"
expect_code "renamed upgrade" 0x00000000 "$(install renamed.log v2 'DISPLAYNAME=Array Watch')"
expect_installed "renamed upgrade" v2 1.0.1 "Array Watch"
expect_log "renamed upgrade" renamed.log "UninstallArraymon(...) returned 0x00000000"
expect_code "renamed upgrade, uninstall" 0x00000000 "$(uninstall renamed-uninstall.log v2)"
expect_nothing "renamed upgrade, uninstall"

echo "== a failed major upgrade: the earlier version stays"
expect_code "failed upgrade, the earlier version" 0x00000000 "$(install failed-upgrade-v1.log v1)"
expect_code "failed upgrade" "$failed" "$(install failed-upgrade.log v2-no-help)"
expect_report "failed upgrade" failed-upgrade.log 0xE6060002 'utility\arraymon.chm"' "system error 2"
# The later version's files that were copied, the earlier one's where the
# copy failed (the help file, the same in both): a whole tool, and the
# earlier version's entry with its copy of the DLL.
report=$(status --media "$(windows_path "$work/v2")")
grep -qx 'State: installed (all 6 items in place)' <<<"$report" ||
    { fail "failed upgrade: the tool is not there whole"; echo "$report"; }
[ "$(entries)" = 1.0.0 ] || fail "failed upgrade: Add/Remove Programs lists '$(entries)', expected one entry 1.0.0"
[ -f "$copy_dir/1.0.0/ArraymonSetup.dll" ] || fail "failed upgrade: the earlier version's copy of the DLL is gone"
[ -e "$copy_dir/1.0.1" ] && fail "failed upgrade: the later version's copy of the DLL is left"
expect_code "failed upgrade, uninstall" 0x00000000 "$(uninstall failed-upgrade-uninstall.log v1)"
expect_nothing "failed upgrade, uninstall"

"$run" reg delete "$msiexec_version_key" /f </dev/null >/dev/null 2>&1
[ "$maker_was_there" = 1 ] || rmdir "$drive_c/$program_files_dir/Quenlo" 2>/dev/null
[ "$problems" = 0 ] && echo "PASS: the Windows Installer example in the $arch prefix${win98:+ as Windows 98}"
exit "$problems"
