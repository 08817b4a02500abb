#!/usr/bin/env bash
# fuzz.sh [BUILD_DIR] [SECONDS_PER_TARGET]: builds the native fuzz targets
# of the path code in BUILD_DIR/fuzz-native (clang, libFuzzer, ASan, UBSan)
# and runs each one for a bounded time, from the seed corpus in fuzz/corpus.
# New inputs go to the build tree, never into the repository.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
seconds=${2:-${ARRAYMON_FUZZ_SECONDS:-10}}
native="$build/fuzz-native"
targets="split copy_bytes folder_of_path joins"

cmake -S "$top/fuzz" -B "$native" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$native" -j "$(nproc)" >/dev/null

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in $targets; do
    work="$native/corpus/$target"
    mkdir -p "$work"
    echo "== fuzz_$target for ${seconds}s"
    if ! "$native/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=1400 -print_final_stats=1 -artifact_prefix="$native/crash-$target-" \
            "$work" "$top/fuzz/corpus/$target" 2>"$native/$target.log"; then
        tail -n 60 "$native/$target.log"
        echo "fuzz_$target FAILED (input saved under $native/crash-$target-*)"
        status=1
    else
        grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$native/$target.log" | tail -n 2
    fi
done
exit $status
