#!/usr/bin/env bash
# The service templates as systemd reads them: systemd-analyze verify on an instance of each,
# with the program named by the path it has in this build (verify wants it executable), and the
# lines the instances rely on: the serial unit bound to its device and given its port, the
# configuration read from /etc/modbus-rtu-cli, a stop by SIGTERM no failure.
#
#   check_units.sh <folder of the units> <modbus-rtu-cli>
#
# Exit 77 (skipped) where systemd-analyze is missing.
set -euo pipefail
units=$1
cli=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing: skipped"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qxF "$2" "$units/$1" || fail "$1 lacks: $2"; }

serial=modbus-rtu-cli@.service
tcp=modbus-rtu-cli-tcp@.service
has "$serial" 'BindsTo=dev-%i.device'
has "$serial" 'After=dev-%i.device'
has "$serial" 'ExecStart=modbus-rtu-cli --port /dev/%I $MODBUS_RTU_CLI_ARGS'
for unit in "$serial" "$tcp"; do
    has "$unit" 'EnvironmentFile=/etc/modbus-rtu-cli/%i.conf'
    has "$unit" 'Restart=on-failure'
    has "$unit" 'SuccessExitStatus=130 143'
    grep -q '^BindsTo=' "$units/$tcp" && fail "$tcp binds to a device"
done

# The instance of a by-id path is the path escaped; %I gives it back.
instance=$(systemd-escape --path /dev/serial/by-id/usb-FTDI_X-if00-port0 | sed 's/^dev-//')
[[ "$instance" == 'serial-by\x2did-usb\x2dFTDI_X\x2dif00\x2dport0' ]] ||
    fail "unexpected escaped instance $instance"
[[ $(systemd-escape --unescape --path "$instance") == /serial/by-id/usb-FTDI_X-if00-port0 ]] ||
    fail "the instance does not name the path back"

for unit in "$serial" "$tcp"; do
    sed "s|^ExecStart=modbus-rtu-cli|ExecStart=$cli|" "$units/$unit" >"$scratch/$unit"
    instance_unit=${unit/@./@ttyUSB0.}
    cp "$scratch/$unit" "$scratch/$instance_unit"
    if ! output=$(cd "$scratch" && systemd-analyze verify --man=no "./$instance_unit" 2>&1) ||
        [[ -n "$output" ]]; then
        fail "systemd-analyze verify $instance_unit: $output"
    fi
done

((failures == 0)) && echo "service templates verified"
exit $((failures > 0))
