#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that Tallycord needs, skipping those already present.
# Usage: scripts/deps.sh build|test|demo
set -euo pipefail

build_packages=(cmake g++ ninja-build pkg-config qt6-base-dev qt6-base-dev-tools
    qt6-serialport-dev qtkeychain-qt6-dev libsecret-1-0 libgl-dev libssl-dev fonts-liberation libmosquitto-dev)
test_packages=(socat python3-aiosmtpd gnome-keyring dbus dbus-x11 openssl xvfb xauth acl trayer
    libglib2.0-bin mosquitto mosquitto-clients librsvg2-bin)
demo_packages=(socat)

wanted=("${build_packages[@]}")
case "${1:-build}" in
    test) wanted+=("${test_packages[@]}") ;;
    demo) wanted+=("${demo_packages[@]}") ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
    echo "These packages are missing and apt-get is not available: ${missing[*]}" >&2
    exit 1
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
# Wait for another install (a second build script, unattended upgrades) to finish.
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}"
