#!/usr/bin/env bash
# public-header-test.sh SOURCE_DIR: the public header's result codes are the
# DLL's own. Every RC_ name in include/ArraymonSetup.h has the value that
# fstool/ResultCodes.h gives it, and every code of fstool/ResultCodes.h is
# either in the public header or known to stay inside the DLL. Both files
# are read line by line by their declarations, never by order or grouping.
set -uo pipefail
top=$1
public="$top/include/ArraymonSetup.h"
internal="$top/fstool/ResultCodes.h"

# Codes that never reach a setup program: the removal routines' (uninstall
# returns only 0 or -1), the folder cutter's, and the inner refusals that
# InstallArraymon reports under another code.
stays_inside="RC_DELETE_NOT_FOUND RC_DELETE_REFUSED RC_TREE_NOT_FOUND RC_TREE_PATH_TOO_LONG
    RC_TREE_NO_MEMORY RC_EMPTY_NOT_FOUND RC_EMPTY_NOT_EMPTY RC_EMPTY_PATH_TOO_LONG
    RC_EMPTY_NO_MEMORY RC_FOLDER_OF_PATH_FAILED RC_FOLDER_OF_PATH_TOO_LONG
    RC_CHAIN_PATH_TOO_LONG RC_COPY_NO_SOURCE RC_COPY_BAD_MODE"

# NAME VALUE lines, the value in upper case without 0x.
declared() {
    sed -nE 's/^[[:space:]]*const[[:space:]]+ResultCode[[:space:]]+(RC_[A-Z0-9_]+)[[:space:]]*=[[:space:]]*0[xX]([0-9A-Fa-f]{1,8})[uU]?[[:space:]]*;.*/\1 \2/p' "$internal"
}
published() {
    sed -nE 's/^#define[[:space:]]+(RC_[A-Z0-9_]+)[[:space:]]+\(\(LONG\)0[xX]([0-9A-Fa-f]{8})UL\)[[:space:]]*$/\1 \2/p' "$public"
}
normal() { while read -r n v; do printf '%s %08X\n' "$n" "$((16#$v))"; done; }

problems=0
fail() { echo "FAIL: $*"; problems=1; }
codes=$(declared | normal)
public_codes=$(published | normal)
[ "$(wc -l <<<"$codes")" -ge 20 ] || fail "only $(wc -l <<<"$codes") codes read from $internal"
[ -n "$public_codes" ] || fail "no codes read from $public"
# A define the pattern above does not read would escape the check.
other=$(grep -E '^#define[[:space:]]+RC_' "$public" | grep -cvE '\(\(LONG\)0[xX][0-9A-Fa-f]{8}UL\)[[:space:]]*$')
[ "$other" = 0 ] || fail "$other RC_ define(s) in $public not of the form ((LONG)0x........UL)"

while read -r name value; do
    [ -n "$name" ] || continue
    own=$(awk -v n="$name" '$1 == n { print $2 }' <<<"$codes")
    if [ -z "$own" ]; then
        fail "$name is published but fstool/ResultCodes.h has no such code"
    elif [ "$own" != "$value" ]; then
        fail "$name is published as 0x$value, the DLL's is 0x$own"
    fi
done <<<"$public_codes"

while read -r name value; do
    [ -n "$name" ] || continue
    if grep -qw "$name" <<<"$stays_inside"; then
        if awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' <<<"$public_codes"; then
            fail "$name is published but listed here as staying inside the DLL"
        fi
    elif ! awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' <<<"$public_codes"; then
        fail "$name (0x$value) is new: publish it in include/ArraymonSetup.h or list it here"
    fi
done <<<"$codes"

for name in $stays_inside; do
    awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' <<<"$codes" ||
        fail "$name is listed here but fstool/ResultCodes.h has no such code"
done

grep -qE '^#define[[:space:]]+ARRAYMON_REFUSED[[:space:]]+\(\(LONG\)-1\)$' "$public" ||
    fail "ARRAYMON_REFUSED is not ((LONG)-1)"
[ "$problems" = 0 ] &&
    echo "PASS: $(wc -l <<<"$public_codes") published codes, $(wc -w <<<"$stays_inside") internal, all in step"
exit "$problems"
