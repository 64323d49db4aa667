#!/usr/bin/env python3
"""modbus-rtu-cli listen --pcap read back by Wireshark's own dissector (tshark): the simulated
slave plays a conversation onto a pty, the monitor writes its capture (each frame a UDP datagram,
requests to port 5020 and replies from it, so that the dissector tells query from response), and
tshark, told that port 5020 carries Modbus/RTU, decodes every frame to the slave address and
function code the monitor recorded.

Usage: check_listen_pcap.py CLI SLAVE_SIM. Exit 77 (skipped) where tshark is not installed.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MBRTU_PORT = "mbrtu.udp.port:5020"


def main():
    cli, sim = sys.argv[1], sys.argv[2]
    if shutil.which("tshark") is None:
        print("tshark is not installed (scripts/install-deps.sh installs it)")
        return 77
    with tempfile.TemporaryDirectory() as directory:
        log = os.path.join(directory, "played.jsonl")
        capture = os.path.join(directory, "heard.pcap")
        player = subprocess.Popen([sim, "--play", "--burst", "32", "--transactions", "24",
                                   "--linger-ms", "1500", "--log", log], stdout=subprocess.PIPE)
        path = player.stdout.readline().decode().strip()
        listen = subprocess.Popen([cli, "listen", "--port", path, "--baud", "19200",
                                   "--pcap", capture], stdout=subprocess.PIPE)
        deadline = time.time() + 60
        while time.time() < deadline:
            if os.path.exists(log) and '"played"' in open(log).read():
                break
            time.sleep(0.1)
        time.sleep(0.3)
        listen.send_signal(signal.SIGINT)
        out, _ = listen.communicate(timeout=10)
        player.wait(timeout=10)
        if listen.returncode != 130:
            print("listen ended with", listen.returncode)
            return 1
        records = [json.loads(line)["frame"] for line in out.decode().splitlines()
                   if line.startswith('{"frame"')]
        records = [r for r in records if r["kind"] != "noise"]
        decoded = subprocess.run(
            ["tshark", "-r", capture, "-o", MBRTU_PORT, "-T", "fields", "-e", "mbrtu.unit_id",
             "-e", "modbus.func_code"], capture_output=True, text=True, check=True).stdout
        packets = [line.split("\t") for line in decoded.splitlines()]
    if len(packets) != len(records) or len(records) < 40:
        print(f"{len(packets)} packets decoded, {len(records)} frames recorded")
        return 1
    checked = 0
    for number, (packet, record) in enumerate(zip(packets, records), start=1):
        if record["kind"] != "frame":
            continue
        if packet[0] != str(record["slave"]) or packet[1] != str(record["function"]):
            print(f"packet {number}: tshark {packet}, monitor {record['slave']} "
                  f"{record['function']} {record['hex']}")
            return 1
        checked += 1
    print(f"{checked} frames decoded alike")
    return 0


if __name__ == "__main__":
    sys.exit(main())
