#!/usr/bin/env bash
# public-header-test.sh SOURCE_DIR BUILD_DIR: the public header and the NSIS
# include the build made publish exactly the codes that
# fstool/ResultCodeList.h marks as reaching the setup program (install),
# each with its value, and none of those that stay inside the DLL; the
# header carries the declarations of entry/ArraymonSetup.h as they stand,
# and the include the same family values and refusal.
set -uo pipefail
top=$1
build=$2
public="$build/include/ArraymonSetup.h"
nsis="$build/include/ArraymonSetup.nsh"
list="$top/fstool/ResultCodeList.h"
entry="$top/entry/ArraymonSetup.h"

# The codes that must never reach a setup program, written here by hand
# rather than read from the list's marks: the removal routines' (uninstall
# returns only 0 or -1), the folder cutter's, and the inner refusals that
# InstallArraymon reports under another code. A code marked install in the
# list that stands here, or one marked inside that does not, fails.
stays_inside="RC_DELETE_NOT_FOUND RC_DELETE_REFUSED RC_TREE_NOT_FOUND RC_TREE_PATH_TOO_LONG
    RC_TREE_NO_MEMORY RC_EMPTY_NOT_FOUND RC_EMPTY_NOT_EMPTY RC_EMPTY_PATH_TOO_LONG
    RC_EMPTY_NO_MEMORY RC_FOLDER_OF_PATH_FAILED RC_FOLDER_OF_PATH_TOO_LONG
    RC_CHAIN_PATH_TOO_LONG RC_COPY_NO_SOURCE RC_COPY_BAD_MODE"

problems=0
fail() { echo "FAIL: $*"; problems=1; }
for file in "$public" "$nsis"; do
    [ -f "$file" ] || { echo "FAIL: $file is not built"; exit 1; }
done

# NAME VALUE REACH lines of the list, the value in upper case without 0x.
listed() {
    sed -nE 's/^ARRAYMON_RESULT_CODE\((RC_[A-Z0-9_]+), 0x([0-9A-F]{8}), (install|inside), ".*"\)$/\1 \2 \3/p' "$list"
}
published() {
    sed -nE 's/^#define[[:space:]]+(RC_[A-Z0-9_]+)[[:space:]]+\(\(LONG\)0x([0-9A-F]{8})UL\)$/\1 \2/p' "$public"
}
published_nsis() {
    sed -nE 's/^!define (RC_[A-Z0-9_]+) 0x([0-9A-F]{8})$/\1 \2/p' "$nsis"
}
codes=$(listed)
public_codes=$(published)
nsis_codes=$(published_nsis)
# Every line of the list is one the reader above understands.
[ "$(grep -c '^ARRAYMON_RESULT_CODE(' "$list")" = "$(wc -l <<<"$codes")" ] ||
    fail "a line of $list is not of the form ARRAYMON_RESULT_CODE(RC_NAME, 0x........, install|inside, \"...\")"
[ "$(wc -l <<<"$codes")" -ge 20 ] || fail "only $(wc -l <<<"$codes") codes read from $list"
other=$(grep -E '^#define[[:space:]]+RC_' "$public" | grep -cvE '\(\(LONG\)0x[0-9A-F]{8}UL\)$')
[ "$other" = 0 ] || fail "$other RC_ define(s) in $public not of the form ((LONG)0x........UL)"

other=$(grep -E '^!define[[:space:]]+RC_' "$nsis" | grep -cvE '^!define RC_[A-Z0-9_]+ 0x[0-9A-F]{8}$')
[ "$other" = 0 ] || fail "$other RC_ define(s) in $nsis not of the form !define RC_NAME 0x........"

# check_codes FILE PUBLISHED: the NAME VALUE lines FILE publishes are the
# list's install codes.
check_codes() {
    local file=$1 published=$2 name value reach shown
    while read -r name value reach; do
        shown=$(awk -v n="$name" '$1 == n { print $2 }' <<<"$published")
        if [ "$reach" = install ] && [ "$shown" != "$value" ]; then
            fail "$file: $name (0x$value) reaches the setup program but is published as '${shown:-nothing}'"
        elif [ "$reach" = inside ] && [ -n "$shown" ]; then
            fail "$file: $name stays inside the DLL but is published"
        fi
    done <<<"$codes"
    while read -r name value; do
        [ -n "$name" ] || continue
        awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' <<<"$codes" ||
            fail "$file: $name is published but $list has no such code"
    done <<<"$published"
}
check_codes "$public" "$public_codes"
check_codes "$nsis" "$nsis_codes"

# The list's inside marks are the hand-written ones above, and none of
# those codes is published in either file.
marked_inside=$(awk '$3 == "inside" { print $1 }' <<<"$codes" | LC_ALL=C sort)
written_inside=$(tr -s ' \n' '\n\n' <<<"$stays_inside" | sed '/^$/d' | LC_ALL=C sort)
for name in $written_inside; do
    reach=$(awk -v n="$name" '$1 == n { print $3 }' <<<"$codes")
    [ "$reach" = inside ] ||
        fail "$name must stay inside the DLL, but $list marks it '${reach:-no such code}'"
    awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' <<<"$public_codes" &&
        fail "$public: $name must stay inside the DLL but is published"
    awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' <<<"$nsis_codes" &&
        fail "$nsis: $name must stay inside the DLL but is published"
done
for name in $marked_inside; do
    grep -qxF "$name" <<<"$written_inside" ||
        fail "$name is marked inside in $list but is not among the codes this test keeps inside: add it here or mark it install"
done

# The declarations are copied, not rewritten.
declarations=$(sed -n '/^\/\* public declarations: begin \*\/$/,/^\/\* public declarations: end \*\/$/p' "$entry" |
    sed '1d;$d')
[ -n "$declarations" ] || fail "no public declarations in $entry"
grep -qF -- "$(head -n 1 <<<"$declarations")" "$public" || fail "the declarations of $entry are not in $public"
diff <(grep -E '^(LONG WINAPI|typedef|#define ARRAYMON_)' <<<"$declarations") \
     <(grep -E '^(LONG WINAPI|typedef|#define ARRAYMON_)' "$public") >/dev/null ||
    fail "the declarations in $public differ from those of $entry"
grep -qE '^#define ARRAYMON_REFUSED \(\(LONG\)-1\)$' "$public" || fail "ARRAYMON_REFUSED is not ((LONG)-1)"
# The include's family values are the header's, and its refusal is -1.
families=$(sed -nE 's/^#define (ARRAYMON_FAMILY_[A-Z0-9]+) ([0-9]+)$/\1 \2/p' "$public")
[ "$(wc -l <<<"$families")" = 2 ] || fail "$public does not define the two families: $families"
[ "$(sed -nE 's/^!define (ARRAYMON_FAMILY_[A-Z0-9]+) ([0-9]+)$/\1 \2/p' "$nsis")" = "$families" ] ||
    fail "the family values of $nsis are not those of $public"
grep -qx '!define ARRAYMON_REFUSED -1' "$nsis" || fail "ARRAYMON_REFUSED is not -1 in $nsis"

[ "$problems" = 0 ] &&
    echo "PASS: $(wc -l <<<"$public_codes") published codes, $(wc -l <<<"$written_inside") kept inside as this test lists them, all in step in the header and the NSIS include"
exit "$problems"
