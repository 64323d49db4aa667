#!/usr/bin/env bash
# The tester on a real X server: its window carries exactly its own caption, and the program's
# title is the name the desktop groups it under (the class of WM_CLASS), not a suffix that the
# window system would add to every caption ("caption — title").
#
#   window_title_x11.sh /path/to/modbus-rtu-tester
#
# Exit 77 (skipped) where xvfb-run or xwininfo is missing.
set -euo pipefail

tester=$1
caption='Quillonex MODBUS RTU Communication Tester'
title='Quillonex MODBUS RTU Communications Tester'

for tool in xvfb-run xwininfo; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch # a first run, with settings of its own

# Starts the tester, waits up to 10 s for its window, prints the window tree, ends the tester
# (by a signal: nothing is saved).
xvfb-run -a bash -c '
    QT_QPA_PLATFORM=xcb "$1" &
    pid=$!
    for _ in $(seq 100); do
        tree=$(xwininfo -root -tree 2>/dev/null || true)
        grep -qF "$2" <<<"$tree" && break
        sleep 0.1
    done
    kill "$pid"
    wait "$pid" || true
    printf "%s\n" "$tree"
' _ "$tester" "$caption" >"$scratch/tree.txt"

line=$(grep -F "\"$caption" "$scratch/tree.txt" || true)
echo "window: ${line:-none}"
expected="\"$caption\": \\(\"[^\"]*\" \"$title\"\\)"
if ! grep -qE "$expected" <<<"$line"; then
    echo "expected a window named \"$caption\" of class \"$title\""
    exit 1
fi
