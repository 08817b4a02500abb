#!/usr/bin/env bash
# public-header-test.sh SOURCE_DIR BUILD_DIR: the public header the build
# made publishes exactly the codes that fstool/ResultCodeList.h marks as
# reaching the setup program (install), each with its value, and none of
# those that stay inside the DLL; and it carries the declarations of
# entry/ArraymonSetup.h as they stand.
set -uo pipefail
top=$1
build=$2
public="$build/include/ArraymonSetup.h"
list="$top/fstool/ResultCodeList.h"
entry="$top/entry/ArraymonSetup.h"

problems=0
fail() { echo "FAIL: $*"; problems=1; }
[ -f "$public" ] || { echo "FAIL: $public is not built"; exit 1; }

# NAME VALUE REACH lines of the list, the value in upper case without 0x.
listed() {
    sed -nE 's/^ARRAYMON_RESULT_CODE\((RC_[A-Z0-9_]+), 0x([0-9A-F]{8}), (install|inside), ".*"\)$/\1 \2 \3/p' "$list"
}
published() {
    sed -nE 's/^#define[[:space:]]+(RC_[A-Z0-9_]+)[[:space:]]+\(\(LONG\)0x([0-9A-F]{8})UL\)$/\1 \2/p' "$public"
}
codes=$(listed)
public_codes=$(published)
# Every line of the list is one the reader above understands.
[ "$(grep -c '^ARRAYMON_RESULT_CODE(' "$list")" = "$(wc -l <<<"$codes")" ] ||
    fail "a line of $list is not of the form ARRAYMON_RESULT_CODE(RC_NAME, 0x........, install|inside, \"...\")"
[ "$(wc -l <<<"$codes")" -ge 20 ] || fail "only $(wc -l <<<"$codes") codes read from $list"
other=$(grep -E '^#define[[:space:]]+RC_' "$public" | grep -cvE '\(\(LONG\)0x[0-9A-F]{8}UL\)$')
[ "$other" = 0 ] || fail "$other RC_ define(s) in $public not of the form ((LONG)0x........UL)"

while read -r name value reach; do
    shown=$(awk -v n="$name" '$1 == n { print $2 }' <<<"$public_codes")
    if [ "$reach" = install ] && [ "$shown" != "$value" ]; then
        fail "$name (0x$value) reaches the setup program but is published as '${shown:-nothing}'"
    elif [ "$reach" = inside ] && [ -n "$shown" ]; then
        fail "$name stays inside the DLL but is published"
    fi
done <<<"$codes"
while read -r name value; do
    [ -n "$name" ] || continue
    awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' <<<"$codes" ||
        fail "$name is published but $list has no such code"
done <<<"$public_codes"

# The declarations are copied, not rewritten.
declarations=$(sed -n '/^\/\* public declarations: begin \*\/$/,/^\/\* public declarations: end \*\/$/p' "$entry" |
    sed '1d;$d')
[ -n "$declarations" ] || fail "no public declarations in $entry"
grep -qF -- "$(head -n 1 <<<"$declarations")" "$public" || fail "the declarations of $entry are not in $public"
diff <(grep -E '^(LONG WINAPI|typedef|#define ARRAYMON_)' <<<"$declarations") \
     <(grep -E '^(LONG WINAPI|typedef|#define ARRAYMON_)' "$public") >/dev/null ||
    fail "the declarations in $public differ from those of $entry"
grep -qE '^#define ARRAYMON_REFUSED \(\(LONG\)-1\)$' "$public" || fail "ARRAYMON_REFUSED is not ((LONG)-1)"

[ "$problems" = 0 ] &&
    echo "PASS: $(wc -l <<<"$public_codes") published codes, $(grep -c ' inside$' <<<"$codes") internal, all in step"
exit "$problems"
