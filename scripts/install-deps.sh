#!/usr/bin/env bash
# Installs what building, running and testing the tester needs, from Debian 12's packages.
# Packages already present are not fetched again, so a prepared machine needs no network.
#   --test      also what the test suite needs (virtual X server, AT-SPI, validators, peers, promtool)
#   --package   also what building the Debian package needs (scripts/build-deb.sh)
#   --windows   also what the Windows build and its tests under wine need (scripts/build-windows.sh,
#               scripts/test-windows.sh); Qt for Windows itself comes from QT_MINGW_PREFIX
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
    fonts-dejavu-core
)
if [[ "${1:-}" == "--test" ]]; then
    packages+=(
        xvfb xauth x11-utils socat libmodbus-dev clang libclang-rt-14-dev valgrind util-linux
        python3 python3-pymodbus python3-serial python3-serial-asyncio
        desktop-file-utils appstream dbus at-spi2-core python3-pyatspi
        tshark prometheus
    )
fi
if [[ "${1:-}" == "--package" ]]; then
    # dpkg-shlibdeps for the package's dependencies; CPack finds the programs with file.
    packages+=(dpkg-dev file)
fi

if [[ "${1:-}" == "--windows" ]]; then
    packages+=(
        g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 nsis zip ccache
        wine64 xvfb xauth xdotool python3
    )
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them (sudo apt-get install ${missing[*]}) or run this as root." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
