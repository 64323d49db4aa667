#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the tester.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
exec build/release/src/app/modbus-rtu-tester "$@"
