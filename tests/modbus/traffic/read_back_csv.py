#!/usr/bin/env python3
"""Reads the tester's CSV export back with Python's csv module, as a spreadsheet or a script
would, and checks every cell against the texts the records were made from: the quoting must
bring back commas, quotes and line breaks whole, and a text that began a formula must come back
with the guarding ' in front."""

import csv
import json
import subprocess
import sys
import tempfile
from pathlib import Path

FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def guarded(text):
    return "'" + text if text.startswith(FORMULA_STARTS) else text


def main():
    writer = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        csv_path = Path(folder) / "traffic.csv"
        json_path = Path(folder) / "expected.json"
        subprocess.run([writer, str(csv_path), str(json_path)], check=True)
        expected = json.loads(json_path.read_text(encoding="utf-8"))
        raw = csv_path.read_bytes()
        with csv_path.open(newline="", encoding="utf-8") as file:
            rows = list(csv.DictReader(file, strict=True))

    failures = []

    def check(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got!r}, expected {want!r}")

    check("line ends", raw.count(b"\r\n") >= len(expected) + 1, True)
    check("rows", len(rows), len(expected))
    for index, (row, want) in enumerate(zip(rows, expected)):
        check(f"row {index} columns", len(row), 24)
        check(f"row {index} stray cells", None in row, False)
        for column in ("command", "detail", "notes"):
            check(f"row {index} {column}", row[column], guarded(want[column]))
        for column in ("attempt", "register"):
            check(f"row {index} {column}", int(row[column]), want[column])
        for column in ("request", "received", "cause"):
            check(f"row {index} {column}", row[column], want[column])
        reply_us = want["reply_time_us"]
        if reply_us is None:
            check(f"row {index} reply_time_ms", row["reply_time_ms"], "")
        else:
            check(f"row {index} reply_time_ms", round(float(row["reply_time_ms"]) * 1000),
                  reply_us)

    for failure in failures:
        print(failure)
    print(f"{len(rows)} rows read back, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
