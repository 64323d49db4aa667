#!/usr/bin/env python3
"""modbus-rtu-cli --metrics-file against the simulated slave and the player on pseudo-terminals,
the files read by promtool's own checker and by Prometheus' text format rules.

- read --count against a slave that garbles a share of its replies: while the run goes on the
  file is always whole and valid, rewritten at most once a second; at the end its counters are
  the summary's (transactions, attempts, accepted, failures by cause, replies, the suggested
  Response Delay).
- read --count 0 ended by SIGTERM: the file written at the end holds the interrupted summary.
- listen against the player: the file's census is the census line's, slave by slave.

Usage: check_cli_metrics.py CLI SLAVE_SIM. Exit 77 (skipped) where promtool is not installed.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SAMPLE = re.compile(r'^([a-z_:][a-z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-z_]+)="((?:[^"\\]|\\.)*)"')


def fail(message):
    print(message)
    sys.exit(1)


def promtool(text, what):
    checked = subprocess.run(["promtool", "check", "metrics"], input=text.encode(),
                             capture_output=True)
    if checked.returncode != 0 or checked.stdout.strip():
        fail(f"{what}: promtool: {checked.stdout.decode()}{checked.stderr.decode()}\n{text}")


def samples(text):
    """{(name, frozenset(labels)): value}"""
    found = {}
    for line in text.splitlines():
        if line.startswith("#") or not line:
            continue
        match = SAMPLE.match(line)
        if not match:
            fail(f"not a sample line: {line!r}")
        labels = frozenset(LABEL.findall(match.group(2) or ""))
        found[(match.group(1), labels)] = float(match.group(3))
    return found


def value(found, name, **labels):
    for (metric, metric_labels), number in found.items():
        if metric == name and set(labels.items()) <= set(metric_labels):
            return number
    fail(f"no {name} {labels}")


def start_slave(sim, *faults):
    slave = subprocess.Popen([sim, "--set", "0=4242", *faults], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    return slave, slave.stdout.readline().decode().strip()


def watch(process, path, snapshots):
    """Reads the file as often as a collector could while the process runs: each time it
    changed, its text and modification time."""
    last = None
    while process.poll() is None:
        try:
            stat = os.stat(path)
            with open(path) as file:
                text = file.read()
        except FileNotFoundError:
            time.sleep(0.02)
            continue
        if (stat.st_mtime_ns, text) != last:
            last = (stat.st_mtime_ns, text)
            snapshots.append(last)
        time.sleep(0.02)


def summary_of(out):
    for line in out.decode().splitlines():
        if line.startswith('{"summary"'):
            return json.loads(line)["summary"]
    fail("no summary line")


def check_against_summary(text, summary, port):
    found = samples(text)
    labels = {"port": port, "slave": "1", "command": "read"}
    expected = {
        "modbus_rtu_transactions_total": summary["transactions"],
        "modbus_rtu_failed_transactions_total": summary["failed_transactions"],
        "modbus_rtu_attempts_total": summary["attempts"],
        "modbus_rtu_accepted_attempts_total": summary["accepted"],
    }
    for name, number in expected.items():
        if value(found, name, **labels) != number:
            fail(f"{name}: {value(found, name, **labels)}, the summary {number}\n{text}")
    for cause, number in summary["failures"].items():
        if value(found, "modbus_rtu_failures_total", cause=cause, **labels) != number:
            fail(f"failures {cause}: the summary {number}\n{text}")
    failures = sum(number for (name, _), number in found.items()
                   if name == "modbus_rtu_failures_total")
    if failures != sum(summary["failures"].values()):
        fail(f"{failures} failures in the file, {summary['failures']} in the summary")
    replies = summary["reply_ms"]["count"] if summary["reply_ms"] else 0
    if value(found, "modbus_rtu_reply_time_seconds_count", **labels) != replies:
        fail(f"reply count: the summary {replies}\n{text}")
    if replies:
        delay = summary["suggested_response_delay_ms"] / 1000
        if abs(value(found, "modbus_rtu_suggested_response_delay_seconds", **labels) - delay) > 1e-9:
            fail(f"suggested delay: the summary {delay}\n{text}")
        median = summary["reply_ms"]["median"] / 1000
        if abs(value(found, "modbus_rtu_reply_time_seconds", quantile="0.5", **labels) - median) > 1e-6:
            fail(f"median: the summary {median}\n{text}")
    return found


def counted_run(cli, sim, directory):
    slave, path = start_slave(sim, "--bad-crc", "--fault-rate", "0.3", "--seed", "5")
    metrics = os.path.join(directory, "counted.prom")
    run = subprocess.Popen([cli, "read", "0", "--port", path, "--count", "60", "--interval", "40",
                            "--response-delay", "5", "--json", "--metrics-file", metrics],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    snapshots = []
    watch(run, metrics, snapshots)
    out, err = run.communicate(timeout=60)
    slave.terminate()
    slave.wait(timeout=10)
    if run.returncode not in (0, 1):
        fail(f"read --count ended with {run.returncode}: {err.decode()}")
    for _, text in snapshots:
        promtool(text, "a file read during the run")
    # The write at the end may follow the last one closely; every other is a second apart.
    times = sorted({mtime for mtime, _ in snapshots})[:-1]
    gaps = [(b - a) / 1e9 for a, b in zip(times, times[1:])]
    if len(times) < 2 or min(gaps) < 0.95:
        fail(f"writes during the run {len(times)}, gaps {gaps}")
    with open(metrics) as file:
        final = file.read()
    promtool(final, "the file at the end")
    summary = summary_of(out)
    if summary["transactions"] != 60 or summary["failures"].get("bad-crc", 0) == 0:
        fail(f"the run is not the one meant: {summary}")
    check_against_summary(final, summary, path)
    leftovers = [name for name in os.listdir(directory) if name.startswith("counted.prom.")]
    if leftovers:
        fail(f"temporary files left: {leftovers}")
    print(f"read --count 60: {len(snapshots)} versions read, all valid; final = summary")


def terminated_run(cli, sim, directory):
    slave, path = start_slave(sim)
    metrics = os.path.join(directory, "endless.prom")
    run = subprocess.Popen([cli, "read", "0", "--port", path, "--count", "0", "--interval", "20",
                            "--json", "--metrics-file", metrics],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.time() + 30
    while time.time() < deadline:
        if os.path.exists(metrics) and "transactions_total{" in open(metrics).read():
            break
        time.sleep(0.05)
    time.sleep(1.5)
    run.send_signal(signal.SIGTERM)
    out, err = run.communicate(timeout=30)
    slave.terminate()
    slave.wait(timeout=10)
    if run.returncode != 143:
        fail(f"read --count 0 after SIGTERM ended with {run.returncode}: {err.decode()}")
    with open(metrics) as file:
        final = file.read()
    promtool(final, "the file after SIGTERM")
    summary = summary_of(out)
    if not summary["interrupted"] or summary["transactions"] < 2:
        fail(f"the run is not the one meant: {summary}")
    check_against_summary(final, summary, path)
    print(f"read --count 0, SIGTERM after {summary['transactions']} transactions: final = summary")


def listen_run(cli, sim, directory):
    log = os.path.join(directory, "played.jsonl")
    metrics = os.path.join(directory, "listen.prom")
    player = subprocess.Popen([sim, "--play", "--transactions", "30", "--linger-ms", "1500",
                               "--log", log], stdout=subprocess.PIPE)
    path = player.stdout.readline().decode().strip()
    listen = subprocess.Popen([cli, "listen", "--port", path, "--baud", "19200",
                               "--metrics-file", metrics], stdout=subprocess.PIPE)
    deadline = time.time() + 60
    while time.time() < deadline:
        if os.path.exists(log) and '"played"' in open(log).read():
            break
        time.sleep(0.1)
    time.sleep(0.3)
    listen.send_signal(signal.SIGINT)
    out, _ = listen.communicate(timeout=20)
    player.wait(timeout=10)
    if listen.returncode != 130:
        fail(f"listen ended with {listen.returncode}")
    census = next(json.loads(line)["census"] for line in out.decode().splitlines()
                  if line.startswith('{"census"'))
    with open(metrics) as file:
        final = file.read()
    promtool(final, "listen's file")
    found = samples(final)
    if len(census["slaves"]) < 2:
        fail(f"the player's conversation is not the one meant: {census}")
    for slave in census["slaves"]:
        labels = {"port": path, "slave": str(slave["slave"])}
        for key in ("requests", "replies", "no_replies", "crc_errors"):
            name = f"modbus_rtu_bus_{key}_total"
            if value(found, name, **labels) != slave[key]:
                fail(f"{name} {labels}: the census {slave[key]}\n{final}")
        for code, number in slave["exceptions"].items():
            if value(found, "modbus_rtu_bus_exceptions_total", code=code, **labels) != number:
                fail(f"exceptions {code} {labels}: the census {number}\n{final}")
        replies = slave["reply_ms"]["count"] if slave["reply_ms"] else 0
        if value(found, "modbus_rtu_bus_reply_time_seconds_count", **labels) != replies:
            fail(f"reply count {labels}: the census {replies}")
    if value(found, "modbus_rtu_bus_orphan_replies_total", port=path) != census["orphans"]:
        fail("orphans differ from the census")
    exceptions = sum(len(slave["exceptions"]) for slave in census["slaves"])
    print(f"listen: {len(census['slaves'])} slaves, {exceptions} exception codes; file = census")


def main():
    cli, sim = sys.argv[1], sys.argv[2]
    if shutil.which("promtool") is None:
        print("promtool is not installed (Debian package prometheus; scripts/install-deps.sh "
              "--test installs it)")
        return 77
    with tempfile.TemporaryDirectory() as directory:
        os.environ["XDG_CONFIG_HOME"] = directory
        os.environ["HOME"] = directory
        counted_run(cli, sim, directory)
        terminated_run(cli, sim, directory)
        listen_run(cli, sim, directory)
    return 0


if __name__ == "__main__":
    sys.exit(main())
