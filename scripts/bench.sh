#!/usr/bin/env bash
# bench.sh [BUILD_DIR] [RUNS] [FIGURES]: builds, then runs the benchmark program in
# the build tree's Wine prefix and prints each figure's medians and its ratios
# to its floor (the same system calls made bare) and to its peers.
# Do not run it while that build tree's tests run: both use its prefix.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
figures=${3:-1234}
"$top/scripts/build.sh" "$build"
build=$(cd "$build" && pwd)
"$top/scripts/wine-prefix.sh" start "$build"
trap '"$top/scripts/wine-prefix.sh" stop "$build"' EXIT
"$build/wine-run" "$build/bin/arraymon_bench.exe" "$runs" "$figures"
