#!/usr/bin/env bash
# c-example-test.sh BUILD_DIR win32|win64: the C example setup program, put
# at the root of a copy of the sample media, installs and uninstalls for
# both families in one of the build tree's Wine prefixes (its wineserver
# running), and exits with the DLL's result.
set -uo pipefail
build=$(cd "$1" && pwd)
arch=$2
case $arch in
    win32) run="$build/wine-run" ;;
    win64) run="$build/wine64-run" ;;
    *) echo "c-example-test: no prefix kind $arch"; exit 2 ;;
esac
work="$build/c-example-test-$arch"
problems=0
fail() { echo "FAIL: $*"; problems=1; }

rm -rf "$work"
mkdir -p "$work/no-dll"
cp -r "$build/media" "$work/media"
cp "$build/bin/c_setup_example.exe" "$work/media/example-setup.exe"
cp "$build/bin/c_setup_example.exe" "$work/no-dll/example-setup.exe"
chmod -R a+rX "$work"

# Output through files: a Wine process started on the way may hold a pipe.
setup() {
    "$run" "$work/media/example-setup.exe" "$@" </dev/null >"$work/out.txt" 2>&1
    local status=$?
    tr -d '\r' <"$work/out.txt"
    return "$status"
}
state() {
    "$run" "$build/bin/arraysetup.exe" status --family "$1" </dev/null >"$work/status.txt" 2>&1
    tr -d '\r' <"$work/status.txt" | grep '^State: '
}

for family in 2000xp 98me; do
    echo "== family $family"
    setup install "$family" || fail "install $family exited with $?"
    [ "$(state "$family")" = "State: installed (all 6 items in place)" ] ||
        fail "install $family: $(state "$family")"
    setup uninstall "$family" || fail "uninstall $family exited with $?"
    [ "$(state "$family")" = "State: not installed (none of the 6 items in place)" ] ||
        fail "uninstall $family: $(state "$family")"
done

"$run" "$work/no-dll/example-setup.exe" install </dev/null >"$work/out.txt" 2>&1
status=$?
[ "$status" = 1 ] || fail "without the DLL the exit status is $status, not 1"

[ "$problems" = 0 ] && echo "PASS: the C example in the $arch prefix"
exit "$problems"
