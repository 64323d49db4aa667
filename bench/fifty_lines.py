#!/usr/bin/env python3
"""Fifty lines on one machine: a simulated slave on each of fifty pseudo-terminals, each with a
register value of its own, and a modbus-rtu-cli poller on each reading it ten times a second
with --metrics-file, for ten minutes. Prints rows of the benchmark table:

- cross-talk: every value a poller read is its own slave's (slave n holds 1000 + n);
- every metrics file valid (promtool check metrics, a rotating tenth of them at each sample)
  and at most 5 s old at every sample (every 5 s);
- the pollers' total CPU in cores over the measured stretch (after a warm-up);
- their memory: resident set at the start of the stretch and at its end;
- at the end, after SIGTERM: each file's counters equal to the poller's own summary.

Usage: fifty_lines.py CLI SLAVE_SIM [--lines N] [--seconds S] [--interval MS] [--keep DIR]
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROW = "%-50s %12s %-6s %-10s %s"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
SAMPLE_EVERY = 5.0
WARM_UP = 20.0


def row(figure, value, decimals, unit, goal=None):
    text = f"{value:.{decimals}f}"
    if goal is None:
        print(ROW % (figure, text, unit, "", ""), flush=True)
        return True
    kind, limit = goal
    met = value <= limit if kind == "<=" else value >= limit
    print(ROW % (figure, text, unit, f"{kind} {limit:.{decimals}f}", "met" if met else "MISSED"),
          flush=True)
    return met


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def rss_kib(pid):
    with open(f"/proc/{pid}/statm") as file:
        return int(file.read().split()[1]) * PAGE // 1024


def promtool_ok(path):
    with open(path, "rb") as file:
        text = file.read()
    checked = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True)
    return checked.returncode == 0 and not checked.stdout.strip()


def start_slaves(sim, count, folder):
    slaves, paths = [], []
    for n in range(1, count + 1):
        slave = subprocess.Popen([sim, "--set", f"0={1000 + n}", "--log", os.devnull],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        slaves.append(slave)
        paths.append(slave.stdout.readline().decode().strip())
    return slaves, paths


def start_pollers(cli, paths, interval, folder):
    pollers = []
    for n, path in enumerate(paths, start=1):
        out = open(os.path.join(folder, f"line{n}.jsonl"), "wb")
        err = open(os.path.join(folder, f"line{n}.err"), "wb")
        pollers.append(subprocess.Popen(
            [cli, "read", "0", "--port", path, "--count", "0", "--interval", str(interval),
             "--json", "--metrics-file", os.path.join(folder, f"line{n}.prom")],
            stdout=out, stderr=err))
        out.close()
        err.close()
    return pollers


class Watch:
    """The samples of the run: the oldest file at each sample, invalid files, the pollers' CPU
    and memory at the start and the end of the measured stretch."""

    def __init__(self, pollers, folder):
        self.pollers = pollers
        self.folder = folder
        self.oldest = 0.0
        self.samples = 0
        self.checked = 0
        self.invalid = []
        self.missing = 0
        self.next_check = 0
        self.last_sample = None
        self.longest_gap = 0.0

    def metrics(self, n):
        return os.path.join(self.folder, f"line{n}.prom")

    def sample(self):
        now = time.time()
        if self.last_sample is not None:
            self.longest_gap = max(self.longest_gap, now - self.last_sample)
        self.last_sample = now
        self.samples += 1
        for n in range(1, len(self.pollers) + 1):
            try:
                age = now - os.stat(self.metrics(n)).st_mtime
            except FileNotFoundError:
                self.missing += 1
                continue
            self.oldest = max(self.oldest, age)
        count = len(self.pollers)
        for k in range(max(1, count // 10)):
            n = (self.next_check + k) % count + 1
            self.checked += 1
            if not promtool_ok(self.metrics(n)):
                self.invalid.append(n)
        self.next_check = (self.next_check + max(1, count // 10)) % count

    def figures(self):
        return ([cpu_seconds(p.pid) for p in self.pollers], [rss_kib(p.pid) for p in self.pollers])


def summary_and_values(folder, n):
    """The poller's summary, and how many read values were its own slave's and how many not."""
    own = other = 0
    summary = None
    with open(os.path.join(folder, f"line{n}.jsonl")) as file:
        for line in file:
            record = json.loads(line)
            if "summary" in record:
                summary = record["summary"]
            elif "value" in record:
                if record["value"] == 1000 + n:
                    own += 1
                else:
                    other += 1
    return summary, own, other


SAMPLE = re.compile(r'^(modbus_rtu_[a-z_]+)\{[^}]*\} (\S+)$')


def file_counters(path):
    counters = {}
    with open(path) as file:
        for line in file:
            match = SAMPLE.match(line.strip())
            if match and "cause=" not in line and "quantile=" not in line:
                counters[match.group(1)] = float(match.group(2))
    return counters


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("sim")
    parser.add_argument("--lines", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--interval", type=int, default=100)
    parser.add_argument("--keep", help="a folder to keep the outputs in")
    options = parser.parse_args()
    if shutil.which("promtool") is None:
        print("fifty_lines: promtool is missing (scripts/install-deps.sh --test)", file=sys.stderr)
        return 1
    folder = options.keep or tempfile.mkdtemp(prefix="fifty-lines-")
    os.makedirs(folder, exist_ok=True)
    os.environ["XDG_CONFIG_HOME"] = folder
    os.environ["HOME"] = folder
    lines = options.lines
    print(f"[fifty lines: {lines} slaves on ptys, {lines} pollers read --count 0 --interval "
          f"{options.interval}, {options.seconds:.0f} s; load average at the start "
          f"{open('/proc/loadavg').read().split()[0]}]", flush=True)
    slaves, paths = start_slaves(options.sim, lines, folder)
    pollers = start_pollers(options.cli, paths, options.interval, folder)
    watch = Watch(pollers, folder)
    started = time.time()
    stopped = None
    try:
        time.sleep(WARM_UP)
        cpu_start, rss_start = watch.figures()
        measured_from = time.time()
        deadline = started + options.seconds
        due = time.time()
        while time.time() < deadline:
            # Due every SAMPLE_EVERY from the last one's start, however long promtool took.
            due += SAMPLE_EVERY
            time.sleep(min(max(0.0, due - time.time()), max(0.0, deadline - time.time())))
            if any(p.poll() is not None for p in pollers):
                break
            watch.sample()
        ended = [n for n, p in enumerate(pollers, start=1) if p.poll() is not None]
        cpu_end, rss_end = watch.figures() if not ended else (cpu_start, rss_start)
        measured = time.time() - measured_from
        load = open('/proc/loadavg').read().split()[0]
    finally:
        stopped = time.time()
        for poller in pollers:
            if poller.poll() is None:
                poller.send_signal(signal.SIGTERM)
        statuses = [poller.wait(timeout=60) for poller in pollers]
        for slave in slaves:
            slave.terminate()
            slave.wait(timeout=30)
    ok = True
    if ended:
        print(f"fifty_lines: pollers {ended} ended on their own; see {folder}/line*.err")
        ok = False

    own = other = transactions = mismatched = attempts = accepted = 0
    final_invalid = []
    for n in range(1, lines + 1):
        summary, mine, theirs = summary_and_values(folder, n)
        own += mine
        other += theirs
        metrics = watch.metrics(n)
        if not promtool_ok(metrics):
            final_invalid.append(n)
        counters = file_counters(metrics)
        if summary is None or counters.get("modbus_rtu_transactions_total") != summary["transactions"] \
                or counters.get("modbus_rtu_accepted_attempts_total") != summary["accepted"]:
            mismatched += 1
        transactions += summary["transactions"] if summary else 0
        attempts += summary["attempts"] if summary else 0
        accepted += summary["accepted"] if summary else 0
    ok &= row("values read from another line's slave", other, 0, "reads", ("<=", 0))
    row("values read from the poller's own slave", own, 0, "reads")
    row("polls per second, each poller", transactions / lines / (stopped - started), 2, "/s")
    # Under load a reply can miss the 100 ms wait: a late reply, then a second of listening
    # for it before the next poll (--late-window), which is what slows the polls.
    row("attempts accepted", 100.0 * accepted / max(attempts, 1), 2, "%")
    ok &= row("metrics files invalid at a sample (promtool)", len(watch.invalid), 0, "files",
              ("<=", 0))
    row("metrics files checked by promtool during the run", watch.checked, 0, "files")
    ok &= row("oldest metrics file at any sample", watch.oldest, 2, "s", ("<=", 5))
    row("samples of the files' ages", watch.samples, 0, "")
    row("longest time between two samples", watch.longest_gap, 1, "s")
    ok &= row("metrics files missing at a sample", watch.missing, 0, "files", ("<=", 0))
    cores = (sum(cpu_end) - sum(cpu_start)) / measured if measured > 0 else float("nan")
    ok &= row(f"CPU of the {lines} pollers together", cores, 3, "cores", ("<=", 1))
    row("CPU of one poller, mean", cores / lines * 100, 2, "%")
    row("resident memory of a poller at the start, mean", sum(rss_start) / lines / 1024, 2, "MiB")
    row("resident memory of a poller at the end, mean", sum(rss_end) / lines / 1024, 2, "MiB")
    growth = max(e - s for s, e in zip(rss_start, rss_end)) / 1024
    ok &= row(f"largest growth over {measured / 60:.1f} min", growth, 2, "MiB", ("<=", 1))
    ok &= row("files whose counters differ from the summary", mismatched + len(final_invalid), 0,
              "files", ("<=", 0))
    exits = sum(1 for status in statuses if status != 143)
    ok &= row("pollers not ending 143 on SIGTERM", exits, 0, "", ("<=", 0))
    print(f"[measured over {measured:.0f} s after {WARM_UP:.0f} s of warm-up; "
          f"load average at the end {load}; outputs in {folder}]", flush=True)
    if not options.keep and ok:
        shutil.rmtree(folder)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
