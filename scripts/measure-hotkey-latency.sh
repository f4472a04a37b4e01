#!/usr/bin/env bash
# How long an armed hotkey takes from its key's bytes to the order's first byte on the wire,
# with confirmations off, against each simulator on loopback (tws-sim, then dxtrade-sim):
# vellix-tui runs in a pseudo-terminal of its own (python3's pty, no tmux in between), a key is
# pressed PRESSES times (default 200) and each press is set against the simulator's receive
# time of that order in its log. scripts/hotkey_latency.py says how in detail. Prints
# p50/p90/p99/max in ms per simulator; the goal is a p99 under 5 ms. It reports, never fails
# on a figure. Run after a build, inside the private keyring (the DXtrade login moves into it):
#   scripts/with-keyring.sh scripts/measure-hotkey-latency.sh [PRESSES]
#   BUILD_DIR=build-release scripts/with-keyring.sh scripts/measure-hotkey-latency.sh 500
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
presses=${1:-200}
for program in tui/vellix-tui sim/tws/tws-sim sim/dxtrade-sim; do
  [ -x "$build/$program" ] || { echo "missing $build/$program: build first" >&2; exit 1; }
done
# shellcheck source=scripts/sim-lib.sh
source "$root/scripts/sim-lib.sh"
# A failed measurement keeps its folder (hotkey_latency.py names it).
work=""
cleanup() {
  stop_sim
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# measure BROKER SIMULATOR SCENARIO: the simulator with a fixed quote (SCENARIO), then the
# presses against it.
measure() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-latency.XXXXXX")
  echo "$3" >"$work/scenario.json"
  start_sim "$work" "$2" --log "$work/sim-log.jsonl" --scenario "$work/scenario.json"
  local status=0
  without_sim_pipes timeout 600 python3 "$root/scripts/hotkey_latency.py" "$1" "$build/tui/vellix-tui" \
    "$sim_address" "$work" "$presses" || status=$?
  stop_sim
  if [ "$status" -ne 0 ]; then work=""; exit "$status"; fi
  rm -rf "$work"
  work=""
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); build: $build"
# tws-sim's first tick step and no other for an hour; dxtrade-sim's ticks off.
measure ibkr "$build/sim/tws/tws-sim" '{"marketData": {"tickIntervalMs": 3600000}}'
measure dxtrade "$build/sim/dxtrade-sim" '{"push": {"quoteIntervalMs": 0}}'
