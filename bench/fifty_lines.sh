#!/usr/bin/env bash
# Fifty lines on this machine: fifty simulated slaves on fifty pseudo-terminals, fifty
# modbus-rtu-cli pollers ten times a second with --metrics-file, for ten minutes (fifty_lines.py
# says what is measured). Prints rows of the benchmark table; exit status 1 when a goal is missed.
#
#   bash bench/fifty_lines.sh                         # 50 lines, 10 minutes
#   bash bench/fifty_lines.sh --seconds 60            # a shorter run
#   bash bench/fifty_lines.sh --lines 10 --keep DIR   # fewer lines, outputs kept in DIR
#
# The programs come from the release tree build/bench (BENCH_BUILD_DIR overrides it), built here
# as bench/run.sh builds it. Needs promtool (scripts/install-deps.sh --test).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build/bench}
# FIFTY_LINES_NO_BUILD=1 takes the programs BENCH_BUILD_DIR already holds (another preset's).
if [[ -z "${FIFTY_LINES_NO_BUILD:-}" ]]; then
    mkdir -p "$build"
    cmake --preset release -B "$build" -DTESTER_BUILD_BENCH=ON >/dev/null
    if ! cmake --build "$build" -j2 --target modbus-rtu-cli modbus-slave-sim \
        >"$build/fifty-lines-build.log" 2>&1; then
        tail -n 40 "$build/fifty-lines-build.log" >&2
        echo "bench/fifty_lines.sh: the build failed (log: $build/fifty-lines-build.log)" >&2
        exit 1
    fi
fi
# Fifty pollers and fifty slaves hold two hundred descriptors and a pty each.
ulimit -n 4096 2>/dev/null || true
exec python3 "$root/bench/fifty_lines.py" "$build/src/app/cli/modbus-rtu-cli" \
    "$build/tools/slave_sim/modbus-slave-sim" "$@"
