#!/usr/bin/env python3
"""Key-to-wire latency of an armed hotkey: vellix-tui in a pseudo-terminal against a simulator.

    hotkey_latency.py ibkr|dxtrade VELLIX_TUI ADDRESS WORK [PRESSES [FLOOR_MS]]

The simulator runs already (measure-hotkey-latency.sh starts it, with a fixed quote), at
ADDRESS (its own, or a relay's in front of it), logging to WORK/sim-log.jsonl. Starts vellix-tui armed with `confirm_orders = false`
in a pseudo-terminal of its own (no terminal emulator in between), presses limit_buy hotkeys
PRESSES times (default 200) and reads, from the simulator's log, when each order's first byte
arrived. Both clocks are CLOCK_REALTIME on this machine: the press is timed just before its
byte is written to the terminal, the arrival is when the simulator read the order's first
bytes (tws-sim: the read holding the PLACE_ORDER's first byte; dxtrade-sim: the read that
completed the request's header block; an order sent after a margin pre-check counts from the
pre-check's). The repeat guard drops the same chord on the same
symbol within 500 ms, so the presses rotate over five chords 120 ms apart: each chord comes
back after 600 ms, and the previous order was answered long before. The first five presses
warm up and are not counted. Prints p50/p90/p99/max in milliseconds, and with FLOOR_MS (the
relay's one-way delay, below which no order can arrive) the same above that floor; it checks
nothing.
"""
import fcntl
import json
import os
import pty
import signal
import statistics
import struct
import sys
import termios
import threading
import time

CHORDS = [("Shift+!", b"!"), ("Shift+@", b"@"), ("Shift+#", b"#"), ("Shift+$", b"$"), ("Shift+%", b"%")]
SPACING_S = 0.12
WARM_UP = 5


def now_us():
    return time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000


def config_text(broker, address, work):
    hotkeys = "".join(
        f'\n[[hotkeys]]\nkey = "{key}"\naction = "limit_buy"\nquantity = 1\n' for key, _ in CHORDS)
    if broker == "ibkr":
        head = (f'[broker]\nbroker_type = "ibkr"\nbase_url = "{address}"\n'
                f'gateway_address = "{address}"\nclient_id = 2001\n')
    else:
        head = f'[broker]\nbase_url = "{address}"\nusername = "demo"\npassword = "demo-password"\n'
    return (head + f'\n[tui]\nwatchlist = ["AAPL"]\ndebug_log = "{work}/tui-debug.log"\n'
            'confirm_orders = false\n' + hotkeys)


class Terminal:
    """The program on a pseudo-terminal; what it draws is read and dropped all the time (a
    terminal that is not read blocks its writer)."""

    def __init__(self, argv):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ.update({"TERM": "xterm-256color", "LANG": "C.UTF-8"})
            os.execv(argv[0], argv)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 45, 160, 0, 0))
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return

    def press(self, data):
        at = now_us()
        os.write(self.fd, data)
        return at

    def close(self):
        try:
            os.write(self.fd, b"q")
            for _ in range(50):
                if os.waitpid(self.pid, os.WNOHANG)[0]:
                    return
                time.sleep(0.1)
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)
        except (OSError, ChildProcessError):
            pass


def wait_for_log(log_path, text, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(log_path) and text in open(log_path, "rb").read():
            return
        time.sleep(0.1)
    sys.exit(f"the simulator's log never showed {text!r}: the screen did not connect")


def arrivals(broker, log_path):
    """Receive times (us) of each order's first request, of the order request itself, and how
    many of the orders followed a pre-check (DXtrade's, which vellix-cli sends first)."""
    first, order, checked = [], [], 0
    check_at = None
    with open(log_path, encoding="utf-8") as f:
        for raw in f:
            try:
                e = json.loads(raw)
            except json.JSONDecodeError:
                continue
            if broker == "ibkr" and e.get("msg") == "PLACE_ORDER":
                first.append(e["receivedUs"])
                order.append(e["receivedUs"])
            elif broker == "dxtrade" and e.get("kind") == "request":
                path = e["target"].split("?")[0]
                if path == "/api/prospectiveMetrics/orders/single":
                    check_at = e["receivedUs"]
                elif path == "/api/orders/single":
                    first.append(check_at if check_at is not None else e["receivedUs"])
                    order.append(e["receivedUs"])
                    checked += check_at is not None
                    check_at = None
    return first, order, checked


def summary(name, delays_us, floor_ms=None):
    ms = sorted(d / 1000 for d in delays_us)
    q = statistics.quantiles(ms, n=100, method="inclusive")
    figures = [q[49], q[89], q[98], ms[-1]]

    def line(values):
        return " ".join(f"{label}={v:.2f} ms" for label, v in zip(("p50", "p90", "p99", "max"), values))

    text = f"{name}: n={len(ms)} {line(figures)}"
    if floor_ms is not None:
        text += f"\n    above the {floor_ms:g} ms floor: {line(v - floor_ms for v in figures)}"
    return text


def main():
    if len(sys.argv) not in (5, 6, 7) or sys.argv[1] not in ("ibkr", "dxtrade"):
        sys.exit(__doc__)
    broker, tui, address, work = sys.argv[1:5]
    presses = int(sys.argv[5]) if len(sys.argv) >= 6 else 200
    floor_ms = float(sys.argv[6]) if len(sys.argv) == 7 else None
    log_path = os.path.join(work, "sim-log.jsonl")
    terminal = None
    try:
        config = os.path.join(work, "config.toml")
        with open(config, "w") as f:
            f.write(config_text(broker, address, work))
        terminal = Terminal([tui, "-c", config, "--symbol", "AAPL"])
        # Curses redraws only what changed, so the screen's bytes are no reliable text: the
        # simulator's log tells when the screen has asked for its quotes.
        wait_for_log(log_path, rb'"REQ_MKT_DATA"' if broker == "ibkr" else rb'"target":"/api/marketdata"', 40)
        time.sleep(2.0)
        terminal.press(b"a")
        time.sleep(0.5)

        pressed = []
        for i in range(WARM_UP + presses):
            pressed.append(terminal.press(CHORDS[i % len(CHORDS)][1]))
            time.sleep(SPACING_S)
        time.sleep(1.0)
        first, order, checked = arrivals(broker, log_path)
        if len(first) != len(pressed):
            sys.exit(f"{len(pressed)} presses but {len(first)} orders reached {broker}'s simulator "
                     f"(not armed, or presses dropped; logs kept in {work})")
        counted = range(WARM_UP, len(pressed))
        floor = f", one-way delay {floor_ms:g} ms" if floor_ms is not None else ""
        print(f"{broker}{floor}: {presses} presses, {len(CHORDS)} chords rotated {SPACING_S * 1000:.0f} ms "
              f"apart, {WARM_UP} warm-up presses left out")
        print(summary("  key to the order's first byte", [first[i] - pressed[i] for i in counted], floor_ms))
        if checked:
            # A pre-check went first: the order itself came a round trip later.
            print(f"  {checked} of {len(order)} orders followed a margin pre-check")
            print(summary("  key to the order request after the pre-check",
                          [order[i] - pressed[i] for i in counted], floor_ms))
    finally:
        if terminal:
            terminal.close()


if __name__ == "__main__":
    main()
