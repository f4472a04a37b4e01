#!/usr/bin/env bash
# CPU and peak memory of vellix-tui, each run in a tmux pane (100x30) as a trader would see it:
#   at rest  on tws-sim, which sends nothing once the session is up;
#   ticking  on dxtrade-sim pushing a QUOTE of the one symbol the screen watches (account
#            9120002, one position, nothing else watched) every TICK_MS (default 8): its timer
#            is re-armed after each tick, so 8 ms gives about 100 ticks a second (and a TRADE
#            every fifth tick); the rate really reached is printed.
# CPU time (user + system) comes from /proc/PID/stat over SECONDS (default 60) after the screen
# shows CONNECTED; peak resident memory from VmHWM in /proc/PID/status at the end. The ticks
# the simulator really sent in the window are counted with strace on the simulator (its
# sendmsg calls, one per WebSocket frame), not on the screen, so the screen runs untraced.
# Run after a build, inside the private keyring (the DXtrade login moves into it):
#   scripts/with-keyring.sh scripts/measure-tui.sh [SECONDS]
#   TICK_MS=10 scripts/with-keyring.sh scripts/measure-tui.sh 30
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=${1:-60}
tick_ms=${TICK_MS:-8}
work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-measure.XXXXXX")
socket="vellix-measure-$$"
# shellcheck source=scripts/sim-lib.sh
source "$root/scripts/sim-lib.sh"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  stop_sim
  rm -rf "$work"
}
trap cleanup EXIT

# start_screen CONFIG: vellix-tui in a fresh pane; sets pid once the screen shows CONNECTED.
start_screen() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  without_sim_pipes tmux -L "$socket" new-session -d -s m -x 100 -y 30 \
    "env LANG=C.UTF-8 TERM=xterm-256color $build/tui/vellix-tui -c $1"
  local connected=""
  for _ in $(seq 300); do
    if tmux -L "$socket" capture-pane -p -t m | grep -q CONNECTED; then connected=1; break; fi
    sleep 0.1
  done
  [ -n "$connected" ] || { echo "the screen never showed CONNECTED" >&2; tmux -L "$socket" capture-pane -p -t m >&2; exit 1; }
  pid=$(ps -o pid= --ppid "$(tmux -L "$socket" display -p -t m '#{pane_pid}')" | head -1 | tr -d ' ' || true)
  [ -n "$pid" ] || pid=$(tmux -L "$socket" display -p -t m '#{pane_pid}')
}

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

# measure LABEL: CPU over the window and peak RSS of the screen.
measure() {
  local before after
  before=$(cpu)
  sleep "$seconds"
  after=$(cpu)
  awk -v label="$1" -v used="$((after - before))" -v hz="$ticks" -v s="$seconds" \
    'BEGIN { printf "%s: CPU %.3f %% of one core over %d s\n", label, 100 * used / hz / s, s }'
  awk -v label="$1" '/VmHWM/ { printf "%s: peak RSS %.1f MB\n", label, $2 / 1024 }' "/proc/$pid/status"
}

# At rest on tws-sim.
start_sim "$work" "$build/sim/tws/tws-sim"
address=$sim_address
printf '[broker]\nbroker_type = "ibkr"\nbase_url = "%s"\ngateway_address = "%s"\n' "$address" "$address" >"$work/rest.toml"
start_screen "$work/rest.toml"
measure "At rest (tws-sim, no events)"
stop_sim

# About 100 quote ticks a second on dxtrade-sim.
printf '{"push": {"quoteIntervalMs": %d}}\n' "$tick_ms" >"$work/ticks.json"
start_sim "$work" "$build/sim/dxtrade-sim" --scenario "$work/ticks.json"
address=$sim_address
cat >"$work/ticks.toml" <<CONFIG
[broker]
base_url = "$address"
username = "demo"
password = "demo-password"

[account]
id = "9120002"
CONFIG
start_screen "$work/ticks.toml"
# Let the first subscription settle before the window opens.
sleep 2
strace -f -e trace=sendmsg,sendto,write,writev -s 64 -o "$work/sim-calls.txt" -p "$sim_pid" 2>/dev/null &
tracer=$!
measure "Ticking (dxtrade-sim)"
kill -INT "$tracer" 2>/dev/null || true
wait "$tracer" 2>/dev/null || true
awk -v s="$seconds" '/QUOTE/ { q++ } /TRADE/ { t++ }
  END { printf "Ticking (dxtrade-sim): the simulator sent %.1f QUOTE and %.1f TRADE frames/s in the window\n", q / s, t / s }' \
  "$work/sim-calls.txt"
