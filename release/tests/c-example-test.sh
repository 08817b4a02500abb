#!/usr/bin/env bash
# c-example-test.sh SOURCE_DIR BUILD_DIR win32|win64: the C example setup
# program, built both ways (loaded by name, linked against the mingw-w64
# import library) and put at the root of copies of the sample media,
# installs and uninstalls for both families in one of the build tree's Wine
# prefixes (its wineserver running); its exit codes are read in full (32
# bits) by the Windows-side ExitCodeRunner. A small program linked by
# lld-link against the MSVC-format ArraymonSetup.lib installs and uninstalls
# too. The family that install stores for the uninstall (HKLM\Software\
# Quenlo\Arraymon Setup, Family) is read back after every case. The exit
# codes seen agree with the release README's table.
set -uo pipefail
top=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
arch=$3
. "$top/testkit/prefix-test.sh" c-example-test "$build" "$arch"
work="$build/c-example-test-$arch"
runner="$build/bin/ExitCodeRunner.exe"

# Media copies: the whole sample media, one without the help file, one
# without the DLL, one whose ArraymonSetup.dll is another DLL (no exports of
# that name).
rm -rf "$work"
mkdir -p "$work"
cp -r "$build/media" "$work/media"
cp -r "$build/media" "$work/no-help"
rm "$work/no-help/utility/arraymon.chm"
mkdir -p "$work/no-dll" "$work/other-dll"
cp "$build/media/utility/win2000-xp/ctlBridge.dll" "$work/other-dll/ArraymonSetup.dll"
# folder_of_length NAME LENGTH: a folder below $work whose Windows path
# (Z:\...) is LENGTH bytes long, printed relative to $work.
folder_of_length() {
    local relative=$1 length=$2
    local missing=$((length - ${#work} - 3 - ${#relative}))
    while [ "$missing" -gt 0 ]; do
        local part=$((missing > 101 ? 100 : missing - 1))
        [ "$part" -gt 0 ] || part=1
        relative="$relative/$(printf 'd%.0s' $(seq "$part"))"
        missing=$((length - ${#work} - 3 - ${#relative}))
    done
    [ "$missing" = 0 ] || { echo "no folder of $length bytes" >&2; return 1; }
    mkdir -p "$work/$relative"
    printf '%s' "$relative"
}
# A media folder of 241 bytes: the DLL's own path (259 bytes) fits, the
# family's library folder below it (260) does not, so install refuses.
deep=$(folder_of_length deep-media 241) || fail "no deep media folder"
cp -r "$build/media/." "$work/$deep/"
# A program folder of 242 bytes: the program's own path fits, the DLL's path
# beside it (261 bytes) does not.
long=$(folder_of_length long-folder 242) || fail "no long program folder"
# A media copy in a folder named in Greek letters, which the test prefix's
# code page (1252) lacks: its ANSI name is question marks.
greek=$(printf '\316\246\316\254\316\272\316\265\316\273\316\277\317\202')
cp -r "$build/media" "$work/$greek"
for folder in media no-help no-dll other-dll "$deep" "$greek"; do
    cp "$build/bin/c_setup_example.exe" "$work/$folder/setup-by-name.exe"
    cp "$build/bin/c_setup_example_linked.exe" "$work/$folder/setup-linked.exe"
done
cp "$build/bin/c_setup_example.exe" "$work/$long/s.exe"

# The MSVC-format import library, linked by lld-link: the object comes from
# the mingw-w64 compiler (no C run-time, so that no MSVC library is needed),
# kernel32.lib from llvm-dlltool.
msvc_link() {
    local dir="$work/msvc-link"
    mkdir -p "$dir"
    printf 'LIBRARY kernel32.dll\nEXPORTS\n    ExitProcess@4\n    GetCommandLineA@0\n    lstrlenA@4\n    lstrcmpA@8\n' \
        >"$dir/kernel32.def"
    i686-w64-mingw32-gcc -std=c99 -O2 -ffreestanding -fno-asynchronous-unwind-tables \
        -I"$build/include" -c "$top/release/tests/LinkProof.c" -o "$dir/LinkProof.obj" &&
        llvm-dlltool -m i386 -k -d "$dir/kernel32.def" -l "$dir/kernel32.lib" &&
        lld-link /nologo /safeseh:no /subsystem:console /entry:LinkProofStart \
            /out:"$work/media/link-proof.exe" "$dir/LinkProof.obj" "$build/lib/ArraymonSetup.lib" \
            "$dir/kernel32.lib"
}
msvc_link || fail "LinkProof.c does not link with lld-link against ArraymonSetup.lib"
chmod -R a+rX "$work"

# Output through files: a Wine process started on the way may hold a pipe.
# code EXE ARGS...: the program's exit code in full, as 0xXXXXXXXX. The
# runner passes the program's name on in ANSI, so a program whose path
# has letters the code page lacks is started by Wine itself, and only the
# low byte of its code is seen (0x000000XX).
code() {
    if LC_ALL=C grep -q '[^ -~]' <<<"$1"; then
        "$run" "$1" "${@:2}" </dev/null >"$work/out.txt" 2>&1
        printf '0x%08X\n' "$?"
        return
    fi
    "$run" "$runner" "$(windows_path "$1")" "${@:2}" </dev/null >"$work/out.txt" 2>&1
    tr -d '\r' <"$work/out.txt" | sed -n 's/^exit code \(0x[0-9A-F]*\) .*/\1/p'
}
# The family the example stored (0x0, 0x1), or none. A 32-bit program's
# HKLM\Software is the 32-bit view.
state_key='HKLM\Software\Quenlo\Arraymon Setup'
stored() {
    "$run" reg query "$state_key" /v Family /reg:32 </dev/null >"$work/reg.txt" 2>&1 || { echo none; return; }
    tr -d '\r' <"$work/reg.txt" | sed -n 's/^ *Family *REG_DWORD *//p'
}
forget() { "$run" reg delete "$1" /f /reg:32 </dev/null >/dev/null 2>&1; }
# Below a volatile Software\Quenlo no key that lasts can be made: the
# example cannot store its family. In the test prefix only the example
# makes that key.
volatile_maker_key() {
    forget 'HKLM\Software\Quenlo'
    "$run" "$build/bin/VolatileKey.exe" 'Software\Quenlo' </dev/null >"$work/volatile.txt" 2>&1 ||
        fail "no volatile key: $(tr -d '\r' <"$work/volatile.txt")"
}
nothing() { :; }
forget "$state_key"
state() {
    "$run" "$build/bin/arraysetup.exe" status --family "$1" </dev/null >"$work/status.txt" 2>&1
    tr -d '\r' <"$work/status.txt" | grep '^State: '
}
installed="State: installed (all 6 items in place)"
none="State: not installed (none of the 6 items in place)"

# CASE | program | arguments | exit code | family to read back | its state
# after | the family stored after | what is done before
cases=()
for way in by-name linked; do
    for family in 2000xp 98me; do
        stored_value=$([ "$family" = 2000xp ] && echo 0x0 || echo 0x1)
        cases+=(
            "$way, install $family|media/setup-$way.exe|install $family|0x00000000|$family|$installed|$stored_value"
            "$way, uninstall $family|media/setup-$way.exe|uninstall $family|0x00000000|$family|$none|none"
        )
    done
    cases+=(
        "$way, no argument: installs for this Windows|media/setup-$way.exe||0x00000000|2000xp|$installed|0x0"
        "$way, uninstall with the stored family|media/setup-$way.exe|uninstall|0x00000000|2000xp|$none|none"
        "$way, a typo: instal|media/setup-$way.exe|instal|0x00000015|2000xp|$none|none"
        "$way, an unknown family|media/setup-$way.exe|install 98mee|0x00000015|98me|$none|none"
        "$way, too many arguments|media/setup-$way.exe|install 2000xp extra|0x00000015|2000xp|$none|none"
        "$way, no help file (RC_COPY_FILE_MISSING)|no-help/setup-$way.exe|install 2000xp|0xE6060002|2000xp|State: partly installed|0x0"
        "$way, uninstall after it|no-help/setup-$way.exe|uninstall 2000xp|0x00000000|2000xp|$none|none"
        "$way, uninstall with no family given or stored|media/setup-$way.exe|uninstall|0x00000018|2000xp|$none|none"
        "$way, install 98me on this 2000/XP Windows|media/setup-$way.exe|install 98me|0x00000000|98me|$installed|0x1"
        "$way, uninstall naming no family: the family-1 shortcuts go|media/setup-$way.exe|uninstall|0x00000000|98me|$none|none"
        "$way, install 98me again|media/setup-$way.exe|install 98me|0x00000000|98me|$installed|0x1"
        "$way, install 2000xp over it: the 98me install is uninstalled first|media/setup-$way.exe|install 2000xp|0x00000000|98me|State: partly installed (2 of 6 items in place, 1 different, 0 broken)|0x0"
        "$way, install 2000xp over the same family: files and shortcuts replaced|media/setup-$way.exe|install 2000xp|0x00000000|2000xp|$installed|0x0"
        "$way, uninstall 98me given: the stored 2000xp stays|media/setup-$way.exe|uninstall 98me|0x00000000|2000xp|State: partly installed (0 of 6 items in place, 0 different, 3 broken)|0x0"
        "$way, uninstall with the stored 2000xp|media/setup-$way.exe|uninstall|0x00000000|2000xp|$none|none"
        "$way, install from a folder named in letters the code page lacks|$greek/setup-$way.exe|install 2000xp|0x00000000|2000xp|$installed|0x0"
        "$way, uninstall from there|$greek/setup-$way.exe|uninstall|0x00000000|2000xp|$none|none"
    )
done
# (A linked program beside a DLL without the exports is refused by Windows'
# loader; Wine binds the missing import to a stub that aborts into its
# debugger instead, so that case is not run here.)
cases+=(
    "by-name, no DLL|no-dll/setup-by-name.exe|install|0x00000014|2000xp|$none|none"
    "by-name, another DLL|other-dll/setup-by-name.exe|install|0x00000016|2000xp|$none|none"
    "linked, no DLL: the loader refuses|no-dll/setup-linked.exe|install|0xC0000135|2000xp|$none|none"
    "by-name, media too deep for the DLL (ARRAYMON_REFUSED)|$deep/setup-by-name.exe|install|0xFFFFFFFF|2000xp|$none|0x0"
    "linked, media too deep for the DLL (ARRAYMON_REFUSED)|$deep/setup-linked.exe|install|0xFFFFFFFF|2000xp|$none|0x0"
    "by-name, uninstall after the refusal, with the stored family|media/setup-by-name.exe|uninstall|0x00000000|2000xp|$none|none"
    "by-name, a program folder too long for the DLL's path|$long/s.exe|install|0x00000017|2000xp|$none|none"
    "lld-link, install|media/link-proof.exe|install|0x00000000|2000xp|$installed|none"
    "lld-link, uninstall|media/link-proof.exe|uninstall|0x00000000|2000xp|$none|none"
)
# As on Windows 98: Wine reports it to a program of that file name.
for way in by-name linked; do
    cp "$build/bin/c_setup_example$([ "$way" = linked ] && echo _linked).exe" "$work/media/setup-${way}_win98.exe"
    "$run" reg add "HKCU\\Software\\Wine\\AppDefaults\\setup-${way}_win98.exe" /v Version /d win98 /f \
        </dev/null >/dev/null 2>&1 || fail "the Windows 98 version could not be set for setup-${way}_win98.exe"
    cases+=(
        "$way on Windows 98, no argument: installs for 98me|media/setup-${way}_win98.exe||0x00000000|98me|$installed|0x1"
        "$way on Windows 98, uninstall with the stored family|media/setup-${way}_win98.exe|uninstall|0x00000000|98me|$none|none"
    )
done
# Last, as the volatile key stays until the end.
for way in by-name linked; do
    cases+=("$way, the family cannot be stored: nothing installed|media/setup-$way.exe|install 98me|0x00000019|98me|$none|none|volatile_maker_key")
done
for entry in "${cases[@]}"; do
    IFS='|' read -r what program arguments expected family after stored_after before <<<"$entry"
    echo "== $what"
    ${before:-nothing}
    # shellcheck disable=SC2086
    actual=$(code "$work/$program" $arguments)
    [ "$actual" = "$expected" ] || { fail "$what: exit code ${actual:-none}, expected $expected"; cat "$work/out.txt"; }
    report=$(state "$family")
    case $report in
        "$after"*) ;;
        *) fail "$what: status --family $family says '$report', expected '$after'" ;;
    esac
    kept=$(stored)
    [ "$kept" = "$stored_after" ] || fail "$what: the stored family is ${kept:-unreadable}, expected $stored_after"
done
forget 'HKLM\Software\Quenlo'

# The DLL's report on stderr, after the line of the result: after a failed
# install, and after an uninstall that returned 0 but left a file held open
# by another program; never after a call that did everything.
# CASE | program | arguments | exit code | a file held open during the run,
# or - | lines of the output, ';' between | a text it must not hold
tool_dir="$program_files\\Quenlo\\RAID"
no_help=$(windows_path "$work/no-help")
reports=()
for way in by-name linked; do
    reports+=(
        "$way, a media file missing: the report names it|no-help/setup-$way.exe|install 2000xp|0xE6060002|-|returned 0xE6060002: a media file is missing;setup: ArraymonSetup.dll reports:;copy: media file missing \"$no_help\\utility\\arraymon.chm\": RC_COPY_FILE_MISSING (0xE6060002)|arraymon.exe\":"
        "$way, an install that did everything: no report|media/setup-$way.exe|install 2000xp|0x00000000|-|returned 0x00000000: success|reports:"
        "$way, uninstall with ctlBridge.dll held open: 0, and the report says what stays|media/setup-$way.exe|uninstall 2000xp|0x00000000|$tool_dir\\ctlBridge.dll|returned 0x00000000: success;setup: $tool_dir stays;setup: ArraymonSetup.dll reports:;\"$tool_dir\\ctlBridge.dll\"|arraymon.exe\":"
        "$way, uninstall again, nothing held: no report|media/setup-$way.exe|uninstall 2000xp|0x00000000|-|returned 0x00000000: success|reports:"
    )
done
for entry in "${reports[@]}"; do
    IFS='|' read -r what program arguments expected held lines unwanted <<<"$entry"
    echo "== $what"
    if [ "$held" = - ]; then
        # shellcheck disable=SC2086
        actual=$(code "$work/$program" $arguments)
    else
        "$run" "$build/bin/HoldOpen.exe" "$held" \
            "$(windows_path "$runner") $(windows_path "$work/$program") $arguments" </dev/null >"$work/out.txt" 2>&1
        actual=$(tr -d '\r' <"$work/out.txt" | sed -n 's/^exit code \(0x[0-9A-F]*\) .*/\1/p')
    fi
    [ "$actual" = "$expected" ] || fail "$what: exit code ${actual:-none}, expected $expected"
    tr -d '\r' <"$work/out.txt" >"$work/output.txt"
    IFS=';' read -r -a wanted <<<"$lines"
    for line in "${wanted[@]}"; do
        grep -qF -- "$line" "$work/output.txt" || fail "$what: the output lacks: $line"
    done
    grep -qF -- "$unwanted" "$work/output.txt" && fail "$what: the output holds: $unwanted"
    # The report's lines end in CR LF as the DLL wrote them, never CR CR LF.
    grep -q $'\r\r' "$work/out.txt" && fail "$what: a line end is doubled"
    [ "$problems" = 0 ] || cat "$work/output.txt"
done
forget 'HKLM\Software\Quenlo'

# Both builds start with the manifest that asks for an administrator.
for exe in c_setup_example c_setup_example_linked; do
    "$run" "$build/bin/ManifestOf.exe" "$(windows_path "$build/bin/$exe.exe")" </dev/null >"$work/manifest.txt" 2>&1
    grep -q '<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>' "$work/manifest.txt" ||
        fail "$exe.exe starts without the requireAdministrator manifest: $(tr -d '\r' <"$work/manifest.txt")"
done

# The release README's table of exit codes and the codes seen here agree:
# each code a case expects is in the table, each code of the table is seen.
documented=$(sed -n 's/^| `setup\.exe` | \(0x[0-9A-Fx]\{8\}\) |.*/\1/p' "$top/release/README.md")
[ -n "$documented" ] || fail "no setup.exe rows in release/README.md's exit-code table"
seen=$(for entry in "${cases[@]}"; do IFS='|' read -r _ _ _ expected _ <<<"$entry"; echo "$expected"; done | sort -u)
for code in $seen; do
    grep -qx -e "$code" -e "${code:0:4}xxxxxx" <<<"$documented" ||
        fail "exit code $code is not in release/README.md's table"
done
for code in $documented; do
    grep -q "^${code//x/.}$" <<<"$seen" || fail "release/README.md's exit code $code is never seen here"
done

# A usage error says how to call the program.
"$run" "$work/media/setup-by-name.exe" instal </dev/null >"$work/out.txt" 2>&1
grep -q '^usage: setup \[install|uninstall\] \[2000xp|98me\]' "$work/out.txt" ||
    fail "instal: no usage line, but: $(tr -d '\r' <"$work/out.txt")"

[ "$maker_was_there" = 1 ] || rmdir "$maker" 2>/dev/null
[ "$problems" = 0 ] && echo "PASS: the C example in the $arch prefix"
exit "$problems"
