#!/usr/bin/env bash
# small-volume.sh mount|unmount BUILD_DIR [win32|win64]
#   mount    mounts a small tmpfs (1 MiB) below the prefix's folder and
#            maps it as drive S: of the prefix (dosdevices/s:), for the tests
#            of a disk that fills during a copy. It needs root (mount); where
#            the mount fails it maps nothing and says so, and the tests fall
#            back to a faked full disk.
#   unmount  removes the mapping and unmounts the volume.
set -uo pipefail
action=$1
build=$(cd "$2" && pwd)
case ${3:-win32} in
    win32) . "$build/wine-env.sh" ;;
    win64) . "$build/wine64-env.sh" ;;
    *) echo "small-volume.sh: no prefix kind ${3}" >&2; exit 2 ;;
esac
volume="$ARRAYMON_WINE_DIR/small-volume"
drive="$WINEPREFIX/dosdevices/s:"

unmount() {
    rm -f "$drive"
    if mountpoint -q "$volume" 2>/dev/null; then
        umount "$volume" || umount -l "$volume"
    fi
    rmdir "$volume" 2>/dev/null || true
}

mount_volume() {
    unmount
    mkdir -p "$volume"
    if [ "$(id -u)" != 0 ] ||
        ! mount -t tmpfs -o size=1m,mode=0777 arraymon-small "$volume" 2>/dev/null; then
        rmdir "$volume" 2>/dev/null || true
        echo "small-volume.sh: cannot mount a small volume here; the tests fake the full disk"
        return 0
    fi
    ln -sfn "$volume" "$drive"
    echo "small-volume.sh: S: is a 1 MiB volume at $volume"
}

case $action in
    mount) mount_volume ;;
    unmount) unmount ;;
    *) echo "small-volume.sh: no action $action" >&2; exit 2 ;;
esac
exit 0
