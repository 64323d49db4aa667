#!/usr/bin/env bash
# Builds the benchmarks in a release tree and prints one table: every figure, with its goal
# where it has one.
#
#   bash bench/run.sh                   # the table on standard output
#   bash bench/run.sh --write-results   # and into bench/RESULTS.md
#
# The build tree is build/bench (BENCH_BUILD_DIR overrides it). The benchmarks start the
# simulated slave and the tester themselves, with settings of their own;
# nothing of the user's is read or written, and no serial hardware is used.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build/bench}
targets=(bench_exchange bench_window bench_cli bench_waits bench_traffic_memory bench_traffic_window
    bench_scan bench_recorder bench_known_delays bench_stop bench_monitor)

build_benchmarks() {
    cmake --preset release -B "$build" -DTESTER_BUILD_BENCH=ON >/dev/null
    if ! cmake --build "$build" -j2 --target "${targets[@]}" >"$build/bench-build.log" 2>&1; then
        tail -n 40 "$build/bench-build.log" >&2
        echo "bench/run.sh: the build failed (log: $build/bench-build.log)" >&2
        exit 1
    fi
}

machine() {
    local cpu kernel qt modbus
    cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
    kernel=$(uname -sr)
    qt=$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null | sed 's/[+~-].*//')
    modbus=$(pkg-config --modversion libmodbus 2>/dev/null || echo "?")
    echo "machine: $(nproc) cores, ${cpu}, ${kernel}; Qt ${qt:-?}, libmodbus ${modbus}"
    echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# bench_waits prints a table of its own; its rows for the production tick source (timerfd)
# go into ours. Goal of a wait: its mean within 5 % of nominal.
fold_waits() {
    awk '
        function row(figure, value, unit, goal, verdict) {
            printf "%-50s %12s %-6s %-10s %s\n", figure, value, unit, goal, verdict
        }
        $1 == "timerfd" && $3 == "CPU" {
            row("CPU during a 2 s wait, " $2, $(NF - 4), "% core", "", "")
        }
        $1 == "timerfd" && $3 != "CPU" {
            ratio = $NF
            verdict = (ratio >= 0.95 && ratio <= 1.05) ? "met" : "MISSED"
            what = $3; for (i = 4; i <= NF - 5; ++i) what = what " " $i
            row(what " mean/nominal, " $2, ratio, "", "1 +- 0.05", verdict)
            row(what " worst, " $2, $(NF - 1), "ms", "", "")
        }'
}

table() {
    machine
    echo
    "$build/bench/bench_exchange"
    "$build/bench/bench_known_delays" --no-header
    "$build/bench/bench_window" --no-header
    "$build/bench/bench_cli" --no-header
    "$build/bench/bench_traffic_memory" --no-header
    "$build/bench/bench_recorder" --no-header
    "$build/bench/bench_traffic_window" --no-header 2>/dev/null
    "$build/bench/bench_scan" --no-header
    "$build/bench/bench_stop" --no-header
    "$build/bench/bench_monitor" --no-header
    echo "[tick waits over the production tick source (bench_waits), idle and under load]"
    "$build/bench/bench_waits" | fold_waits
}

build_benchmarks
if [[ "${1:-}" == "--write-results" ]]; then
    output=$(table)
    echo "$output"
    {
        echo "# Latest benchmark figures"
        echo
        echo "Printed by \`bash bench/run.sh --write-results\` on $(date -u +%Y-%m-%d)."
        echo "What each figure means: bench/README.md."
        echo
        echo '```'
        echo "$output"
        echo '```'
    } >"$root/bench/RESULTS.md"
else
    table
fi
