#!/usr/bin/env bash
# A held ] on a working order over a slow link: vellix-tui in tmux against each simulator
# (tws-sim, then dxtrade-sim) behind a relay that holds every byte DELAY ms each way (default
# 50, scripts/delay_proxy.py), armed, its AMD buy limit at 150.00 selected, and ] pressed every
# 33 ms (a keyboard's auto-repeat) for SECONDS (default 3). Reports per broker the presses, the
# changes that reached the simulator (its log), the final price against 150.00 plus the presses
# times the tick (0.01), and the shortest gap between two changes on the wire, which a second
# change in flight would bring below the link's round trip. It reports, never fails on a
# figure. Run after a build, inside the private keyring (the DXtrade login moves into it):
#   scripts/with-keyring.sh scripts/measure-held-move.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=${1:-3}
delay=${DELAY:-50}
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }
for program in tui/vellix-tui sim/tws/tws-sim sim/dxtrade-sim; do
  [ -x "$build/$program" ] || { echo "missing $build/$program: build first" >&2; exit 1; }
done
# shellcheck source=scripts/sim-lib.sh
source "$root/scripts/sim-lib.sh"
work=""
socket="vellix-held-move-$$"
proxy_pid=""
proxy_in=""
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  stop_proxy
  stop_sim
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

screen() { tmux -L "$socket" capture-pane -p -t held; }
keys() { tmux -L "$socket" send-keys -t held "$@"; }
wait_for() {
  local deadline=$((SECONDS + ${2:-10}))
  until screen | grep -qF -- "$1"; do
    [ $SECONDS -lt $deadline ] || { echo "the screen never showed \"$1\":" >&2; screen >&2; exit 1; }
    sleep 0.1
  done
}

# start_proxy DELAY_MS HOST:PORT: sets proxy_address; the relay stops when its input closes.
start_proxy() {
  local first_line proxy_out
  mkfifo "$work/proxy-in" "$work/proxy-out"
  python3 "$root/scripts/delay_proxy.py" "$1" "$2" <"$work/proxy-in" >"$work/proxy-out" \
    2>"$work/proxy-stderr.txt" &
  proxy_pid=$!
  exec {proxy_in}>"$work/proxy-in"
  exec {proxy_out}<"$work/proxy-out"
  read -r -t 30 -u "$proxy_out" first_line || { cat "$work/proxy-stderr.txt" >&2; exit 1; }
  exec {proxy_out}<&-
  proxy_address=${first_line#listening }
}
stop_proxy() {
  if [ -n "$proxy_in" ]; then exec {proxy_in}>&-; fi
  proxy_in=""
  if [ -n "$proxy_pid" ]; then
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
  fi
  proxy_pid=""
}

# measure BROKER SIMULATOR SCENARIO ORDER_ID
measure() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-held-move.XXXXXX")
  echo "$3" >"$work/scenario.json"
  start_sim "$work" "$2" --log "$work/sim-log.jsonl" --scenario "$work/scenario.json"
  local scheme=""
  if [[ "$sim_address" == *"://"* ]]; then scheme=${sim_address%%://*}://; fi
  start_proxy "$delay" "${sim_address#*://}"
  local address=$scheme$proxy_address
  if [ "$1" = ibkr ]; then
    printf '[broker]\nbroker_type = "ibkr"\nbase_url = "%s"\ngateway_address = "%s"\nclient_id = 2001\n' \
      "$address" "$address" >"$work/config.toml"
  else
    printf '[broker]\nbase_url = "%s"\nusername = "demo"\npassword = "demo-password"\n' "$address" \
      >"$work/config.toml"
  fi
  printf '\n[tui]\nwatchlist = ["AMD"]\ndebug_log = "%s/tui-debug.log"\n' "$work" >>"$work/config.toml"
  tmux -L "$socket" new-session -d -s held -x 160 -y 45 \
    "exec {proxy_in}>&-; $build/tui/vellix-tui -c $work/config.toml"
  wait_for CONNECTED 60
  wait_for "150.00"
  keys a
  wait_for ARMED
  keys Tab Tab
  local tries
  for tries in 1 2 3 4 5 6; do
    screen | grep -qE "> .* $4\$" && break
    keys Down
    sleep 0.2
  done
  # The instrument's tick comes with its details, asked for once the symbol is focused.
  sleep 2
  local presses=0 end
  end=$(($(date +%s%N) + seconds * 1000000000))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    keys ']'
    presses=$((presses + 1))
    sleep 0.033
  done
  # Until the wire has been quiet for two seconds.
  local last="" now
  while true; do
    sleep 2
    now=$(wc -l <"$work/sim-log.jsonl")
    [ "$now" != "$last" ] || break
    last=$now
  done
  python3 - "$1" "$work/sim-log.jsonl" "$presses" "$delay" "$root/tests/e2e/wire_orders.py" <<'PY'
import subprocess, sys
broker, log, presses, delay, wire = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
lines = subprocess.run([sys.executable, wire, log, "--times"], capture_output=True, text=True).stdout.split("\n")
changes = [(int(t), text) for t, text in (l.split("\t", 1) for l in lines if "AMD LIMIT" in l)]
final = changes[-1][1].split("AMD LIMIT ")[1].split()[0] if changes else "-"
gaps = [(b[0] - a[0]) / 1000 for a, b in zip(changes, changes[1:])]
print(f"{broker}: {presses} presses over a {delay} ms link: {len(changes)} changes sent, "
      f"final price {final} (start 150.00 + {presses} ticks = {150 + presses / 100:.2f}), "
      f"shortest gap between changes {min(gaps):.1f} ms (round trip {2 * delay} ms)" if gaps else
      f"{broker}: {presses} presses, {len(changes)} changes, final price {final}")
PY
  if [ -n "${SHOW_SCREEN:-}" ]; then screen; fi
  tmux -L "$socket" kill-server 2>/dev/null || true
  stop_proxy
  stop_sim
  rm -rf "$work"
  work=""
}

ibkr_scenario='{"marketData": {"tickIntervalMs": 3600000},
 "openOrders": [{"orderId": 11, "permId": 1840001, "clientId": 2001, "account": "DU1234567", "symbol": "AMD",
   "action": "BUY", "quantity": 10, "orderType": "LMT", "limitPrice": 150.0, "tif": "GTC", "status": "Submitted"}]}'
measure ibkr "$build/sim/tws/tws-sim" "$ibkr_scenario" 11
measure dxtrade "$build/sim/dxtrade-sim" '{"push": {"quoteIntervalMs": 0}}' 7730001
