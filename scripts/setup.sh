#!/usr/bin/env bash
# Installs, once and idempotently, what a fresh Debian 12 machine lacks to
# build the DLL and run its tests under Wine (32-bit and 64-bit prefixes),
# build the NSIS example and the Windows Installer example (wixl, msitools)
# and pack the release (its import libraries, its signing test). Safe to
# run again. Installing needs root or sudo; a machine
# that has everything needs neither.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
can_install() {
    if [ -n "$SUDO" ] && ! command -v sudo >/dev/null; then
        echo "setup.sh: installing $1 needs root or sudo" >&2
        exit 1
    fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    can_install "the i386 architecture"
    $SUDO dpkg --add-architecture i386
    need_update=1
fi

for p in wine wine32:i386 wine64 nsis zip unzip \
         gcc-mingw-w64-i686-win32 g++-mingw-w64-i686-win32 mingw-w64-i686-dev \
         binutils-mingw-w64-i686 cmake make googletest \
         locales clang libclang-rt-14-dev util-linux xxd \
         llvm lld osslsigncode openssl msitools wixl; do
    have "$p" || need+=("$p")
done

if [ ${#need[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
    can_install "${need[*]:-the i386 packages}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    if [ ${#need[@]} -gt 0 ]; then
        $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
    fi
fi
