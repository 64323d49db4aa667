#!/usr/bin/env python3
"""Rewrites every include of one of our headers to name it from src/, the one include root:
#include "comm_settings.h" becomes #include "settings/comm_settings.h". Run from the project's
root after moving a header; it changes only includes whose path is not the header's own."""
import os
import re
import sys

ROOTS = ["src", "tests", "bench", "fuzz", "tools"]
INCLUDE = re.compile(r'^(\s*#\s*include\s*)"([^"]+)"', re.M)


def headers_by_name():
    found = {}
    for folder, _, files in os.walk("src"):
        for name in files:
            if name.endswith(".h"):
                path = os.path.relpath(os.path.join(folder, name), "src")
                if name in found:
                    sys.exit(f"two headers named {name}: {found[name]} and {path}")
                found[name] = path
    return found


def rewrite(text, headers):
    def replace(match):
        given = match.group(2)
        path = headers.get(os.path.basename(given))
        if path is None or given == path:
            return match.group(0)
        return f'{match.group(1)}"{path}"'
    return INCLUDE.sub(replace, text)


def main():
    headers = headers_by_name()
    changed = 0
    for root in ROOTS:
        for folder, _, files in os.walk(root):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as source:
                    text = source.read()
                new = rewrite(text, headers)
                if new != text:
                    with open(path, "w", encoding="utf-8") as target:
                        target.write(new)
                    changed += 1
    print(f"{changed} files rewritten")


if __name__ == "__main__":
    main()
