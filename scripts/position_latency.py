#!/usr/bin/env python3
"""Wire-to-consumer latency of an IBKR position change: tws-sim pushes POSITION_DATA, vellix-cli
events prints the Positions event.

    position_latency.py VELLIX_CLI CONFIG SIM_LOG PUSHES SPACING_MS

tws-sim runs already (measure-position-latency.sh starts it with PUSHES position pushes of AAPL
SPACING_MS apart, the quantity 1001, 1002, ... so each push is told from the others), logging to
SIM_LOG. Runs `vellix-cli -c CONFIG events` and stamps each line it prints as it is read
(CLOCK_REALTIME, the clock of the log's sentUs: when tws-sim handed the push to the socket's write). For
each push sent, the latency is the first Positions line showing AAPL at that quantity, less the
push's sentUs. Prints p50/p90/p99/max in milliseconds; it checks nothing (a push with no line is
counted as missing).
"""
import json
import statistics
import subprocess
import sys
import threading
import time


def now_us():
    return time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000


def main():
    cli, config, sim_log, pushes, spacing_ms = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    seconds = 3 + (1500 + pushes * spacing_ms) // 1000
    events = subprocess.Popen([cli, "-c", config, "events", "--seconds", str(seconds)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    shown = {}  # AAPL quantity -> when its first Positions line was read
    def read():
        for line in events.stdout:
            stamp = now_us()
            event = json.loads(line)
            if event.get("event") != "Positions":
                continue
            for position in event["payload"]["positions"]:
                if position.get("symbol") == "AAPL":
                    shown.setdefault(position.get("quantity"), stamp)
    reader = threading.Thread(target=read)
    reader.start()
    events.wait()
    reader.join()

    sent = {}
    with open(sim_log) as log:
        for line in log:
            entry = json.loads(line)
            if entry.get("dir") == "out" and entry.get("msg") == "POSITION_DATA" and entry.get("symbol") == "AAPL":
                sent[entry["quantity"]] = entry["sentUs"]
    latencies = sorted((shown[q] - us) / 1000 for q, us in sent.items() if q in shown)
    missing = len([q for q in sent if q not in shown])
    if not latencies:
        print(f"no push reached the consumer ({len(sent)} sent)")
        return 1
    def pct(p):
        return latencies[min(len(latencies) - 1, int(round(p / 100 * (len(latencies) - 1))))]
    print(f"pushes sent {len(sent)}, shown {len(latencies)}, missing {missing}: "
          f"p50 {statistics.median(latencies):.2f} ms, p90 {pct(90):.2f} ms, p99 {pct(99):.2f} ms, "
          f"max {latencies[-1]:.2f} ms (goal: within 100 ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
