#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages (and, once tests/peers
# has a package.json, its npm packages). Idempotent: quick when everything is present.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config git
    clang libclang-rt-14-dev lld
    libgtest-dev libgmock-dev libbenchmark-dev
    libssl-dev openssl zlib1g-dev libboost-regex-dev libopus-dev libspdlog-dev
    unicode-data libc-bin python3 libxml2-utils libxml2-dev tzdata
    sox ffmpeg
    libspandsp-dev espeak-ng
    libbcg729-dev libopencore-amrwb-dev libvo-amrwbenc-dev libavcodec-dev
    qt6-base-dev libqt6sql6-sqlite qt6-networkauth-dev qt6-websockets-dev sqlite3
    qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core xvfb x11-utils imagemagick xdotool
    uuid-dev libmsgpack-cxx-dev
    libsqlite3-dev
    systemd tmux util-linux
    gdb
    gsoap libgsoap-dev tinyproxy python3-zeep python3-lxml curl
    socat python3-serial
    gnutls-bin
    libsmbclient-dev samba smbclient libnss-wrapper libuid-wrapper
    libevent-dev
    dpkg-dev fakeroot lintian desktop-file-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "bootstrap: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The test peers under tests/peers run on Node.js (the machine image brings Node.js 20 and npm).
if ! command -v npm >/dev/null 2>&1; then
    echo "bootstrap: installing nodejs npm"
    $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$root/tests/peers/package.json" ] && command -v npm >/dev/null 2>&1; then
    # A linked node_modules belongs to another checkout: npm ci would empty it under that one.
    if [ -L "$root/tests/peers/node_modules" ]; then
        :
    elif [ ! -d "$root/tests/peers/node_modules" ] || [ "$root/tests/peers/package-lock.json" -nt "$root/tests/peers/node_modules" ]; then
        (cd "$root/tests/peers" && npm ci --no-audit --no-fund)
    fi
fi
