#!/usr/bin/env bash
# test.sh [BUILD_DIR]: installs what is missing, builds, and runs every test
# under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
"$top/scripts/build.sh" "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
