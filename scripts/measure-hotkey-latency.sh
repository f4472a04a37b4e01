#!/usr/bin/env bash
# How long an armed hotkey takes from its key's bytes to the order's first byte on the wire,
# with confirmations off, against each simulator on loopback (tws-sim, then dxtrade-sim),
# each behind a relay that holds every byte DELAYS ms each way (default 0, 10 and 50: a link
# with that one-way delay, scripts/delay_proxy.py): vellix-tui runs in a pseudo-terminal of
# its own (python3's pty, no tmux in between), a key is pressed PRESSES times (default 200)
# and each press is set against the simulator's receive time of that order in its log.
# scripts/hotkey_latency.py says how in detail. Prints p50/p90/p99/max in ms per simulator
# and delay, and the same above the floor, the one-way delay no order can beat; the goal is a
# p99 within the delay plus 3 ms on both brokers. It reports, never fails on a figure. Run
# after a build, inside the private keyring (the DXtrade login moves into it):
#   scripts/with-keyring.sh scripts/measure-hotkey-latency.sh [PRESSES]
#   BUILD_DIR=build-release DELAYS="0 25" scripts/with-keyring.sh scripts/measure-hotkey-latency.sh 500
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
presses=${1:-200}
delays=${DELAYS:-0 10 50}
for program in tui/vellix-tui sim/tws/tws-sim sim/dxtrade-sim; do
  [ -x "$build/$program" ] || { echo "missing $build/$program: build first" >&2; exit 1; }
done
# shellcheck source=scripts/sim-lib.sh
source "$root/scripts/sim-lib.sh"
# A failed measurement keeps its folder (hotkey_latency.py names it).
work=""
proxy_pid=""
proxy_in=""
proxy_address=""
cleanup() {
  stop_proxy
  stop_sim
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# start_proxy WORK DELAY_MS HOST:PORT: the relay in front of HOST:PORT, its standard input a
# pipe this shell holds (it stops when the pipe closes), its errors in WORK/proxy-stderr.txt;
# sets proxy_address to its HOST:PORT.
start_proxy() {
  local first_line proxy_out
  mkfifo "$1/proxy-in" "$1/proxy-out"
  python3 "$root/scripts/delay_proxy.py" "$2" "$3" <"$1/proxy-in" >"$1/proxy-out" 2>"$1/proxy-stderr.txt" &
  proxy_pid=$!
  exec {proxy_in}>"$1/proxy-in"
  exec {proxy_out}<"$1/proxy-out"
  if ! read -r -t 30 -u "$proxy_out" first_line || [[ "$first_line" != "listening "* ]]; then
    echo "delay_proxy.py did not start:" >&2
    cat "$1/proxy-stderr.txt" >&2
    exit 1
  fi
  exec {proxy_out}<&-
  proxy_address=${first_line#listening }
}

stop_proxy() {
  if [ -n "$proxy_in" ]; then exec {proxy_in}>&-; fi
  proxy_in=""
  if [ -n "$proxy_pid" ]; then
    for _ in $(seq 50); do kill -0 "$proxy_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
  fi
  proxy_pid=""
}

# measure BROKER SIMULATOR SCENARIO DELAY_MS: the simulator with a fixed quote (SCENARIO)
# behind the relay, then the presses against it.
measure() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-latency.XXXXXX")
  echo "$3" >"$work/scenario.json"
  start_sim "$work" "$2" --log "$work/sim-log.jsonl" --scenario "$work/scenario.json"
  # dxtrade-sim names its address with a scheme (http://HOST:PORT), tws-sim without.
  local scheme=""
  if [[ "$sim_address" == *"://"* ]]; then scheme=${sim_address%%://*}://; fi
  start_proxy "$work" "$4" "${sim_address#*://}"
  local status=0
  # Neither the screen nor anything it leaves behind holds the relay's or the simulator's pipe.
  (
    exec {proxy_in}>&-
    without_sim_pipes timeout 600 python3 "$root/scripts/hotkey_latency.py" "$1" "$build/tui/vellix-tui" \
      "$scheme$proxy_address" "$work" "$presses" "$4"
  ) || status=$?
  stop_proxy
  stop_sim
  if [ "$status" -ne 0 ]; then work=""; exit "$status"; fi
  rm -rf "$work"
  work=""
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); build: $build"
for delay in $delays; do
  # tws-sim's first tick step and no other for an hour; dxtrade-sim's ticks off.
  measure ibkr "$build/sim/tws/tws-sim" '{"marketData": {"tickIntervalMs": 3600000}}' "$delay"
  measure dxtrade "$build/sim/dxtrade-sim" '{"push": {"quoteIntervalMs": 0}}' "$delay"
done
