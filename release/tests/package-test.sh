#!/usr/bin/env bash
# package-test.sh SOURCE_DIR BUILD_DIR: runs scripts/package.sh on the build
# as it is and checks the release folder against the list of what it must
# hold, its checksums, the archive, that the DLL in it is the stripped one
# with its debug file beside it, the import libraries' symbols and the
# status tool, that the README's build lines for the C example work there,
# and that a second run gives the same archive.
set -uo pipefail
top=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
dist="$build/dist-test"
objdump=i686-w64-mingw32-objdump
problems=0
fail() { echo "FAIL: $*"; problems=1; }

version=$(sed -n 's/^#define ARRAYMON_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/ArraymonVersion.h")
[ -n "$version" ] || { echo "no version in the build"; exit 1; }
name="ArraymonSetup-$version"
rm -rf "$dist"
bash "$top/scripts/package.sh" --no-build "$build" "$dist" || { echo "FAIL: package.sh failed"; exit 1; }
folder="$dist/$name"

expected="ArraymonSetup.def
ArraymonSetup.dll
ArraymonSetup.dll.debug
ArraymonSetup.h
ArraymonSetup.lib
CHANGELOG.md
README.md
SHA256SUMS
examples/c/setup.c
examples/msi/ArraymonAction.c
examples/msi/ArraymonAction.def
examples/msi/ArraymonAction.dll
examples/msi/ArraymonPackage.wxs
examples/msi/build-package.sh
examples/nsis/ArraymonInstall.nsi
examples/nsis/ArraymonSetup.nsh
libArraymonSetup.dll.a
sample-media/utility/arraymon.chm
sample-media/utility/arraymon.exe
sample-media/utility/win2000-xp/ctlBridge.dll
sample-media/utility/win98-me/ctlBridge.dll
tools/arraysetup.exe"
actual=$(cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    fail "the release folder holds:"
    echo "$actual"
    echo "expected:"
    echo "$expected"
fi

# Each file is the one it is taken from.
for pair in "ArraymonSetup.dll:$build/bin/ArraymonSetup.dll" \
            "ArraymonSetup.dll.debug:$build/bin/ArraymonSetup.dll.debug" \
            "ArraymonSetup.h:$build/include/ArraymonSetup.h" \
            "ArraymonSetup.def:$top/release/ArraymonSetup.importlib.def" \
            "libArraymonSetup.dll.a:$build/lib/libArraymonSetup.dll.a" \
            "ArraymonSetup.lib:$build/lib/ArraymonSetup.lib" \
            "tools/arraysetup.exe:$build/bin/arraysetup.exe" \
            "README.md:$top/release/README.md" \
            "CHANGELOG.md:$top/CHANGELOG.md" \
            "examples/nsis/ArraymonInstall.nsi:$top/examples/nsis/ArraymonInstall.nsi" \
            "examples/nsis/ArraymonSetup.nsh:$build/include/ArraymonSetup.nsh" \
            "examples/c/setup.c:$top/examples/c/setup.c" \
            "examples/msi/ArraymonAction.c:$top/examples/msi/ArraymonAction.c" \
            "examples/msi/ArraymonAction.def:$top/examples/msi/ArraymonAction.def" \
            "examples/msi/ArraymonAction.dll:$build/bin/ArraymonAction.dll" \
            "examples/msi/ArraymonPackage.wxs:$top/examples/msi/ArraymonPackage.wxs" \
            "examples/msi/build-package.sh:$top/examples/msi/build-package.sh" \
            "sample-media/utility/arraymon.exe:$build/media/utility/arraymon.exe" \
            "sample-media/utility/arraymon.chm:$build/media/utility/arraymon.chm" \
            "sample-media/utility/win2000-xp/ctlBridge.dll:$build/media/utility/win2000-xp/ctlBridge.dll" \
            "sample-media/utility/win98-me/ctlBridge.dll:$build/media/utility/win98-me/ctlBridge.dll"; do
    cmp -s "$folder/${pair%%:*}" "${pair#*:}" || fail "${pair%%:*} is not ${pair#*:}"
done

# SHA256SUMS covers every other file, and they match.
listed=$(sed 's/^[0-9a-f]\{64\}  //' "$folder/SHA256SUMS" | LC_ALL=C sort)
[ "$listed" = "$(grep -vx SHA256SUMS <<<"$expected")" ] || fail "SHA256SUMS lists: $listed"
(cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"

# The archive holds the folder, file for file.
archive="$dist/$name.zip"
if [ -f "$archive" ]; then
    packed=$(unzip -Z1 "$archive" | grep -v '/$' | sed "s|^$name/||" | LC_ALL=C sort)
    [ "$packed" = "$expected" ] || fail "the archive holds: $packed"
    unzip -q -o "$archive" -d "$dist/unpacked"
    diff -r "$folder" "$dist/unpacked/$name" >/dev/null || fail "the archive's files differ from the folder's"
else
    fail "no archive $archive"
fi

# Stripped, with the debug information beside it and found by name.
sections=$($objdump -h "$folder/ArraymonSetup.dll")
grep -q '\.debug_' <<<"$sections" && fail "the DLL still carries debug sections"
grep -q '\.gnu_debuglink' <<<"$sections" || fail "the DLL has no .gnu_debuglink"
link=$($objdump -s -j .gnu_debuglink "$folder/ArraymonSetup.dll" | grep -c 'ArraymonSetup.d')
[ "$link" -ge 1 ] || fail "the debuglink does not name ArraymonSetup.dll.debug"
$objdump -h "$folder/ArraymonSetup.dll.debug" | grep -q '\.debug_info' ||
    fail "the debug file holds no .debug_info"

# The import libraries resolve the public header's stdcall names to the
# undecorated exports, and nothing else.
symbols=$(i686-w64-mingw32-nm "$folder/libArraymonSetup.dll.a" 2>/dev/null | awk '$2 == "T" {print $3}' | LC_ALL=C sort)
[ "$symbols" = "$(printf '_InstallArraymon@12\n_UninstallArraymon@12')" ] ||
    fail "libArraymonSetup.dll.a defines: $symbols"
imports=$(llvm-readobj --coff-imports "$folder/ArraymonSetup.lib" 2>/dev/null |
    sed -n 's/^ *\(Name type\|Symbol\): //p' | LC_ALL=C sort | tr '\n' ' ')
[ "$imports" = "_InstallArraymon@12 _UninstallArraymon@12 __imp__InstallArraymon@12 __imp__UninstallArraymon@12 undecorate undecorate " ] ||
    fail "ArraymonSetup.lib imports: $imports"
# The status tool is the setup host, a Windows program that needs no DLL of
# the toolchain.
tool_imports=$($objdump -p "$folder/tools/arraysetup.exe" | sed -n 's/^\tDLL Name: //p' | LC_ALL=C sort | tr '\n' ' ')
case $tool_imports in
    *libgcc*|*libstdc*|*winpthread*) fail "tools/arraysetup.exe needs toolchain DLLs: $tool_imports" ;;
esac
# (grep -q would stop reading early and fail the pipe under pipefail.)
stamp=$($objdump -p "$folder/tools/arraysetup.exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
case $stamp in
    *1970) ;;
    *) fail "tools/arraysetup.exe carries a link time: $stamp" ;;
esac
# The CHANGELOG names this release.
grep -q "^## $version" "$folder/CHANGELOG.md" || fail "CHANGELOG.md has no section ## $version"

# The NSIS example builds from the release alone, with the include shipped
# beside it, ANSI and Unicode.
for kind in ANSI Unicode; do
    define=()
    [ "$kind" = Unicode ] && define=(-DARRAYMON_UNICODE)
    (cd "$dist" && makensis -V1 "${define[@]}" -DOUTFILE="$dist/example-$kind.exe" \
        "$folder/examples/nsis/ArraymonInstall.nsi" >"$dist/makensis-$kind.txt" 2>&1) ||
        { fail "the $kind NSIS example does not build from the release:"; cat "$dist/makensis-$kind.txt"; }
    rm -f "$dist/example-$kind.exe"
done

# The Windows Installer package builds from the release alone, in the
# layout its README gives, with the adapter built by the README's line.
msi_layout="$dist/msi-layout"
rm -rf "$msi_layout"
mkdir -p "$msi_layout"
cp -r "$folder/ArraymonSetup.dll" "$folder/sample-media/utility" "$msi_layout/"
adapter_line=$(grep '^i686-w64-mingw32-gcc .*examples/msi/ArraymonAction\.c' "$folder/README.md")
if [ "$(grep -c . <<<"$adapter_line")" != 1 ]; then
    fail "README.md gives no one build line for the custom-action DLL"
else
    copy="$dist/adapter-line"
    rm -rf "$copy"
    cp -r "$folder" "$copy"
    # shellcheck disable=SC2086
    (cd "$copy" && eval "$adapter_line") >"$dist/adapter.log" 2>&1 ||
        { fail "the adapter's build line fails: $adapter_line"; cat "$dist/adapter.log"; }
    exports=$($objdump -p "$copy/ArraymonAction.dll" 2>/dev/null |
        sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NF == 3 && $1 == "[" {print $3}' | tr '\n' ' ')
    [ "$exports" = "InstallArraymonAction UninstallArraymonAction " ] ||
        fail "the adapter built by the README's line exports: '$exports'"
    adapter_imports=$($objdump -p "$copy/ArraymonAction.dll" 2>/dev/null | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')
    case $adapter_imports in
        *msi.dll*) ;;
        *) fail "the adapter built by the README's line does not import msi.dll: $adapter_imports" ;;
    esac
    case $adapter_imports in
        *libgcc*|*winpthread*) fail "the adapter built by the README's line needs toolchain DLLs: $adapter_imports" ;;
    esac
fi
cp "$folder/examples/msi/ArraymonAction.dll" "$msi_layout/ArraymonAction.dll"
if bash "$folder/examples/msi/build-package.sh" "$msi_layout" "$version" >"$dist/msi.log" 2>&1; then
    msiinfo export "$msi_layout/ArraymonPackage.msi" Property | grep -q "^ProductVersion.$version" ||
        fail "the package built from the release has no ProductVersion $version"
    cmp -s "$msi_layout/ArraymonAction.dll" "$folder/examples/msi/ArraymonAction.dll" ||
        fail "build-package.sh changed the adapter"
else
    fail "the Windows Installer package does not build from the release:"
    cat "$dist/msi.log"
fi

# The README's build lines for the C example work in the release folder as
# it is: by name it imports nothing of the DLL, linked it imports both
# exports by their undecorated names.
lines=$(grep '^i686-w64-mingw32-gcc .*examples/c/setup\.c' "$folder/README.md")
[ "$(grep -c . <<<"$lines")" = 2 ] || fail "README.md gives $(grep -c . <<<"$lines") build lines for the C example, expected 2"
n=0
while read -r line; do
    [ -n "$line" ] || continue
    n=$((n + 1))
    copy="$dist/build-line-$n"
    rm -rf "$copy"
    cp -r "$folder" "$copy"
    # shellcheck disable=SC2086
    (cd "$copy" && eval "$line") >"$dist/build-line.log" 2>&1 ||
        { fail "build line $n fails: $line"; cat "$dist/build-line.log"; continue; }
    dll_imports=$($objdump -p "$copy/setup.exe" | sed -n '/DLL Name: ArraymonSetup.dll/,/^$/p' |
        awk 'NF == 3 && $2 ~ /^[0-9]+$/ {print $3}' | LC_ALL=C sort | tr '\n' ' ')
    case $line in
        *SETUP_LINKED*) wanted="InstallArraymon UninstallArraymon " ;;
        *) wanted="" ;;
    esac
    [ "$dll_imports" = "$wanted" ] || fail "build line $n ($line) imports from ArraymonSetup.dll: '$dll_imports', expected '$wanted'"
done <<<"$lines"

# The README's dlltool line, as a Debian or MSYS2 user types it, makes an
# import library in place of the shipped one that the linked build line
# links against, importing both exports.
dlltool_line=$(grep '^  i686-w64-mingw32-dlltool ' "$folder/README.md" | sed 's/^  //')
linked_line=$(grep '^i686-w64-mingw32-gcc .*SETUP_LINKED.*examples/c/setup\.c' "$folder/README.md")
if [ "$(grep -c . <<<"$dlltool_line")" != 1 ] || [ -z "$linked_line" ]; then
    fail "README.md gives no one i686-w64-mingw32-dlltool line and linked build line"
else
    copy="$dist/dlltool-line"
    rm -rf "$copy"
    cp -r "$folder" "$copy"
    rm "$copy/libArraymonSetup.dll.a"
    # shellcheck disable=SC2086
    (cd "$copy" && eval "$dlltool_line" && eval "$linked_line") >"$dist/dlltool-line.log" 2>&1 ||
        { fail "the dlltool line ($dlltool_line) or the link against its library fails"; cat "$dist/dlltool-line.log"; }
    dll_imports=$($objdump -p "$copy/setup.exe" 2>/dev/null | sed -n '/DLL Name: ArraymonSetup.dll/,/^$/p' |
        awk 'NF == 3 && $2 ~ /^[0-9]+$/ {print $3}' | LC_ALL=C sort | tr '\n' ' ')
    [ "$dll_imports" = "InstallArraymon UninstallArraymon " ] ||
        fail "linked against the dlltool line's library, setup.exe imports: '$dll_imports'"
fi
# The README's release is unsigned, as this one is.
grep -qx 'This release.s `ArraymonSetup.dll` and `tools/arraysetup.exe` are not signed.' "$folder/README.md" ||
    fail "README.md does not say that the release is not signed"

# A second run gives the same archive.
first=$(sha256sum <"$archive" | cut -d' ' -f1)
bash "$top/scripts/package.sh" --no-build "$build" "$dist" >/dev/null || fail "the second run failed"
[ "$first" = "$(sha256sum <"$archive" | cut -d' ' -f1)" ] || fail "two runs give different archives"

echo "ArraymonSetup.dll in the release: $(stat -c %s "$folder/ArraymonSetup.dll") bytes"
[ "$problems" = 0 ] && echo "PASS: $name holds what it must"
exit "$problems"
