#!/usr/bin/env bash
# Renders the tester's windows to docs/screenshots/*.png, headless, from a scratch settings
# location (the first-run settings; the user's settings are neither read nor written): once as
# they are, once on a screen scaled by 2 (*@2x.png).
#   bash scripts/screenshots.sh            # the offscreen platform
#   bash scripts/screenshots.sh --xvfb     # a virtual X server, with the desktop's fonts
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/screenshots
cmake --preset debug -B "$build" >/dev/null
cmake --build "$build" --target screenshots
mkdir -p docs/screenshots
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for scale in 1 2; do
    if [[ "${1:-}" == "--xvfb" ]]; then
        XDG_CONFIG_HOME="$scratch" QT_SCALE_FACTOR=$scale xvfb-run -a \
            "$build/tools/screenshots/screenshots" docs/screenshots
    else
        XDG_CONFIG_HOME="$scratch" QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=offscreen \
            "$build/tools/screenshots/screenshots" docs/screenshots
    fi
done
