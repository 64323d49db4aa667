#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite headless twice: in the
# ordinary debug build, and with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
# Set TESTER_SKIP_SANITIZERS=1 to run the debug pass alone. Then the Windows leg
# (scripts/test-windows.sh: the cross build, its tests under wine against the debug build's
# simulated slave); TESTER_SKIP_WINDOWS=1 skips it.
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

if [[ "${TESTER_SKIP_WINDOWS:-0}" != 1 ]]; then
    echo "== Windows build and tests under wine"
    if [[ -z "${QT_MINGW_PREFIX:-}" ]] && ! bash scripts/build-windows.sh --find-qt >/dev/null; then
        # No Qt built for mingw on this machine: the leg cannot be built here, and says so.
        echo "== Windows leg SKIPPED: no Qt for x86_64-w64-mingw32 found (set QT_MINGW_PREFIX)"
    else
        bash scripts/install-deps.sh --windows
        windows_started=$SECONDS
        bash scripts/test-windows.sh
        echo "== Windows leg: $((SECONDS - windows_started)) s"
    fi
fi
