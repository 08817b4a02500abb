#!/usr/bin/env bash
# signing-test.sh SOURCE_DIR BUILD_DIR: scripts/package.sh signs the DLL and
# the status tool with a throwaway self-signed certificate made here (no key
# is kept anywhere); osslsigncode verifies both signatures, and refuses a
# signed DLL with one byte changed and the unsigned one; a key's password
# reaches osslsigncode only in a file, never on its command line, and
# package.sh refuses what would sign wrongly; the signed DLL and
# tool then install and uninstall from a copy of the sample media in the
# build tree's 32-bit Wine prefix (its wineserver running). The NSIS
# example built with its uninstaller signed (-DSIGN_UNINSTALLER, which
# makensis runs through !uninstfinalize), and signed itself, installs an
# uninstall.exe whose signature verifies, and that uninstaller works.
set -uo pipefail
top=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
run="$build/wine-run"
work="$build/signing-test"
problems=0
fail() { echo "FAIL: $*"; problems=1; }
# Uninstall leaves Program Files\Quenlo; one that this test made goes again.
maker="$( . "$build/wine-env.sh" && echo "$WINEPREFIX")/drive_c/Program Files/Quenlo"
maker_was_there=0
[ -d "$maker" ] && maker_was_there=1

version=$(sed -n 's/^#define ARRAYMON_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/ArraymonVersion.h")
[ -n "$version" ] || { echo "no version in the build"; exit 1; }
rm -rf "$work"
mkdir -p "$work/key"
chmod 700 "$work/key"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Arraymon signing test" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$work/key/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 ||
    { echo "FAIL: no throwaway certificate"; exit 1; }
# The same key under a password, which goes to package.sh in a file.
secret="not-on-any-command-line-$$"
printf '%s\n' "$secret" >"$work/key/pass"
openssl pkey -in "$work/key/key.pem" -aes256 -passout "file:$work/key/pass" \
    -out "$work/key/locked.pem" 2>/dev/null || { echo "FAIL: no password-protected key"; exit 1; }

# osslsigncode through a wrapper that writes down each command line it gets.
mkdir -p "$work/shim"
real=$(command -v osslsigncode) || { echo "FAIL: osslsigncode is missing"; exit 1; }
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n' "$work/command-lines" "$real" \
    >"$work/shim/osslsigncode"
chmod +x "$work/shim/osslsigncode"
package() { PATH="$work/shim:$PATH" bash "$top/scripts/package.sh" --no-build "$@"; }

# One signed release through the options, one through the environment with
# the locked key and its password file.
package --sign-cert "$work/cert.pem" --sign-key "$work/key/key.pem" \
    "$build" "$work/dist" >"$work/package.log" 2>&1 || { cat "$work/package.log"; fail "package.sh with the options failed"; }
ARRAYMON_SIGN_CERT="$work/cert.pem" ARRAYMON_SIGN_KEY="$work/key/locked.pem" \
    ARRAYMON_SIGN_PASS_FILE="$work/key/pass" package "$build" "$work/dist-env" >"$work/package-env.log" 2>&1 ||
    { cat "$work/package-env.log"; fail "package.sh with the environment and a password file failed"; }
grep -q -e '-readpass' "$work/command-lines" || fail "osslsigncode was never given the password file"
grep -q -e "$secret" "$work/command-lines" && fail "the password showed on a command line"

# Refused before anything is signed: WHAT | environment | options
refusals=(
    "a password in the environment|ARRAYMON_SIGN_PASS=$secret|--sign-cert $work/cert.pem --sign-key $work/key/locked.pem"
    "a locked key without its password|ARRAYMON_SIGN_CERT=$work/cert.pem|--sign-key $work/key/locked.pem"
    "a certificate without a key|ARRAYMON_SIGN_CERT=$work/cert.pem|"
    "a password file without a key|ARRAYMON_SIGN_PASS_FILE=$work/key/pass|"
    "a password file that is not there|ARRAYMON_SIGN_PASS_FILE=$work/no-such-file|--sign-cert $work/cert.pem --sign-key $work/key/locked.pem"
)
for entry in "${refusals[@]}"; do
    IFS='|' read -r what setting options <<<"$entry"
    rm -rf "$work/dist-refused"
    # shellcheck disable=SC2086
    env "$setting" PATH="$work/shim:$PATH" timeout 120 bash "$top/scripts/package.sh" --no-build $options \
        "$build" "$work/dist-refused" </dev/null >"$work/refused.log" 2>&1 &&
        fail "$what: package.sh succeeded, expected a refusal"
    [ -e "$work/dist-refused/ArraymonSetup-$version.zip" ] && fail "$what: an archive was made"
done
grep -q -e "$secret" "$work/command-lines" && fail "the password showed on a command line"
# A re-signed DLL no longer matches SHA256SUMS, as the README says.
cp -r "$work/dist/ArraymonSetup-$version" "$work/resigned"
rm "$work/resigned/ArraymonSetup.dll"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key/key.pem" -h sha256 -n "A setup author" \
    -in "$work/dist/ArraymonSetup-$version/ArraymonSetup.dll" -out "$work/resigned/ArraymonSetup.dll" >/dev/null 2>&1 ||
    fail "the DLL cannot be signed again"
(cd "$work/resigned" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1 &&
    fail "a re-signed DLL still matches SHA256SUMS"
# The NSIS example with its uninstaller signed as makensis builds it, as
# release/README.md shows, and the installer signed after it.
mkdir -p "$work/nsis-media"
cp -r "$build/media/utility" "$build/media/ArraymonSetup.dll" "$work/nsis-media/"
printf '%s\n' 'osslsigncode sign -certs "$1" -key "$2" -h sha256 -n "Quenlo Arraymon Setup" -in "$3" -out "$3.signed" >/dev/null && mv "$3.signed" "$3"' \
    >"$work/sign.sh"
makensis -V2 "-X!addincludedir \"$build/include\"" \
    "-DSIGN_UNINSTALLER=sh $work/sign.sh $work/cert.pem $work/key/key.pem %1" \
    "-DOUTFILE=$work/nsis-media/unsigned.exe" "$top/examples/nsis/ArraymonInstall.nsi" \
    >"$work/makensis.log" 2>&1 || { cat "$work/makensis.log"; fail "makensis with a signed uninstaller failed"; }
osslsigncode sign -certs "$work/cert.pem" -key "$work/key/key.pem" -h sha256 -n "Quenlo Arraymon Setup" \
    -in "$work/nsis-media/unsigned.exe" -out "$work/nsis-media/ArraymonInstall.exe" >/dev/null 2>&1 ||
    fail "the NSIS installer cannot be signed"
rm -f "$work/nsis-media/unsigned.exe"
rm -rf "$work/key"
folder="$work/dist/ArraymonSetup-$version"

verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
for file in "$folder/ArraymonSetup.dll" "$folder/tools/arraysetup.exe" \
            "$work/dist-env/ArraymonSetup-$version/ArraymonSetup.dll" \
            "$work/dist-env/ArraymonSetup-$version/tools/arraysetup.exe"; do
    verify "$file" || { cat "$work/verify.log"; fail "${file#"$work"/}: the signature does not verify"; }
    grep -q "Subject: /CN=Arraymon signing test" "$work/verify.log" || fail "${file#"$work"/}: not signed by the test certificate"
done
(cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the signed files"
# Its README says so, and the unsigned one's sentence is gone.
grep -qx 'This release.s `ArraymonSetup.dll` and `tools/arraysetup.exe` are signed (Authenticode, SHA-256).' \
    "$folder/README.md" || fail "the signed release's README does not say that it is signed"
grep -q 'are not signed\.' "$folder/README.md" && fail "the signed release's README says that it is not signed"

# The check catches what it must: an unsigned DLL, a signed one changed.
verify "$build/bin/ArraymonSetup.dll" && fail "the unsigned DLL verifies"
cp "$folder/ArraymonSetup.dll" "$work/changed.dll"
printf 'X' | dd of="$work/changed.dll" bs=1 seek=1024 conv=notrunc status=none
verify "$work/changed.dll" && fail "a signed DLL with a changed byte verifies"

# Signing changes only what it adds: the debug file still matches the DLL.
cmp -s "$folder/ArraymonSetup.dll.debug" "$build/bin/ArraymonSetup.dll.debug" ||
    fail "signing changed the debug file"

# The signed DLL and status tool at work.
cp -r "$build/media" "$work/media"
cp "$folder/ArraymonSetup.dll" "$work/media/ArraymonSetup.dll"
chmod -R a+rX "$work"
host() {
    "$run" "$folder/tools/arraysetup.exe" "$@" --media "Z:${work//\//\\}\\media" </dev/null >"$work/host.out" 2>&1
    local status=$?
    tr -d '\r' <"$work/host.out"
    return "$status"
}
report=$(host install) || fail "the signed install exited with $?: $report"
grep -q 'returned 0x00000000 RC_SUCCESS' <<<"$report" || fail "the signed install: $report"
report=$(host status)
grep -q '^State: installed (all 6 items in place)' <<<"$report" || fail "after the signed install: $report"
report=$(host uninstall) || fail "the signed uninstall exited with $?: $report"
report=$(host status)
grep -q '^State: not installed (none of the 6 items in place)' <<<"$report" || fail "after the signed uninstall: $report"

verify "$work/nsis-media/ArraymonInstall.exe" ||
    { cat "$work/verify.log"; fail "the signed NSIS installer does not verify"; }
runner="$build/bin/ExitCodeRunner.exe"
setup_dir='C:\Program Files\Quenlo\Arraymon Setup'
setup_unix="$maker/Arraymon Setup"
code() {
    "$run" "$runner" "$@" </dev/null >"$work/runner.out" 2>&1
    tr -d '\r' <"$work/runner.out"
}
chmod -R a+rX "$work"
result=$(code "Z:${work//\//\\}\\nsis-media\\ArraymonInstall.exe" /S)
[ "$result" = "exit code 0x00000000 (0)" ] || fail "the signed NSIS installer: $result"
verify "$setup_unix/uninstall.exe" ||
    { cat "$work/verify.log"; fail "the installed uninstall.exe is not signed, or its signature does not verify"; }
grep -q "Subject: /CN=Arraymon signing test" "$work/verify.log" ||
    fail "the installed uninstall.exe is not signed by the test certificate"
cp "$setup_unix/uninstall.exe" "$work/uninstall.exe"
chmod a+rX "$work/uninstall.exe"
result=$(code --line "\"Z:${work//\//\\}\\uninstall.exe\" /S _?=$setup_dir")
[ "$result" = "exit code 0x00000000 (0)" ] || fail "the signed uninstaller: $result"
[ -e "$setup_unix" ] && fail "the signed uninstaller left its folder"
report=$(host status)
grep -q '^State: not installed (none of the 6 items in place)' <<<"$report" || fail "after the signed uninstaller: $report"

[ "$maker_was_there" = 1 ] || rmdir "$maker" 2>/dev/null
[ "$problems" = 0 ] && echo "PASS: the signed release verifies and installs"
exit "$problems"
