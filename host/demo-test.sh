#!/usr/bin/env bash
# demo-test.sh SOURCE_DIR BUILD_DIR: the README's main command as a test.
# Runs scripts/demo.sh on the build as it is and checks its key lines.
set -uo pipefail
top=$1
build=$2
output=$(bash "$top/scripts/demo.sh" --no-build "$build" 2>&1)
status=$?
printf '%s\n' "$output"

problems=0
expect_count() {
    local found
    found=$(grep -cF -- "$2" <<<"$output")
    if [ "$found" -ne "$1" ]; then
        echo "demo-test: expected $1 line(s) with: $2; found $found"
        problems=1
    fi
}
expect_count 1 'Tool window "QUENLO ARRAYMON": open'
expect_count 1 'InstallArraymon(0, &selector [0, family 2000xp], "QUENLO ARRAYMON")'
expect_count 1 'UninstallArraymon(0, &selector [0, family 2000xp], "QUENLO ARRAYMON")'
expect_count 2 'returned 0x00000000 RC_SUCCESS: success'
expect_count 1 'the sample tool has exited: install closed it'
expect_count 1 "same as the media's win2000-xp library"
expect_count 1 '  ok       arraymon.exe'
expect_count 1 'State: installed (all 6 items in place)'
expect_count 1 'State: not installed (none of the 6 items in place)'
expect_count 6 '  MISSING  '
expect_count 0 'DIFFERS'
last=$(tail -n 1 <<<"$output")
case $last in
    "VERDICT: PASS"*) ;;
    *) echo "demo-test: the last line is no PASS verdict: $last"; problems=1 ;;
esac
lines=$(wc -l <<<"$output")
if [ "$lines" -gt 70 ]; then
    echo "demo-test: the demo printed $lines lines, more than a few dozen"
    problems=1
fi
if [ "$status" -ne 0 ]; then
    echo "demo-test: demo.sh exited with $status"
    problems=1
fi
exit "$problems"
