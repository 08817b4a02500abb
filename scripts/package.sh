#!/usr/bin/env bash
# package.sh [--no-build] [--sign-cert CERT --sign-key KEY [--sign-pass-file FILE]]
#            [BUILD_DIR] [DIST_DIR]:
# lays out the release for setup authors in DIST_DIR/ArraymonSetup-<version>/
# (default ./dist) and packs it as DIST_DIR/ArraymonSetup-<version>.zip.
# Builds first (installing what is missing); --no-build takes the build as
# it is.
#   ArraymonSetup.dll        the stripped DLL
#   ArraymonSetup.dll.debug  its debug information (found by its debuglink)
#   ArraymonSetup.h          the public C header
#   ArraymonSetup.def        the exports as the header declares them (@12)
#   libArraymonSetup.dll.a   the import library for mingw-w64
#   ArraymonSetup.lib        the import library in the MSVC format
#   tools/arraysetup.exe     the setup host: status shows the installed state
#   sample-media/utility/    the sample media's stand-ins for the maker's
#                            files, to try an installer with
#   README.md, CHANGELOG.md  for setup authors
#   examples/                the NSIS example installer with the NSIS include
#                            the build writes, a C setup program, and the
#                            Windows Installer package source with its
#                            custom-action DLL, source and built
#   SHA256SUMS               of every other file
# Signing: with a certificate and its private key (PEM or DER; the options
# or ARRAYMON_SIGN_CERT and ARRAYMON_SIGN_KEY) the DLL and the tools are
# signed with osslsigncode (SHA-256) before the checksums are made.
# A key with a password: --sign-pass-file or ARRAYMON_SIGN_PASS_FILE names
# a file that holds it (osslsigncode -readpass), so that it never shows on a
# command line in the process list. ARRAYMON_SIGN_TIMESTAMP gives a
# timestamp server's URL. Unsigned, two runs on one build give the same
# archive; a signed one differs by its signatures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_first=1
sign_cert=${ARRAYMON_SIGN_CERT:-}
sign_key=${ARRAYMON_SIGN_KEY:-}
sign_pass_file=${ARRAYMON_SIGN_PASS_FILE:-}
while [ $# -gt 0 ]; do
    case $1 in
        --no-build) build_first=0; shift ;;
        --sign-cert) sign_cert=${2:?--sign-cert needs a file}; shift 2 ;;
        --sign-key) sign_key=${2:?--sign-key needs a file}; shift 2 ;;
        --sign-pass-file) sign_pass_file=${2:?--sign-pass-file needs a file}; shift 2 ;;
        --*) echo "package.sh: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if { [ -n "$sign_cert" ] && [ -z "$sign_key" ]; } || { [ -z "$sign_cert" ] && [ -n "$sign_key" ]; }; then
    echo "package.sh: signing needs both a certificate and its key" >&2
    exit 2
fi
# A password in the environment would have to go on osslsigncode's command
# line; refuse it rather than sign without it.
if [ -n "${ARRAYMON_SIGN_PASS:-}" ]; then
    echo "package.sh: ARRAYMON_SIGN_PASS is not read; put the password in a file and name it in ARRAYMON_SIGN_PASS_FILE" >&2
    exit 2
fi
if [ -n "$sign_pass_file" ] && [ -z "$sign_key" ]; then
    echo "package.sh: a password file without a key to sign with" >&2
    exit 2
fi
for file in "$sign_cert" "$sign_key" "$sign_pass_file"; do
    [ -z "$file" ] || [ -f "$file" ] || { echo "package.sh: no file $file" >&2; exit 2; }
done
build=${1:-$top/build}
dist=${2:-$top/dist}
if [ "$build_first" = 1 ]; then
    "$top/scripts/build.sh" "$build"
fi
build=$(cd "$build" && pwd)
version=$(sed -n 's/^#define ARRAYMON_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/ArraymonVersion.h")
[ -n "$version" ] || { echo "package.sh: no version in $build/generated/ArraymonVersion.h" >&2; exit 1; }
for file in "$build/bin/ArraymonSetup.dll" "$build/bin/ArraymonSetup.dll.debug" \
            "$build/bin/arraysetup.exe" "$build/bin/ArraymonAction.dll" "$build/lib/libArraymonSetup.dll.a" \
            "$build/lib/ArraymonSetup.lib" "$build/include/ArraymonSetup.nsh" \
            "$build/media/utility/arraymon.exe" "$build/media/utility/arraymon.chm" \
            "$build/media/utility/win2000-xp/ctlBridge.dll" "$build/media/utility/win98-me/ctlBridge.dll"; do
    [ -f "$file" ] || { echo "package.sh: $file is not built" >&2; exit 1; }
done

name="ArraymonSetup-$version"
folder="$dist/$name"
rm -rf "$folder" "$dist/$name.zip"
mkdir -p "$folder"
cp "$build/bin/ArraymonSetup.dll" "$build/bin/ArraymonSetup.dll.debug" "$folder/"
cp "$build/include/ArraymonSetup.h" "$folder/"
cp "$top/release/ArraymonSetup.importlib.def" "$folder/ArraymonSetup.def"
cp "$build/lib/libArraymonSetup.dll.a" "$build/lib/ArraymonSetup.lib" "$folder/"
mkdir "$folder/tools"
cp "$build/bin/arraysetup.exe" "$folder/tools/"
# The media's layout without the DLL: the release's own goes beside it.
mkdir -p "$folder/sample-media/utility/win2000-xp" "$folder/sample-media/utility/win98-me"
for file in arraymon.exe arraymon.chm win2000-xp/ctlBridge.dll win98-me/ctlBridge.dll; do
    cp "$build/media/utility/$file" "$folder/sample-media/utility/$file"
done
cp "$top/release/README.md" "$folder/README.md"
cp "$top/CHANGELOG.md" "$folder/CHANGELOG.md"
cp -r "$top/examples" "$folder/examples"
# The include as the build wrote it from its template.
rm "$folder/examples/nsis/ArraymonSetup.nsh.in"
cp "$build/include/ArraymonSetup.nsh" "$folder/examples/nsis/ArraymonSetup.nsh"
cp "$build/bin/ArraymonAction.dll" "$folder/examples/msi/ArraymonAction.dll"
unsigned_line='This release'"'"'s `ArraymonSetup.dll` and `tools/arraysetup.exe` are not signed.'
signed_line='This release'"'"'s `ArraymonSetup.dll` and `tools/arraysetup.exe` are signed (Authenticode, SHA-256).'
if [ -n "$sign_cert" ]; then
    command -v osslsigncode >/dev/null || { echo "package.sh: osslsigncode is missing" >&2; exit 1; }
    for file in "$folder/ArraymonSetup.dll" "$folder/tools/arraysetup.exe"; do
        sign=(osslsigncode sign -certs "$sign_cert" -key "$sign_key" -h sha256
              -n "ArraymonSetup $version")
        [ -z "$sign_pass_file" ] || sign+=(-readpass "$sign_pass_file")
        [ -z "${ARRAYMON_SIGN_TIMESTAMP:-}" ] || sign+=(-t "$ARRAYMON_SIGN_TIMESTAMP")
        "${sign[@]}" -in "$file" -out "$file.signed" >/dev/null
        mv "$file.signed" "$file"
        echo "signed $file"
    done
    # The README says whether the release is signed.
    grep -qxF "$unsigned_line" "$folder/README.md" ||
        { echo "package.sh: README.md lacks the line: $unsigned_line" >&2; exit 1; }
    sed -i "s|^${unsigned_line}\$|${signed_line}|" "$folder/README.md"
fi
(cd "$folder" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
    xargs -d '\n' sha256sum >SHA256SUMS)
# The same archive for the same files: one date, one order, no owner.
find "$folder" -exec touch -h -d @0 {} +
(cd "$dist" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -q -X -D "$name.zip" -@)
echo "$folder"
echo "$dist/$name.zip ($(stat -c %s "$dist/$name.zip") bytes)"
