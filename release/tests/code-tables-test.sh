#!/usr/bin/env bash
# code-tables-test.sh SOURCE_DIR: the result-code tables of the two READMEs
# say what fstool/ResultCodeList.h says. The project README lists every code
# with its value and marks those InstallArraymon can return "install"; the
# setup authors' README lists exactly those, with their values.
set -uo pipefail
top=$1
list="$top/fstool/ResultCodeList.h"
problems=0
fail() { echo "FAIL: $*"; problems=1; }

codes=$(sed -nE 's/^ARRAYMON_RESULT_CODE\((RC_[A-Z0-9_]+), 0x([0-9A-F]{8}), (install|inside), ".*"\)$/\1 \2 \3/p' "$list")
[ "$(wc -l <<<"$codes")" -ge 20 ] || fail "only $(wc -l <<<"$codes") codes read from $list"

# NAME VALUE MARK of a README's table rows: | 0x........ | `RC_...` | meaning | [install] |
rows() {
    sed -nE 's/^\| 0x([0-9A-Fx]{8}) \| `(RC_[A-Z0-9_]+)` \|.*\| *(install)? *\|$/\2 \1 \3/p;
             t; s/^\| 0x([0-9A-Fx]{8}) \| `(RC_[A-Z0-9_]+)` \|[^|]*\|$/\2 \1/p' "$1"
}
# A value written with xxxx stands for the low 16 bits a code carries.
same_value() { [ "$1" = "$2" ] || [ "${2%xxxx}" != "$2" ] && [ "${1:0:4}" = "${2:0:4}" ]; }

check_table() {
    local readme=$1 wanted=$2 marks=$3
    local table
    table=$(rows "$readme")
    [ -n "$table" ] || { fail "no result-code table in $readme"; return; }
    while read -r name value reach; do
        [ "$wanted" = all ] || [ "$reach" = install ] || continue
        local row
        row=$(awk -v n="$name" '$1 == n' <<<"$table")
        if [ -z "$row" ]; then
            [ "$name" = RC_SUCCESS ] && [ "$marks" = install ] && continue
            fail "$readme: $name (0x$value) is missing from the table"
            continue
        fi
        read -r _ shown mark <<<"$row"
        same_value "$value" "$shown" || fail "$readme: $name is 0x$shown there, 0x$value in the list"
        if [ "$marks" = marked ] && [ "${mark:-inside}" != "$reach" ]; then
            fail "$readme: $name is marked '${mark:-}' there; the list says $reach"
        fi
    done <<<"$codes"
    while read -r name _; do
        grep -q "^$name " <<<"$codes" || fail "$readme: $name is no code of the list"
        if [ "$wanted" = install ] && ! grep -q "^$name [0-9A-F]* install$" <<<"$codes"; then
            fail "$readme: $name cannot reach a setup program"
        fi
    done <<<"$table"
}

check_table "$top/README.md" all marked
check_table "$top/release/README.md" install install
[ "$problems" = 0 ] && echo "PASS: both READMEs' code tables agree with $list"
exit "$problems"
