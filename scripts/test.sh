#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite headless twice: in the
# ordinary debug build, and with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
# Set TESTER_SKIP_SANITIZERS=1 to run the debug pass alone.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test
export QT_QPA_PLATFORM=offscreen

echo "== debug build and tests"
cmake --preset debug
cmake --build --preset debug
ctest --preset debug

if [[ "${TESTER_SKIP_SANITIZERS:-0}" != 1 ]]; then
    echo "== sanitizer build and tests"
    cmake --preset asan
    cmake --build --preset asan
    ctest --preset asan
fi
