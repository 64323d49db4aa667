#!/usr/bin/env bash
# Builds the release preset and packs it as a Debian package, build/deb/modbus-rtu-tester_*.deb,
# with its dependencies as dpkg-shlibdeps finds them. Install it with
#     sudo apt-get install ./build/deb/modbus-rtu-tester_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --package
cmake --preset release
cmake --build --preset release
rm -rf build/deb
cpack --config build/release/CPackConfig.cmake -G DEB -B "$PWD/build/deb"
rm -rf build/deb/_CPack_Packages
ls build/deb/*.deb
