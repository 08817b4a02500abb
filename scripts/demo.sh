#!/usr/bin/env bash
# demo.sh [--no-build] [BUILD_DIR]: ArraymonSetup.dll at work, end to end.
# Builds (installing what is missing; --no-build uses the build as it is),
# makes a fresh private Wine prefix for the demo alone, starts the sample
# tool, installs (which closes the tool), shows the installed state,
# uninstalls and shows it again. The last line is the verdict; the exit
# status is 0 when it is PASS.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_first=1
if [ "${1:-}" = --no-build ]; then
    build_first=0
    shift
fi
build=${1:-$top/build}
name="QUENLO ARRAYMON"
failures=()
fail() { failures+=("$1"); }
step() { printf '\n== %s ==\n' "$1"; }
indent() { tr -d '\r' | sed 's/^/  /'; }

step "The build"
if [ "$build_first" = 1 ]; then
    mkdir -p "$build"
fi
if [ ! -d "$build" ]; then
    printf '\nVERDICT: FAIL - there is no build in %s\n' "$build"
    exit 1
fi
build=$(cd "$build" && pwd)
if [ "$build_first" = 1 ]; then
    log="$build/demo-build.log"
    started=$SECONDS
    if ! "$top/scripts/build.sh" "$build" >"$log" 2>&1; then
        tail -n 20 "$log"
        printf '\nVERDICT: FAIL - the build failed (log: %s)\n' "$log"
        exit 1
    fi
    echo "  built in $((SECONDS - started)) s (log: $log)"
fi
host="$build/bin/arraysetup.exe"
media="$build/media"
if [ ! -f "$host" ] || [ ! -f "$media/ArraymonSetup.dll" ] || [ ! -f "$build/wine-run" ]; then
    printf '\nVERDICT: FAIL - %s holds no complete build\n' "$build"
    exit 1
fi
echo "  sample media in $media:"
(cd "$media" && find . -type f -printf '%-34P %8s bytes\n' | sort | indent)

# The demo's prefix lies beside the test prefix, never in it, and is new
# on every run.
export ARRAYMON_WINE_DIR="$build/demo-wine"
step "A fresh Wine prefix"
"$top/scripts/wine-prefix.sh" stop "$build" >/dev/null 2>&1 || true
rm -rf "$ARRAYMON_WINE_DIR"
started=$SECONDS
if ! "$top/scripts/wine-prefix.sh" start "$build"; then
    printf '\nVERDICT: FAIL - the Wine prefix could not be made\n'
    exit 1
fi
trap '"$top/scripts/wine-prefix.sh" stop "$build" >/dev/null 2>&1 || true' EXIT
trap 'exit 1' INT TERM
echo "  $ARRAYMON_WINE_DIR, made in $((SECONDS - started)) s"
run() { "$build/wine-run" "$@" 2>&1 | indent; return "${PIPESTATUS[0]}"; }

step "1. Start the sample tool: arraymon.exe \"$name\""
"$build/wine-run" "$media/utility/arraymon.exe" "$name" </dev/null >/dev/null 2>&1 &
tool=$!
window=""
for _ in $(seq 1 40); do
    window=$("$build/wine-run" "$host" status 2>/dev/null | tr -d '\r' | grep '^Tool window .*: open')
    [ -n "$window" ] && break
    kill -0 "$tool" 2>/dev/null || break
    sleep 0.25
done
if [ -n "$window" ]; then
    echo "  $window"
else
    echo "  no window titled \"$name\" appeared"
    fail "the sample tool did not start"
fi

step "2. arraysetup install (closes the running tool)"
run "$host" install || fail "install did not return 0"
for _ in $(seq 1 50); do
    kill -0 "$tool" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$tool" 2>/dev/null; then
    echo "  the sample tool is STILL RUNNING"
    fail "install did not close the tool"
    kill "$tool" 2>/dev/null
else
    echo "  the sample tool has exited: install closed it"
fi

step "3. arraysetup status"
report=$(run "$host" status) || fail "status failed after install"
echo "$report"
grep -q '^  State: installed' <<<"$report" || fail "status after install does not say installed"

step "4. arraysetup uninstall"
run "$host" uninstall || fail "uninstall did not return 0"

step "5. arraysetup status"
report=$(run "$host" status) || fail "status failed after uninstall"
echo "$report"
grep -q '^  State: not installed' <<<"$report" || fail "status after uninstall does not say not installed"

echo
if [ ${#failures[@]} -eq 0 ]; then
    echo "VERDICT: PASS - the running tool was closed, Arraymon installed, reported, uninstalled and reported gone"
    exit 0
fi
echo "VERDICT: FAIL - $(IFS=';'; echo "${failures[*]}" | sed 's/;/; /g')"
exit 1
