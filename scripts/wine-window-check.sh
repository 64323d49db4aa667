#!/usr/bin/env bash
# The tester window under wine on the virtual X server of scripts/test-windows.sh (DISPLAY,
# WINEPREFIX and COM5 set up there): Com5 chosen in the registry, "Read Register (03)" pressed
# with its accelerator, the reply checked in a screenshot-free way (the slave's log), then Close,
# whose settings are read back from the registry with `wine reg query`.
# Arguments: the wine program, the folder of the Windows programs, the folder for the results.
set -euo pipefail
wine=$1 dist=$2 out=$3
key='HKCU\SOFTWARE\QUILLONEX\TARNOVY\SETTINGS\SETUP'

# Com5 at 9600 baud, address 1; the response delay that Close should write back changed to
# prove the write: 20 before, the window keeps it, Close stores it again with the others.
"$wine" reg delete "$key" /f >/dev/null 2>&1 || true
"$wine" reg add "$key" /v PORT /t REG_SZ /d 4 /f >/dev/null 2>&1
"$wine" reg add "$key" /v RESPONSE_DELAY /t REG_SZ /d 20 /f >/dev/null 2>&1
requests_before=$(wc -l <"$out/sim.jsonl" 2>/dev/null || echo 0)

# Under wine, Qt's default font engine (DirectWrite, wine's own there) draws no text in line
# edits: the fields would look empty in the screenshot. FreeType draws them. (An option, as
# wine does not hand QT_QPA_PLATFORM on to the program.)
"$wine" "$dist/modbus-rtu-tester.exe" -platform windows:fontengine=freetype >"$out/window.out" 2>&1 &
tester=$!
window=
for _ in $(seq 120); do
    window=$(xdotool search --name 'MODBUS RTU' 2>/dev/null | head -n1 || true)
    [[ -n "$window" ]] && break
    sleep 0.5
done
if [[ -z "$window" ]]; then
    echo "window: never shown" >&2
    kill "$tester" 2>/dev/null
    exit 1
fi
sleep 2
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || true
xdotool key --window "$window" alt+r
# The read is answered within a second; the slave's log says it was asked.
for _ in $(seq 40); do
    (($(wc -l <"$out/sim.jsonl") > requests_before)) && break
    sleep 0.25
done
sleep 1.5
python3 "$(dirname "$0")/xwd_to_png.py" "$XVFB_FBDIR/Xvfb_screen0" "$out/tester-wine.png" \
    "$(xdotool getwindowgeometry --shell "$window")" || echo "window: no screenshot" >&2
asked=$(($(wc -l <"$out/sim.jsonl") - requests_before))
xdotool key --window "$window" alt+c
for _ in $(seq 40); do kill -0 "$tester" 2>/dev/null || break; sleep 0.25; done
kill "$tester" 2>/dev/null && { echo "window: Close did not end the program" >&2; exit 1; }
"$wine" reg query "$key" >"$out/registry.txt" 2>&1
tr -d '\r' <"$out/registry.txt" >"$out/registry.tmp" && mv "$out/registry.tmp" "$out/registry.txt"
cat "$out/registry.txt"
((asked > 0)) || { echo "window: the read never reached the slave" >&2; exit 1; }
for name in RESPONSE_DELAY TRANSMISSION_DELAY MEDIUM TYPE PORT PARITY STOPBITS DATABITS \
    BAUDRATE ADDRESS ECHOBACK USB; do
    grep -Eq "^ +$name +REG_SZ" "$out/registry.txt" || { echo "window: $name not saved" >&2; exit 1; }
done
grep -Eq '^ +PORT +REG_SZ +4$' "$out/registry.txt"
grep -Eq '^ +RESPONSE_DELAY +REG_SZ +20$' "$out/registry.txt"
