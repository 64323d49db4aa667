#!/usr/bin/env bash
# The tester through the interface screen readers use: AT-SPI over a private D-Bus session bus,
# on a virtual X server (accessibility_atspi.py does the looking).
#
#   accessibility_atspi.sh /path/to/modbus-rtu-tester /path/to/modbus-slave-sim
#
# Exit 77 (skipped) only where a piece is not installed or the accessibility bus cannot start.
set -euo pipefail

tester=$1
slave=$2
here=$(dirname "$0")
# Debian's own Python, which holds pyatspi, whatever else is first on the PATH.
python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3 || true)

for tool in xvfb-run dbus-run-session "$python"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done
"$python" -c 'import pyatspi' 2>/dev/null || { echo "pyatspi is missing: skipped"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Before the test proper: does the accessibility bus start here at all? The session bus starts
# it on demand (org.a11y.Bus); without it there is nothing to test.
probe='
import sys, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
sys.exit(0 if Atspi.get_desktop(0) is not None else 1)'
if ! timeout 30 xvfb-run -a dbus-run-session -- "$python" -c "$probe" >"$scratch/probe.log" 2>&1; then
    echo "the AT-SPI bus does not start here: skipped"
    cat "$scratch/probe.log"
    exit 77
fi

export NO_AT_BRIDGE=0 GTK_A11Y=atspi
# xvfb-run -a now and then hands out a display whose server the tester then cannot reach (seen
# right after another virtual server on this machine went away); that run proves nothing about
# the tester, so it is run again on a fresh server, at most twice more.
for round in 1 2 3; do
    rm -rf "$scratch/run" && mkdir "$scratch/run"
    status=0
    timeout 120 xvfb-run -a dbus-run-session -- \
        "$python" "$here/accessibility_atspi.py" "$tester" "$slave" "$scratch/run" \
        >"$scratch/output.log" 2>&1 || status=$?
    cat "$scratch/output.log"
    if ((status == 0)) || ! grep -q "could not connect to display" "$scratch/output.log"; then
        exit "$status"
    fi
    echo "the virtual X server could not be reached: round $round again"
    sleep 1
done
exit "$status"
