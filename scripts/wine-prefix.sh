#!/usr/bin/env bash
# wine-prefix.sh create|start|stop BUILD_DIR [win32|win64]
#   win32 (the default) is BUILD_DIR/wine, win64 the WoW64 prefix
#   BUILD_DIR/wine64; each has its own wineserver.
#   create  makes the build tree's private prefix once (null graphics driver,
#           a D: drive, Windows 98 for *_win98.exe)
#   start   creates it if needed, adds what is missing of the locales and
#           the network share below, and starts a persistent wineserver
#           detached from the caller's pipes, so ctest does not hang
#   stop    stops that wineserver
# The locales (LOCPATH, one per ANSI code page the tests run under) and the
# share \\testhost\share (a folder of the build tree, through
# dosdevices/unc) belong to the prefix.
set -euo pipefail
action=$1
build=$(cd "$2" && pwd)
case ${3:-win32} in
    win32) . "$build/wine-env.sh" ;;
    win64) . "$build/wine64-env.sh" ;;
    *) echo "wine-prefix.sh: no prefix kind ${3}" >&2; exit 2 ;;
esac
as() { $ARRAYMON_AS_USER "$@"; }

register_win98() {
    local exe
    for exe in "$ARRAYMON_BIN_DIR"/*_win98.exe; do
        [ -e "$exe" ] || continue
        as wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$(basename "$exe")" \
            /v Version /d win98 /f >/dev/null 2>&1
    done
}

create() {
    if [ -f "$ARRAYMON_WINE_DIR/.ready" ]; then
        return 0
    fi
    rm -rf "$ARRAYMON_WINE_DIR"
    mkdir -p "$ARRAYMON_WINE_DIR/home" "$ARRAYMON_WINE_DIR/locale"
    if [ -n "$ARRAYMON_AS_USER" ]; then
        chown -R nobody:nogroup "$ARRAYMON_WINE_DIR"
    fi
    chmod -R a+rX "$ARRAYMON_WINE_DIR"
    as wineboot -i >"$ARRAYMON_WINE_DIR/wineboot.log" 2>&1
    as wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    as mkdir -p "$WINEPREFIX/drive_d"
    as ln -sfn ../drive_d "$WINEPREFIX/dosdevices/d:"
    as wineserver -k || true
    touch "$ARRAYMON_WINE_DIR/.ready"
}

# The UTF-8 locales whose Windows code pages the tests run under: 932, 936,
# 949, 950 and 1253 (1252 is the default's).
add_locales() {
    local name
    for name in ja_JP zh_CN ko_KR zh_TW el_GR; do
        [ -d "$ARRAYMON_WINE_DIR/locale/$name.UTF-8" ] && continue
        mkdir -p "$ARRAYMON_WINE_DIR/locale"
        localedef -i "$name" -f UTF-8 "$ARRAYMON_WINE_DIR/locale/$name.UTF-8" >/dev/null 2>&1 || true
        chmod -R a+rX "$ARRAYMON_WINE_DIR/locale"
    done
}

# \\testhost\share: a folder of the prefix's tree, writable by the user
# that runs Wine.
add_share() {
    as mkdir -p "$ARRAYMON_WINE_DIR/share" "$WINEPREFIX/dosdevices/unc/testhost"
    as ln -sfn "$ARRAYMON_WINE_DIR/share" "$WINEPREFIX/dosdevices/unc/testhost/share"
}

start() {
    create
    add_locales
    add_share
    as wineserver -k >/dev/null 2>&1 || true
    setsid $ARRAYMON_AS_USER wineserver -p </dev/null >/dev/null 2>&1 &
    sleep 0.3
    as wineboot </dev/null >/dev/null 2>&1
    register_win98
}

stop() {
    as wineserver -k >/dev/null 2>&1 || true
}

"$action"
