#!/usr/bin/env bash
# check_man_page.sh PROGRAM PAGE: every option PROGRAM --help names is in the man page PAGE
# (plain or .gz), and groff reads the page without a warning (a long name that cannot be broken
# at the terminal's width aside).
set -euo pipefail
program=$1
page=$2

help=$("$program" --help)
if [[ $page == *.gz ]]; then text=$(gzip -dc "$page"); else text=$(cat "$page"); fi

# Option names on the lines that start an option: "  -h, --help", "  --port <port>".
mapfile -t names < <(grep -E '^  -' <<<"$help" | sed -E 's/^ *//; s/  .*//' |
    grep -oE '(^|, )--?[A-Za-z0-9][A-Za-z0-9-]*' | sed -E 's/^, //' | sort -u)
(( ${#names[@]} > 0 )) || { echo "no options in $program --help"; exit 1; }

missing=0
for name in "${names[@]}"; do
    roff=${name//-/\\\\-}
    if ! grep -qP -- "$roff(?![A-Za-z0-9]|\\\\-)" <<<"$text"; then
        echo "$page lacks $name"
        missing=1
    fi
done
(( missing == 0 )) || exit 1

if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z <<<"$text" 2>&1 | grep -v 'cannot adjust line' || true)
    [[ -z $warnings ]] || { echo "groff: $warnings"; exit 1; }
fi
echo "${#names[@]} options of $(basename "$program") in $(basename "$page")"
