#!/usr/bin/env bash
# vellix-tui end to end against dxtrade-sim, in a tmux pane read back with capture-pane:
#   tui_dxtrade_test.sh VELLIX_TUI DXTRADE_SIM VELLIX_CLI
# One simulator and one screen serve every case (DXtrade's connect waits about 5 s by
# design); each case prints "ok <case>" or fails the run with the screen shown. Runs inside
# a private keyring (the first start moves the login into it). Skipped (77) without tmux.
set -euo pipefail
tui=$1
dxtrade_sim=$2
cli=$3
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

# shellcheck source=tests/e2e/tmux_lib.sh
source "$(dirname "$0")/tmux_lib.sh"
e2e_setup tui-dx
describe_failure() {
  echo "----- dxtrade-sim stderr -----"
  cat "$work/sim-stderr.txt" 2>/dev/null || true
  echo "----- vellix-tui debug log -----"
  tail -n 40 "$work/tui-debug.log" 2>/dev/null || true
}

# start_dxtrade PORT: dxtrade-sim on PORT (0: any free one); sets base_url.
start_dxtrade() {
  start_sim "$work" "$dxtrade_sim" --port "$1" --log "$work/sim-log.jsonl"
  base_url=$sim_address
}

# nvda_quote: the watchlist's bid and ask of NVDA ("121.48 121.50"), empty before one came.
nvda_quote() { screen | grep -oE 'NVDA +[0-9]+\.[0-9]+ +[0-9]+\.[0-9]+' | head -1 | tr -s ' ' | cut -d' ' -f2-; }

start_dxtrade 0
port=${base_url##*:}
cat >"$work/config.toml" <<CONFIG
[broker]
base_url = "$base_url"
username = "demo"
password = "demo-password"

[tui]
watchlist = ["NVDA"]
debug_log = "$work/tui-debug.log"
# The disconnect case is that of r alone.
reconnect = false
CONFIG

# Wide enough for the watchlist beside the positions and orders, and every row of them.
start_tui_pane 160 45 "$tui" -c "$work/config.toml"
wait_for "CONNECTED" 40

# Start-up: the header, the account's figures, its positions (NVDA's known only by its
# instrument id) and its working orders (the completed and cancelled ones left out).
expect_texts "the start-up screen" "dxtrade" "9120001 (PAPER-9120001)" "PAPER" "SAFE" \
  "104812.37" "74113.02" "78421.15" "+495.35" "26391.22" \
  "Positions (4)" "TSLA" "-20.0" "178.50" "118.20" \
  "Working orders (2)" "7730001" "7730002" "150.00" "195.00" "WORKING"
if screen | grep -qE '7730003|7730004'; then fail "a final order is listed as working"; fi
echo "ok start-up screen"

# A quote tick: the simulator moves NVDA's price every second; the watchlist follows.
deadline=$((SECONDS + 10))
first=""
while [ -z "$first" ] && [ $SECONDS -lt $deadline ]; do first=$(nvda_quote); sleep 0.1; done
[ -n "$first" ] || fail "NVDA never got a quote in the watchlist"
deadline=$((SECONDS + 20))
while [ "$(nvda_quote)" = "$first" ] && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
[ "$(nvda_quote)" != "$first" ] || fail "NVDA's quote stayed at $first"
echo "ok quote tick ($first -> $(nvda_quote))"

# The chart of the focused symbol stands beside the watchlist; DXtrade has no history to
# give, so its candles are the ticks seen since start, and no warning says otherwise.
wait_for "Chart NVDA 1 min"
screen | grep -F "Watchlist" | grep -qF "Chart NVDA 1 min" || fail "the chart does not stand beside the watchlist"
deadline=$((SECONDS + 10))
while ! screen | grep -qE '[▒█]' && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
screen | grep -qE '[▒█]' || fail "the chart shows no candle from NVDA's ticks"
if screen | grep -qF "Chart of NVDA"; then fail "the chart's missing history was reported as a failure"; fi
echo "ok the chart from the ticks seen since start"

# An order placed elsewhere (vellix-cli, its own session) reaches the orders pane by push.
timeout 60 "$cli" -c "$work/config.toml" place NVDA BUY 3 --price 100 --yes >"$work/cli-out.txt" 2>&1 ||
  { cat "$work/cli-out.txt"; fail "vellix-cli could not place the order"; }
wait_for "Working orders (3)" 15
wait_for "7740001"
echo "ok order placed through vellix-cli"

# The platform goes away: DISCONNECTED with the last data kept on screen; r fails while it is
# away and leaves the screen usable, and connects anew once it is back.
crash_sim
wait_for "DISCONNECTED" 15
expect_texts "the disconnected screen" "TSLA" "104812.37" "7740001" "r Reconnect"
keys r
wait_for "Connection failed: broker unreachable" 30
if screen | grep -qF "config error"; then fail "a lost broker was logged as a config error"; fi
wait_for "r Reconnect"
start_dxtrade "$port"
keys r
wait_for "Connected again" 40
wait_gone "DISCONNECTED"
expect_texts "the reconnected screen" "CONNECTED" "Working orders (2)" "7730001"
echo "ok disconnect and reconnect"

keys q
wait_for "exited 0"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after q"
echo "ok quit"
