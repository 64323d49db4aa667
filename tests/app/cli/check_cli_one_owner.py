#!/usr/bin/env python3
"""One owner per port, with two real modbus-rtu-cli processes on one pseudo-terminal: while one
polls it or listens to it, a second one (read, listen, listen --find-settings) is refused with
exit status 3 and the holder named by program and pid, and the first goes on unharmed.

Usage: check_cli_one_owner.py CLI SLAVE_SIM
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time


def fail(message):
    print(message)
    sys.exit(1)


def wait_for_lines(path, lines, bound=30):
    deadline = time.time() + bound
    while time.time() < deadline:
        if os.path.exists(path) and open(path).read().count("\n") >= lines:
            return
        time.sleep(0.05)
    fail(f"{path}: fewer than {lines} lines after {bound} s")


def second_refused(cli, port, holder, arguments):
    second = subprocess.run([cli, *arguments, "--port", port], capture_output=True, timeout=60)
    err = second.stderr.decode()
    if second.returncode != 3 or f"modbus-rtu-cli (pid {holder})" not in err:
        fail(f"{' '.join(arguments)} beside pid {holder}: status {second.returncode}, {err!r}")
    if second.stdout.strip():
        fail(f"{' '.join(arguments)} beside pid {holder} printed {second.stdout!r}")


def main():
    cli, sim = sys.argv[1], sys.argv[2]
    seconds = ["read", "0"], ["listen", "--duration", "1"], \
        ["listen", "--find-settings", "--try-ms", "100"]
    with tempfile.TemporaryDirectory() as directory:
        os.environ["XDG_CONFIG_HOME"] = directory
        os.environ["HOME"] = directory
        slave = subprocess.Popen([sim, "--set", "0=4242", "--log", os.devnull],
                                 stdout=subprocess.PIPE)
        port = slave.stdout.readline().decode().strip()
        # A long wait: under load a slow reply is no harm done by the second program.
        for first in (["read", "0", "--count", "0", "--interval", "20", "--timeout", "5000",
                       "--json"],
                      ["listen"]):
            out_path = os.path.join(directory, "first.out")
            with open(out_path, "wb") as out:
                holder = subprocess.Popen([cli, *first, "--port", port], stdout=out,
                                          stderr=subprocess.PIPE)
            # A poller has the port once it has read; a listener once it is running a moment.
            if first[0] == "read":
                wait_for_lines(out_path, 2)
            else:
                time.sleep(1.5)
            if holder.poll() is not None:
                fail(f"{first[0]} ended before the second came: {holder.stderr.read()!r}")
            for second in seconds:
                second_refused(cli, port, holder.pid, second)
            holder.send_signal(signal.SIGTERM)
            holder.wait(timeout=30)
            if holder.returncode != 143:
                fail(f"{first[0]} after SIGTERM: {holder.returncode}")
            if first[0] == "read":
                attempts = [json.loads(line) for line in open(out_path)]
                attempts = [a for a in attempts if "summary" not in a]
                # SIGTERM may cut the last attempt short; every one before it was answered.
                harmed = [a for a in attempts[:-1] if a["cause"] != "ok" or a["value"] != 4242]
                if len(attempts) < 3 or harmed:
                    fail(f"the first poller was harmed: {harmed[:3]}")
            print(f"{first[0]} held {port}: {len(seconds)} second programs refused, holder named")
        slave.terminate()
        slave.wait(timeout=10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
