#!/usr/bin/env bash
# The Windows leg of the tests: cross-builds the programs and the Windows unit tests, then under
# wine64, in a fresh WINEPREFIX of its own in a temporary folder:
#   - the unit tests (on a virtual X server: Qt's offscreen platform does not end under wine);
#   - modbus-rtu-cli end to end against the native modbus-slave-sim on a pseudo-terminal that
#     wine knows as COM5: a read, the three writes, an exception, a silent slave, the scan;
#   - the tester window: a read through COM5, Close saving to the registry, read back with
#     `wine reg query`, and a screenshot of the window (build/windows-test/tester-wine.png).
# Skipped with TESTER_SKIP_WINDOWS=1. Needs build/debug's (or BUILD_LINUX's) modbus-slave-sim.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ "${TESTER_SKIP_WINDOWS:-0}" == 1 ]]; then
    echo "test-windows.sh: skipped (TESTER_SKIP_WINDOWS=1)"
    exit 0
fi
started=$SECONDS
# The windows platform on the virtual X server: offscreen does not end under wine.
unset QT_QPA_PLATFORM
wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
wineserver=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
sim=${SLAVE_SIM:-${BUILD_LINUX:-build/debug}/tools/slave_sim/modbus-slave-sim}
if [[ ! -x "$sim" ]]; then
    echo "test-windows.sh: no native modbus-slave-sim at $sim (build the debug preset first)" >&2
    exit 1
fi
sim=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")

bash scripts/build-windows.sh --tests
echo "test-windows.sh: built in $((SECONDS - started)) s"
dist=$root/build/windows-dist/modbus-rtu-tester
out=$root/build/windows-test
rm -rf "$out"
mkdir -p "$out"

work=$(mktemp -d /tmp/tester-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sim_pid=
xvfb_pid=
finish() {
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null
    WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

# One virtual X server for everything that needs a platform.
display=:$((90 + RANDOM % 400))
export XVFB_FBDIR=$work/fb
mkdir -p "$XVFB_FBDIR"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -fbdir "$XVFB_FBDIR" >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
"$wine" wineboot -i >/dev/null 2>&1
echo "test-windows.sh: prefix ready after $((SECONDS - started)) s"

failures=0
check() { # name, then the command; counts a failure, never stops the leg
    local name=$1
    shift
    if "$@"; then
        echo "PASS  $name"
    else
        echo "FAIL  $name" >&2
        failures=$((failures + 1))
    fi
}

# The unit tests, from a folder that holds the DLLs.
tests=$work/tests
mkdir -p "$tests"
cp -r "$dist"/. "$tests/"
qt_prefix=$(sed -n 's/^QT_MINGW_PREFIX:PATH=//p' build/windows/CMakeCache.txt)
cp "$qt_prefix/bin/Qt6Test.dll" "$tests/"
for test in build/windows/test_*.exe; do
    cp "$test" "$tests/"
    name=$(basename "$test" .exe)
    check "$name" timeout 300 "$wine" "$tests/$name.exe" -o "$out/$name.txt,txt"
done

# modbus-rtu-cli against the simulated slave on a pty that wine calls COM5.
sim_log=$out/sim.jsonl
start_sim() {
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    "$wineserver" -k 2>/dev/null || true
    "$sim" --baud 9600 --log "$sim_log" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    for _ in $(seq 50); do [[ -s "$work/sim.out" ]] && break; sleep 0.1; done
    local pty
    pty=$(head -n1 "$work/sim.out")
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$pty" /f >/dev/null 2>&1
    "$wineserver" -k 2>/dev/null || true
    : >"$work/sim.out"
}
cli() { timeout 120 "$wine" "$dist/modbus-rtu-cli.exe" --port COM5 "$@" 2>>"$out/cli.err"; }
expect() { # name, expected status, expected text in the output, the CLI's arguments
    local name=$1 status=$2 text=$3
    shift 3
    local got=0
    cli "$@" >"$out/$name.out" || got=$?
    check "cli $name (status $got, output has '$text')" \
        bash -c "[[ $got == $status ]] && grep -q -- '$text' '$out/$name.out'"
}

start_sim
expect read 0 ' ok' read 0
expect write06 0 ' ok' write 7 1500
expect write10 0 ' ok' write10 8 1501
expect write2 0 ' ok' write2 9 1502 1503
expect readback 0 'value 1500' read 7
start_sim --illegal 0
expect exception 1 'exception' read 0
start_sim --silent
expect no-reply 1 'no-reply' --timeout 100 --retries 1 --late-window 0 read 0
start_sim --address 5
# A generous reply wait: under load wine's reply to 5 could come after a short one ended,
# and then reads as the (wrong) reply to 6.
expect scan 0 '"found":\[5\]' --timeout 300 --json scan 1-8
echo "test-windows.sh: command line done after $((SECONDS - started)) s"

# The tester window through COM5: a read, then Close, whose settings go to the registry.
start_sim
bash scripts/wine-window-check.sh "$wine" "$dist" "$out" && echo "PASS  window" ||
    { echo "FAIL  window" >&2; failures=$((failures + 1)); }

echo "test-windows.sh: $failures failures, $((SECONDS - started)) s in all"
((failures == 0))
