#!/usr/bin/env bash
# check-reproducible.sh SOURCE_DIR BUILD_DIR: builds the DLL a second time,
# from a copy of the sources in another folder into a fresh build tree, and
# checks that it comes out byte for byte the same as BUILD_DIR's, debug
# file included, and that neither names the folders it was built in.
set -euo pipefail
top=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work="$build/reproducible"
copy="$work/sources-moved-elsewhere"
again="$work/second-build"

rm -rf "$work"
mkdir -p "$copy"
# The sources as they are (a check before a commit must see the edits),
# without build trees, release output or repository data.
tar -C "$top" --exclude=./.git --exclude='./build*' --exclude=./dist --exclude=./out \
    --exclude="./${build#"$top"/}" -cf - . | tar -C "$copy" -xf -
cmake -S "$copy" -B "$again" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DARRAYMON_BUILD_TESTS=OFF -DARRAYMON_BUILD_DEMO=OFF >/dev/null
cmake --build "$again" --target ArraymonSetup -j 4 >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }

status=0
for file in ArraymonSetup.dll ArraymonSetup.dll.debug; do
    first=$(sha256sum <"$build/bin/$file" | cut -d' ' -f1)
    second=$(sha256sum <"$again/bin/$file" | cut -d' ' -f1)
    echo "$file: $first (in $build)"
    echo "$file: $second (in $again)"
    if [ "$first" != "$second" ]; then
        echo "FAIL: the two builds of $file differ"
        cmp -l "$build/bin/$file" "$again/bin/$file" | head -n 20
        status=1
    fi
done

# Neither build folder, nor either copy of the sources, shows in the DLL.
for dll in "$build/bin/ArraymonSetup.dll" "$again/bin/ArraymonSetup.dll"; do
    for folder in "$top" "$build" "$copy" "$again"; do
        if i686-w64-mingw32-strings -a "$dll" | grep -qF "$folder"; then
            echo "FAIL: $dll names the folder $folder"
            status=1
        fi
    done
done
# The debug file holds only relative paths of this project.
for folder in "$top" "$build" "$copy" "$again"; do
    if i686-w64-mingw32-strings -a "$build/bin/ArraymonSetup.dll.debug" | grep -qF "$folder/"; then
        echo "FAIL: the debug file names the folder $folder"
        status=1
    fi
done
[ "$status" = 0 ] && echo "PASS: two builds in two folders give the same bytes"
exit "$status"
