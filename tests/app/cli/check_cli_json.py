#!/usr/bin/env python3
"""Reads modbus-rtu-cli --json output on standard input with Python's json module and checks it
against what a script relies on: every line one JSON object, every attempt with exactly the
documented keys and types, an outage's lines with theirs, the expected cause among the
attempts, and the final object.

Usage: check_cli_json.py CAUSE FINAL     (FINAL: summary or found)
Exit status 0 when all holds; otherwise the fault on standard error and 1.
"""
import json
import sys

ATTEMPT_KEYS = {"time", "command", "attempt", "slave", "port", "request", "reply", "cause",
                "detail", "reply_ms", "reply_time_from"}
REPLY_TIME_FROM = {"drained", "computed", "handed"}
CAUSES = {"ok", "no-reply", "echo-only", "no-echo", "late-reply", "short-reply", "bad-crc",
          "wrong-address", "wrong-function", "wrong-field", "exception", "line-errors",
          "port-offline", "unsolicited", "stopped", "before-run", "noise"}


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def check_attempt(obj):
    keys = set(obj)
    optional = keys - ATTEMPT_KEYS
    if not ATTEMPT_KEYS <= keys or not optional <= {"value", "exception", "repetition"}:
        fail(f"attempt keys {sorted(keys)}")
    if obj["cause"] not in CAUSES:
        fail(f"unknown cause {obj['cause']}")
    if not obj["time"].endswith("Z") or len(obj["time"]) != 24:
        fail(f"time {obj['time']}")
    if obj["reply_ms"] is not None and not isinstance(obj["reply_ms"], (int, float)):
        fail("reply_ms neither number nor null")
    if obj["reply_ms"] is not None and obj["reply_ms"] < 0:
        fail(f"reply_ms below zero: {obj['reply_ms']}")
    # A reply in doubt came, but its time is not counted as the attempt's.
    no_time = {"", "in-doubt"}
    if (obj["reply_ms"] is None) != (obj["reply_time_from"] in no_time) or \
            (obj["reply_ms"] is not None and obj["reply_time_from"] not in REPLY_TIME_FROM):
        fail(f"reply_time_from {obj['reply_time_from']!r} for reply_ms {obj['reply_ms']}")
    if ("exception" in obj) != (obj["cause"] == "exception"):
        fail("exception object without exception cause, or the other way round")
    if "exception" in obj and not (isinstance(obj["exception"]["code"], int)
                                   and obj["exception"]["name"]):
        fail(f"exception {obj['exception']}")
    if "value" in obj and (obj["cause"] != "ok" or obj["command"] != "read"):
        fail("value on an attempt that is no accepted read")


OUTAGE_KEYS = {"began": {"state", "time", "port", "repetition"},
               "ended": {"state", "time", "port", "lasted_ms", "tries",
                         "repetitions_without_attempt"}}


def check_outage(obj):
    outage = obj["outage"]
    if set(obj) != {"outage"} or set(outage) != OUTAGE_KEYS.get(outage.get("state"), set()):
        fail(f"outage line {obj}")


def main():
    cause, final = sys.argv[1], sys.argv[2]
    lines = sys.stdin.read().splitlines()
    if not lines:
        fail("no output")
    objects = [json.loads(line) for line in lines]
    *attempts, last = objects
    for obj in attempts:
        if "outage" in obj:
            check_outage(obj)
    attempts = [obj for obj in attempts if "outage" not in obj]
    for obj in attempts:
        check_attempt(obj)
    extra = {"found": {"echo_heard"}, "summary": set()}[final]
    if final not in last or not set(last) - {final} <= extra:
        fail(f"final object {last}")
    if final == "summary":
        summary = last["summary"]
        apart = {"unsolicited", "stopped", "before-run"}
        if summary["attempts"] != sum(1 for a in attempts if a["cause"] not in apart):
            fail("summary attempts differ from the lines")
        for c, n in summary["failures"].items():
            if n != sum(1 for a in attempts if a["cause"] == c):
                fail(f"summary count of {c}")
        for c, n in summary.get("not_counted", {}).items():
            if c not in {"stopped", "before-run"} or \
                    n != sum(1 for a in attempts if a["cause"] == c):
                fail(f"summary's uncounted {c}")
    causes = {a["cause"] for a in attempts}
    if cause not in causes:
        fail(f"cause {cause} not among {sorted(causes)}")
    print(json.dumps(sorted(causes)))


if __name__ == "__main__":
    main()
