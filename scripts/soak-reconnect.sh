#!/usr/bin/env bash
# The screen left open across scripted faults, one every INTERVAL seconds (default 120) for
# MINUTES (default 30), against each simulator in turn: tws-sim drops every socket or restarts
# (down 5 s), dxtrade-sim drops the push channel or expires the session. Prints the screen's
# resident memory, threads and open file descriptors at the start and at the end, the number
# of gaps it reconciled, and whether it was CONNECTED at the end. Not a test: no threshold,
# the figures are for a person to read (the goal is no growth).
# Run after a build, inside the private keyring (the DXtrade login moves into it):
#   scripts/with-keyring.sh scripts/soak-reconnect.sh [MINUTES [INTERVAL]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
minutes=${1:-30}
interval=${2:-120}
work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-soak.XXXXXX")
socket="vellix-soak-$$"
# shellcheck source=scripts/sim-lib.sh
source "$root/scripts/sim-lib.sh"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  stop_sim
  rm -rf "$work"
}
trap cleanup EXIT

# faults KIND_A KIND_B FIELD: a fault every interval for the soak's length, the two kinds in
# turn, as a JSON list; FIELD is the simulator's name for the time ("afterSeconds" or "at").
faults() {
  python3 - "$1" "$2" "$3" "$minutes" "$interval" <<'PY'
import json, sys
a, b, field, minutes, interval = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5])
out, t, i = [], interval, 0
while t < minutes * 60:
    kind = a if i % 2 == 0 else b
    fault = {field: t, "kind": kind}
    if kind == "restart":
        fault["downSeconds"] = 5
    if field == "at":
        fault["from"] = "start"
    out.append(fault)
    t, i = t + interval, i + 1
print(json.dumps({"faults": out}))
PY
}

# start_screen CONFIG: vellix-tui in a fresh pane, 170 columns wide so the log shows whole
# summaries; sets pid once the screen shows CONNECTED.
start_screen() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  # A server still going away refuses the new session ("server exited unexpectedly").
  sleep 1
  without_sim_pipes tmux -L "$socket" new-session -d -s s -x 170 -y 40 \
    "env LANG=C.UTF-8 TERM=xterm-256color $build/tui/vellix-tui -c $1"
  for _ in $(seq 300); do
    if tmux -L "$socket" capture-pane -p -t s | grep -q CONNECTED; then break; fi
    sleep 0.1
  done
  pid=$(ps -o pid= --ppid "$(tmux -L "$socket" display -p -t s '#{pane_pid}')" | head -1 | tr -d ' ' || true)
  # env execs the screen in the pane's own process when nothing stands between them.
  [ -n "$pid" ] || pid=$(tmux -L "$socket" display -p -t s '#{pane_pid}')
  [ -d "/proc/$pid" ] || { echo "the screen did not start" >&2; tmux -L "$socket" capture-pane -p -t s >&2; exit 1; }
}

figures() {
  local rss threads fds
  rss=$(awk '/VmRSS/ { printf "%.1f MB", $2 / 1024 }' "/proc/$pid/status")
  threads=$(awk '/Threads/ { print $2 }' "/proc/$pid/status")
  fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
  echo "$1: RSS $rss, threads $threads, open file descriptors $fds"
}

# soak LABEL CONFIG SIM_LOG: the screen for the soak's length, its figures at both ends.
soak() {
  start_screen "$2"
  sleep 5
  figures "$1 start"
  sleep $((minutes * 60 + 20))
  figures "$1 end"
  # Each session after the first is a reconnect: a START_API on TWS, a login on DXtrade.
  local sessions
  sessions=$(grep -cE '"msg":"START_API"|"target":"/api/auth/login"' "$3" || true)
  echo "$1: sessions the simulator saw: ${sessions:-0} (the first and one per reconnect)"
  tmux -L "$socket" capture-pane -p -t s | head -1 | grep -qF "│ CONNECTED │" &&
    echo "$1: CONNECTED at the end" || echo "$1: NOT connected at the end"
  tmux -L "$socket" capture-pane -p -t s | grep -E "While disconnected|Reconnect" | tail -3 | cut -c1-160 || true
  stop_sim
}

faults drop restart afterSeconds >"$work/tws.json"
start_sim "$work" "$build/sim/tws/tws-sim" --scenario "$work/tws.json" --log "$work/tws-log.jsonl"
cat >"$work/tws.toml" <<CONFIG
[broker]
broker_type = "ibkr"
base_url = "https://gateway.example"
gateway_address = "$sim_address"
client_id = 77

[tui]
watchlist = ["AAPL", "MSFT"]
debug_log = "$work/debug-ibkr.log"
CONFIG
soak ibkr "$work/tws.toml" "$work/tws-log.jsonl"

faults dropPush expireSession at >"$work/dx.json"
start_sim "$work" "$build/sim/dxtrade-sim" --scenario "$work/dx.json" --log "$work/dx-log.jsonl"
cat >"$work/dx.toml" <<CONFIG
[broker]
base_url = "$sim_address"
username = "demo"
password = "demo-password"

[tui]
watchlist = ["AAPL"]
debug_log = "$work/debug-dxtrade.log"
CONFIG
soak dxtrade "$work/dx.toml" "$work/dx-log.jsonl"
