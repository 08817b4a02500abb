#!/usr/bin/env bash
# properties.sh [BUILD_DIR] [COUNT] [SEED]: builds, then runs the property
# checks under code pages 1252, 932, 936, 949 and 950 with a longer sample than the test
# command's: COUNT random trees through RemoveFolderTree (default 2000),
# COUNT / 5 through the uninstall export, and 100 x COUNT random names of
# each kind, from SEED
# (default: one drawn now, printed first). A failure prints the seed and
# the failing name or tree; ARRAYMON_TREE_REPLAY=N with the same seed runs
# tree N alone. Do not run it while that build tree's tests run: both use
# its prefix and the machine's folders in it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
count=${2:-2000}
seed=${3:-$(printf '0x%08X' $(( (RANDOM << 16) ^ RANDOM ^ $(date +%s) & 0xFFFFFFFF )))}
"$top/scripts/build.sh" "$build"
build=$(cd "$build" && pwd)
"$top/scripts/wine-prefix.sh" start "$build"
trap '"$top/scripts/wine-prefix.sh" stop "$build"' EXIT
export ARRAYMON_PROPERTY_SEED=$seed ARRAYMON_TREE_SAMPLE=$count
export ARRAYMON_NAME_SAMPLE=$((count * 100))
echo "seed $seed, $count trees, $ARRAYMON_NAME_SAMPLE names of each kind"
status=0
for program in name_rule removal_property; do
    for locale in C.UTF-8 ja_JP.UTF-8 zh_CN.UTF-8 ko_KR.UTF-8 zh_TW.UTF-8; do
        echo "== $program, LC_ALL=$locale"
        if ! LC_ALL=$locale "$build/wine-run" "$build/bin/$program.exe" \
                --gtest_filter='*Sample*:*Never*:*EveryName*'; then
            status=1
        fi
    done
done
exit $status
