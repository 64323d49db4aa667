#!/usr/bin/env python3
"""Reads the tester's CSV export back with Python's csv module, as a spreadsheet or a script
would, and checks every cell against the texts the records were made from: the quoting must
bring back commas, quotes and line breaks whole, a text that began a formula must come back
with the guarding ' in front, numbers (a reply time below zero too) must read as numbers, and
the time must carry its offset from UTC and name the record's moment. The writer runs in time
zones east and west of UTC, one of them half an hour off."""

import csv
import json
import os
import subprocess
import sys
import tempfile
from datetime import datetime
from pathlib import Path

TIME_ZONES = ("UTC", "Asia/Kolkata", "America/St_Johns")

FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def guarded(text):
    return "'" + text if text.startswith(FORMULA_STARTS) else text


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def read_back(writer, time_zone, failures):
    with tempfile.TemporaryDirectory() as folder:
        csv_path = Path(folder) / "traffic.csv"
        json_path = Path(folder) / "expected.json"
        subprocess.run([writer, str(csv_path), str(json_path)], check=True,
                       env=dict(os.environ, TZ=time_zone))
        expected = json.loads(json_path.read_text(encoding="utf-8"))
        raw = csv_path.read_bytes()
        with csv_path.open(newline="", encoding="utf-8") as file:
            rows = list(csv.DictReader(file, strict=True))

    def check(what, got, want):
        if got != want:
            failures.append(f"{time_zone}: {what}: got {got!r}, expected {want!r}")

    check("line ends", raw.count(b"\r\n") >= len(expected) + 1, True)
    check("rows", len(rows), len(expected))
    for index, (row, want) in enumerate(zip(rows, expected)):
        check(f"row {index} columns", len(row), 25)
        check(f"row {index} stray cells", None in row, False)
        when = datetime.fromisoformat(row["time"])
        check(f"row {index} time has an offset", when.utcoffset() is not None, True)
        if when.utcoffset() is not None:
            check(f"row {index} time", round(when.timestamp() * 1000), want["wall_clock_ms"])
        check(f"row {index} port", row["port"], want["port"])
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
            reply_ms = number(row["reply_time_ms"])
            check(f"row {index} reply_time_ms {row['reply_time_ms']!r} a number",
                  reply_ms is not None, True)
            if reply_ms is not None:
                check(f"row {index} reply_time_ms", round(reply_ms * 1000), reply_us)
    return len(rows)


def main():
    writer = sys.argv[1]
    failures = []
    rows = sum(read_back(writer, time_zone, failures) for time_zone in TIME_ZONES)
    for failure in failures:
        print(failure)
    print(f"{rows} rows read back in {len(TIME_ZONES)} time zones, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
