#!/usr/bin/env bash
# CPU and peak memory of vellix-tui at rest: the screen on tws-sim in a tmux pane (100x30),
# CPU time read from /proc/PID/stat over SECONDS (default 60) with no events, peak resident
# memory from /proc/PID/status (VmHWM). Run after a build, inside the private keyring:
#   scripts/with-keyring.sh scripts/measure-tui.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=${1:-60}
work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-measure.XXXXXX")
socket="vellix-measure-$$"
sim_pid=""
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/sim-out"
"$build/sim/tws/tws-sim" --port 0 >"$work/sim-out" 2>"$work/sim-stderr.txt" &
sim_pid=$!
exec {sim_out}<"$work/sim-out"
read -r -t 10 -u "$sim_out" first_line
gateway=${first_line#listening }
printf '[broker]\nbroker_type = "ibkr"\nbase_url = "%s"\ngateway_address = "%s"\n' "$gateway" "$gateway" >"$work/config.toml"

tmux -L "$socket" new-session -d -s m -x 100 -y 30 "$build/tui/vellix-tui -c $work/config.toml --symbol AAPL"
for _ in $(seq 100); do
  tmux -L "$socket" capture-pane -p -t m | grep -q CONNECTED && break
  sleep 0.1
done
pid=$(ps -o pid= --ppid "$(tmux -L "$socket" display -p -t m '#{pane_pid}')" | head -1 | tr -d ' ' || true)
[ -n "$pid" ] || pid=$(tmux -L "$socket" display -p -t m '#{pane_pid}')
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(cpu)
sleep "$seconds"
after=$(cpu)
awk -v used="$((after - before))" -v hz="$ticks" -v s="$seconds" \
  'BEGIN { printf "CPU at rest: %.3f %% of one core over %d s\n", 100 * used / hz / s, s }'
grep VmHWM "/proc/$pid/status" | awk '{ printf "Peak RSS: %.1f MB\n", $2 / 1024 }'
