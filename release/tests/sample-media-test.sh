#!/usr/bin/env bash
# sample-media-test.sh SOURCE_DIR BUILD_DIR win32|win64: the release as a
# setup author gets it, in one of the build tree's Wine prefixes (its
# wineserver running). Its sample-media/ says of each file that it is a
# sample; with the release's own DLL and the NSIS example built from the
# release beside it, it installs, is read back by the release's status
# tool, is installed over with another family (the earlier family's
# shortcuts go first) and is uninstalled by the example's uninstaller. Then
# what the README says of Unicode installers: a display-name letter the code
# page lacks reaches the DLL as '?' and is refused, a best-fit one changes
# the name, and SetErrorLevel -1 ends an installer with 0.
set -uo pipefail
top=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
arch=$3
. "$top/testkit/prefix-test.sh" sample-media-test "$build" "$arch"
work="$build/sample-media-test-$arch"
runner="$build/bin/ExitCodeRunner.exe"
setup_dir="$program_files\\Quenlo\\Arraymon Setup"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuenloArraymon'

rm -rf "$work"
mkdir -p "$work"
bash "$top/scripts/package.sh" --no-build "$build" "$work/dist" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; echo "FAIL: package.sh failed"; exit 1; }
release=$(echo "$work"/dist/ArraymonSetup-*/)
release=${release%/}

# Each file of sample-media/ says that it is a sample: the programs in
# their version resource, the help file in its text.
for file in utility/arraymon.exe utility/win2000-xp/ctlBridge.dll utility/win98-me/ctlBridge.dll; do
    strings -el "$release/sample-media/$file" | grep -q '^Sample ' ||
        fail "sample-media/$file does not say that it is a sample"
done
grep -q '^Sample ' "$release/sample-media/utility/arraymon.chm" ||
    fail "sample-media/utility/arraymon.chm does not say that it is a sample"
cmp -s "$release/sample-media/utility/win2000-xp/ctlBridge.dll" "$release/sample-media/utility/win98-me/ctlBridge.dll" &&
    fail "the two sample libraries are the same"

# The README's way: the release's DLL and the installer beside utility\.
cp -r "$release/sample-media" "$work/media"
cp "$release/ArraymonSetup.dll" "$work/media/"
for kind in ANSI Unicode; do
    define=()
    [ "$kind" = Unicode ] && define=(-DARRAYMON_UNICODE)
    makensis -V1 "${define[@]}" -DOUTFILE="$work/media/Install$kind.exe" \
        "$release/examples/nsis/ArraymonInstall.nsi" >"$work/makensis.log" 2>&1 ||
        { cat "$work/makensis.log"; fail "the $kind example does not build from the release"; }
done
makensis -V1 -INPUTCHARSET UTF8 "-X!addincludedir \"$release/examples/nsis\"" \
    -DOUTFILE="$work/media/UnicodeInstallerCheck.exe" "$top/release/tests/UnicodeInstallerCheck.nsi" \
    >"$work/makensis.log" 2>&1 || { cat "$work/makensis.log"; fail "UnicodeInstallerCheck.nsi does not build"; }
chmod -R a+rX "$work"
media=$(windows_path "$work/media")

exit_code() {
    "$run" "$runner" "$@" </dev/null >"$work/runner.out" 2>&1
    tr -d '\r' <"$work/runner.out" | sed -n 's/^exit code \(0x[0-9A-F]\{8\}\) .*/\1/p'
}
# The release's status tool, reading the media.
status() {
    "$run" "$release/tools/arraysetup.exe" status --media "$media" "$@" </dev/null >"$work/status.out" 2>&1
    tr -d '\r' <"$work/status.out" >"$work/status.txt"
}
entry_there() { "$run" reg query "$key" /reg:32 </dev/null >/dev/null 2>&1; }
stored_family() { tr -d '\r' <"$drive_c/$program_files_dir/Quenlo/Arraymon Setup/ArraymonSetup.ini" 2>/dev/null | sed -n 's/^Family=//p'; }

installed="State: installed (all 6 items in place)"
none="State: not installed (none of the 6 items in place)"
# CASE | program in the media | switches | exit code | family read back |
# lines of the report (';' between) | family stored after (- none)
cases=(
    "the ANSI example installs from sample-media|InstallANSI.exe|/S|0x00000000|2000xp|$installed;same as the media's win2000-xp library;ok       QUENLO ARRAYMON.lnk -> $program_files\\Quenlo\\RAID\\arraymon.exe|0"
    "the same family again: replaced in place|InstallUnicode.exe|/S|0x00000000|2000xp|$installed|0"
    "the family changes: 98me over 2000xp|InstallUnicode.exe|/S /FAMILY=98ME|0x00000000|98me|$installed;same as the media's win98-me library|1"
    "the family changes: the 2000xp shortcuts went first|-|-|-|2000xp|MISSING  QUENLO ARRAYMON.lnk;MISSING  Quenlo Arraymon Help.lnk;the media's win98-me library, not the win2000-xp one;State: partly installed (2 of 6 items in place, 1 different, 0 broken)|1"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r what program switches expected family lines stored_after <<<"$entry"
    echo "== $what"
    if [ "$program" != - ]; then
        # shellcheck disable=SC2086
        got=$(exit_code "$(windows_path "$work/media/$program")" $switches)
        [ "$got" = "$expected" ] || { fail "$what: exit code ${got:-none}, expected $expected"; cat "$work/runner.out"; }
    fi
    status --family "$family"
    IFS=';' read -r -a wanted <<<"$lines"
    for line in "${wanted[@]}"; do
        grep -qF -- "$line" "$work/status.txt" || { fail "$what: the status lacks: $line"; cat "$work/status.txt"; }
    done
    [ "$(stored_family)" = "$stored_after" ] || fail "$what: the example stored family '$(stored_family)', expected $stored_after"
    entry_there || fail "$what: no Add/Remove Programs entry"
done

echo "== the example's uninstaller, with the stored family"
cp "$drive_c/$program_files_dir/Quenlo/Arraymon Setup/uninstall.exe" "$work/uninstall.exe"
chmod a+rx "$work/uninstall.exe"
got=$(exit_code --line "\"$(windows_path "$work/uninstall.exe")\" /S _?=$setup_dir")
[ "$got" = 0x00000000 ] || fail "the uninstaller: exit code ${got:-none}, expected 0x00000000"
for family in 2000xp 98me; do
    status --family "$family"
    grep -qF "$none" "$work/status.txt" || { fail "after the uninstaller, $family: not '$none'"; cat "$work/status.txt"; }
done
entry_there && fail "the entry is still there after the uninstaller"

# What the README says of Unicode installers: WHAT | switch | exit code |
# display name to read back | lines of its report
unicode=(
    "a letter the code page lacks becomes ?: RC_SHORTCUT_BAD_NAME|/QUESTION|0xE607F0F3|QUENLO ?|REFUSED  QUENLO ?.lnk: the display name cannot stand as a file name;ok       Quenlo Arraymon Help.lnk"
    "a best-fit letter changes the name|/BESTFIT|0x00000000|QUENLO A|$installed;ok       QUENLO A.lnk"
    "SetErrorLevel -1 ends the installer with 0|/LEVEL|0x00000000|QUENLO ARRAYMON|$none"
)
for entry in "${unicode[@]}"; do
    IFS='|' read -r what switch expected name lines <<<"$entry"
    echo "== $what"
    got=$(exit_code "$(windows_path "$work/media/UnicodeInstallerCheck.exe")" "$switch")
    [ "$got" = "$expected" ] || { fail "$what: exit code ${got:-none}, expected $expected"; cat "$work/runner.out"; }
    status --name "$name"
    IFS=';' read -r -a wanted <<<"$lines"
    for line in "${wanted[@]}"; do
        grep -qF -- "$line" "$work/status.txt" || { fail "$what: the status lacks: $line"; cat "$work/status.txt"; }
    done
    "$run" "$release/tools/arraysetup.exe" uninstall --media "$media" --name "$name" </dev/null >/dev/null 2>&1 ||
        fail "$what: arraysetup uninstall failed"
done
# The README's snippet is the example's own code.
for line in 'SetErrorLevel ${EXIT_INSTALL_REFUSED}' '${If} $0 = ${ARRAYMON_REFUSED}' 'SetErrorLevel $0'; do
    grep -qF -- "$line" "$release/README.md" || fail "README.md lacks: $line"
    grep -qF -- "$line" "$release/examples/nsis/ArraymonInstall.nsi" || fail "ArraymonInstall.nsi lacks: $line"
done

[ "$maker_was_there" = 1 ] || rmdir "$maker" 2>/dev/null
[ "$problems" = 0 ] && echo "PASS: the release's sample media in the $arch prefix"
exit "$problems"
