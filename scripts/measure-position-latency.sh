#!/usr/bin/env bash
# How long an IBKR position change takes from the wire to the consumer: tws-sim pushes PUSHES
# (default 100) changes of the AAPL position SPACING_MS apart (default 200), as TWS does after a
# fill, and `vellix-cli events` prints each as a Positions event. scripts/position_latency.py
# sets each push's send time in tws-sim's log against when its line was read. Prints
# p50/p90/p99/max in ms; the goal is within 100 ms. It reports, never fails on a figure.
#   scripts/measure-position-latency.sh [PUSHES] [SPACING_MS]
#   BUILD_DIR=build-release scripts/measure-position-latency.sh 500 50
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
pushes=${1:-100}
spacing=${2:-200}
for program in cli/vellix-cli sim/tws/tws-sim; do
  [ -x "$build/$program" ] || { echo "missing $build/$program: build first" >&2; exit 1; }
done
# shellcheck source=scripts/sim-lib.sh
source "$root/scripts/sim-lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-positions.XXXXXX")
cleanup() {
  stop_sim
  rm -rf "$work"
}
trap cleanup EXIT

# The pushes start 1.5 s after the client's START_API, once its subscription is open.
python3 - "$pushes" "$spacing" >"$work/scenario.json" <<'PY'
import json, sys
pushes, spacing = int(sys.argv[1]), int(sys.argv[2])
print(json.dumps({"positionPushes": [
    {"afterMs": 1500 + i * spacing, "account": "DU1234567", "symbol": "AAPL", "quantity": 1001 + i,
     "averageCost": 180} for i in range(pushes)]}))
PY
start_sim "$work" "$build/sim/tws/tws-sim" --log "$work/sim-log.jsonl" --scenario "$work/scenario.json"
cat >"$work/config.toml" <<TOML
[broker]
broker_type = "ibkr"
base_url = "https://gateway.example"
gateway_address = "$sim_address"
TOML
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); build: $build"
without_sim_pipes python3 "$root/scripts/position_latency.py" "$build/cli/vellix-cli" "$work/config.toml" \
  "$work/sim-log.jsonl" "$pushes" "$spacing"
