#!/usr/bin/env bash
# wine-prefix.sh create|start|stop BUILD_DIR [win32|win64]
#   win32 (the default) is BUILD_DIR/wine, win64 the WoW64 prefix
#   BUILD_DIR/wine64; each has its own wineserver.
#   create  makes the build tree's private prefix once (null graphics driver,
#           a D: drive, a ja_JP.UTF-8 locale, Windows 98 for *_win98.exe)
#   start   creates it if needed and starts a persistent wineserver
#           detached from the caller's pipes, so ctest does not hang
#   stop    stops that wineserver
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
    localedef -i ja_JP -f UTF-8 "$ARRAYMON_WINE_DIR/locale/ja_JP.UTF-8" >/dev/null 2>&1 || true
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

start() {
    create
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
