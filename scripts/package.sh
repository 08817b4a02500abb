#!/usr/bin/env bash
# package.sh [--no-build] [BUILD_DIR] [DIST_DIR]: lays out the release for
# setup authors in DIST_DIR/ArraymonSetup-<version>/ (default ./dist) and
# packs it as DIST_DIR/ArraymonSetup-<version>.zip. Builds first (installing
# what is missing); --no-build takes the build as it is.
#   ArraymonSetup.dll        the stripped DLL
#   ArraymonSetup.dll.debug  its debug information (found by its debuglink)
#   ArraymonSetup.h          the public C header
#   ArraymonSetup.def        the exported names and ordinals
#   README.md                for setup authors
#   examples/                the NSIS example installer and a C setup program
#   SHA256SUMS               of every other file
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_first=1
if [ "${1:-}" = --no-build ]; then
    build_first=0
    shift
fi
build=${1:-$top/build}
dist=${2:-$top/dist}
if [ "$build_first" = 1 ]; then
    "$top/scripts/build.sh" "$build"
fi
build=$(cd "$build" && pwd)
version=$(sed -n 's/^#define ARRAYMON_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/ArraymonVersion.h")
[ -n "$version" ] || { echo "package.sh: no version in $build/generated/ArraymonVersion.h" >&2; exit 1; }
for file in "$build/bin/ArraymonSetup.dll" "$build/bin/ArraymonSetup.dll.debug"; do
    [ -f "$file" ] || { echo "package.sh: $file is not built" >&2; exit 1; }
done

name="ArraymonSetup-$version"
folder="$dist/$name"
rm -rf "$folder" "$dist/$name.zip"
mkdir -p "$folder"
cp "$build/bin/ArraymonSetup.dll" "$build/bin/ArraymonSetup.dll.debug" "$folder/"
cp "$build/include/ArraymonSetup.h" "$top/ArraymonSetup.def" "$folder/"
cp "$top/release/README.md" "$folder/README.md"
cp -r "$top/examples" "$folder/examples"
(cd "$folder" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
    xargs -d '\n' sha256sum >SHA256SUMS)
# The same archive for the same files: one date, one order, no owner.
find "$folder" -exec touch -h -d @0 {} +
(cd "$dist" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -q -X -D "$name.zip" -@)
echo "$folder"
echo "$dist/$name.zip ($(stat -c %s "$dist/$name.zip") bytes)"
