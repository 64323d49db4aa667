#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop finds there: the programs,
# the desktop entry and AppStream data (both passing their validators), the icon in the hicolor
# theme at its sizes, a man page for each program, the package's copyright file and the command
# line's service templates.
#
#   check_install.sh <build folder> <application id> <version> <package name> <program>...
#
# Exit 77 (skipped) where desktop-file-validate or appstreamcli is missing.
set -euo pipefail

build=$1
id=$2
expected_version=$3
package=$4
shift 4
programs=("$@")
for tool in desktop-file-validate appstreamcli python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { [[ -s "$prefix/$1" ]] || fail "$1 is not installed"; }

for program in "${programs[@]}"; do
    [[ -x "$prefix/bin/$program" ]] || fail "bin/$program is not installed"
    page="$prefix/share/man/man1/$program.1.gz"
    if [[ -s "$page" ]] && gzip -t "$page"; then
        zcat "$page" | grep -q "^\.TH ${program^^} 1 " || fail "$page has no title line"
        # A reader of one page finds the others: each names every other program under SEE ALSO.
        see_also=$(zcat "$page" | sed -n '/^\.SH SEE ALSO/,/^\.SH /p')
        for other in "${programs[@]}"; do
            [[ $other == "$program" ]] || grep -q "^\.BR $other (1)" <<<"$see_also" ||
                fail "$page does not name $other under SEE ALSO"
        done
    else
        fail "share/man/man1/$program.1.gz is missing or damaged"
    fi
done

# The package's description names every program it installs.
description=$(sed -n '/^set(CPACK_DEBIAN_PACKAGE_DESCRIPTION /,/")$/p' "$build/CPackConfig.cmake")
for program in "${programs[@]}"; do
    grep -q "$program" <<<"$description" || fail "the package's description does not name $program"
done

desktop="share/applications/$id.desktop"
metainfo="share/metainfo/$id.metainfo.xml"
need "$desktop"
need "$metainfo"
desktop-file-validate "$prefix/$desktop" || fail "$desktop does not validate"
appstreamcli validate --no-net "$prefix/$metainfo" || fail "$metainfo does not validate"
grep -qx "Icon=$id" "$prefix/$desktop" || fail "$desktop does not name the icon $id"
grep -qx "Exec=modbus-rtu-tester" "$prefix/$desktop" || fail "$desktop does not start the tester"
grep -q '^Keywords=.*MODBUS;.*RS485;.*serial;' "$prefix/$desktop" || fail "$desktop lacks keywords"

# The licence in the Debian copyright format, where the package's documents live.
copyright="share/doc/$package/copyright"
need "$copyright"
if [[ -s "$prefix/$copyright" ]]; then
    head -n 1 "$prefix/$copyright" |
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$copyright is not in the Debian copyright format"
    grep -qx 'License: GPL-3.0+' "$prefix/$copyright" || fail "$copyright names no GPL-3.0+"
    grep -q '/usr/share/common-licenses/GPL-3' "$prefix/$copyright" ||
        fail "$copyright does not point to the GPL's text"
fi

# The command line's service templates where systemd finds a package's units.
if [[ " ${programs[*]} " == *" modbus-rtu-cli "* ]]; then
    need lib/systemd/system/modbus-rtu-cli@.service
    need lib/systemd/system/modbus-rtu-cli-tcp@.service
    need "share/doc/$package/examples/ttyUSB0.conf"
fi

icons=share/icons/hicolor
need "$icons/scalable/apps/$id.svg"
grep -q '<svg' "$prefix/$icons/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"
for side in 48 128; do
    png="$icons/${side}x${side}/apps/$id.png"
    need "$png"
    size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "none")' "$prefix/$png" 2>/dev/null || echo none)
    [[ "$size" == "${side}x${side}" ]] || fail "$png is $size, not ${side}x${side}"
done

# The installed programs answer on a console without any display.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/modbus-rtu-tester" --version) ||
    fail "modbus-rtu-tester --version failed"
[[ "$version" == "Quillonex MODBUS RTU Communications Tester $expected_version" ]] ||
    fail "modbus-rtu-tester --version printed \"$version\""
# Read whole before matching: grep -q stopping early would break the pipe under pipefail.
help=$("$prefix/bin/modbus-slave-sim" --help) || fail "modbus-slave-sim --help failed"
grep -q '^usage: modbus-slave-sim' <<<"$help" || fail "modbus-slave-sim --help printed no usage"

((failures == 0)) && echo "installed tree complete and valid"
exit $((failures > 0))
