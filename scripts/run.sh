#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the tester against a simulated
# drive: the simulated slave (tools/slave_sim) answers as slave 1 on a pseudo-terminal that the
# tester knows as Com1. The tester runs with a settings location of its own in a private run
# folder, so your own settings are never read or written; the folder and the simulated slave
# go when the tester exits.
#
#     bash scripts/run.sh              simulated drive on Com1
#     bash scripts/run.sh --hardware   your own settings and serial ports, no simulated drive
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release

tester=build/release/src/app/modbus-rtu-tester
slave=build/release/tools/slave_sim/modbus-slave-sim

if [[ "${1:-}" == "--hardware" ]]; then
    exec "$tester"
fi

run_folder=$(mktemp -d "${TMPDIR:-/tmp}/modbus-rtu-tester.XXXXXX")
slave_pid=
stop_simulation() {
    if [[ -n "$slave_pid" ]]; then
        kill "$slave_pid" 2>/dev/null || true
        wait "$slave_pid" 2>/dev/null || true
    fi
    rm -rf "$run_folder"
}
trap stop_simulation EXIT
trap 'exit 130' INT TERM

# Slave 1, register 0 holding 1234h (Read Register shows 4660 in Data 1), every request logged.
line="$run_folder/com1"
"$slave" --link "$line" --log "$run_folder/slave.log" --set 0=0x1234 >/dev/null &
slave_pid=$!
for _ in $(seq 100); do
    [[ -e "$line" ]] && break
    kill -0 "$slave_pid" 2>/dev/null || { echo "The simulated slave did not start." >&2; exit 1; }
    sleep 0.05
done
[[ -e "$line" ]] || { echo "The simulated slave made no line at $line." >&2; exit 1; }

settings="$run_folder/config/QUILLONEX/TARNOVY/SETTINGS.ini"
mkdir -p "$(dirname "$settings")"
printf '[PORTS]\nCOM1=%s\n' "$line" >"$settings"

echo "Simulated drive: slave 1 on Com1 ($(readlink "$line")); register 0 holds 4660."
echo "Requests it saw: $run_folder/slave.log (removed when the tester exits)."
XDG_CONFIG_HOME="$run_folder/config" "$tester"
