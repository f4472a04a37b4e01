#!/usr/bin/env bash
# vellix-tui end to end: the real program in a tmux pane (a pseudo-terminal and a screen
# emulator in one), against tws-sim, read back with capture-pane.
#   tui_screen_test.sh VELLIX_TUI TWS_SIM [screen|disconnect|health|push|stall|reconnect|chart]
# screen (the default): start-up, keys, resize, quit and SIGTERM; disconnect: tws-sim stopped
# and restarted, reconnected by r ([tui] reconnect = false); health: TWS's 1100/1101 notices;
# push: an order TWS reports unasked; stall: a broken market data farm, then tws-sim stopped
# (SIGSTOP) for 20 s with the sockets open; reconnect: the screen reconnecting by itself across
# TWS's scripted restart (a stop filled meanwhile) and across tws-sim stopped and started; chart:
# the focused symbol's chart, backfilled from TWS, and `g` toggling it. Cases of
# a group share one simulator; each prints "ok <case>" or fails the run with the screen shown.
# Skipped (77) when tmux is missing.
set -euo pipefail
tui=$1
tws_sim=$2
group=${3:-screen}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

# shellcheck source=tests/e2e/tmux_lib.sh
source "$(dirname "$0")/tmux_lib.sh"
e2e_setup tui-e2e
scenario=""

# start_tws PORT: tws-sim on PORT (0: any free one); sets gateway to HOST:PORT.
start_tws() {
  start_sim "$work" "$tws_sim" --port "$1" --log "$work/tws-log.jsonl" ${scenario:+--scenario "$scenario"}
  gateway=$sim_address
}

describe_failure() {
  echo "----- tws-sim stderr -----"
  cat "$work/sim-stderr.txt" || true
}

# Lines of [tui] beside the watchlist; the disconnect cases are those of r alone.
tui_lines=""
case "$group" in
  screen) ;;
  disconnect) tui_lines="reconnect = false" ;;
  reconnect)
    # TWS restarts 5 s in and is down 5 s; AAPL falls through order 12's stop (SELL 50 STP 170)
    # 7 s in, while nobody is connected.
    scenario=$work/reconnect.json
    python3 -c 'import json; print(json.dumps({"faults": [{"afterSeconds": 5, "kind": "restart", "downSeconds": 5}],
        "marketData": {"paths": {"AAPL": [180.0] * 28 + [165.0]}}}))' >"$scenario" ;;
  health)
    # tws-sim sends the notices at scripted times after the client starts its API session.
    scenario=$work/health.json
    echo '{"connectivity": [{"afterMs": 1500, "code": 1100}, {"afterMs": 9000, "code": 1101}]}' >"$scenario" ;;
  stall)
    # The farm notices keep tws-sim's own clock, so they leave the client time to connect first.
    scenario=$work/stall.json
    echo '{"faults": [{"afterSeconds": 5, "kind": "notice", "code": 2103},
                      {"afterSeconds": 9, "kind": "notice", "code": 2104}]}' >"$scenario" ;;
  push)
    # An order of this client (placed by an earlier connection) that TWS reports working, then
    # filled, at scripted times after the client starts its API session.
    scenario=$work/push.json
    cat >"$scenario" <<'SCENARIO'
{"orderPushes": [
  {"afterMs": 3000, "order": {"orderId": 501, "account": "DU1234567", "symbol": "MSFT", "action": "SELL",
                              "quantity": 7, "orderType": "LMT", "limitPrice": 431.25}, "status": "Submitted"},
  {"afterMs": 7000, "orderId": 501, "status": "Filled", "averageFillPrice": 431.25}]}
SCENARIO
    ;;
  chart)
    # AAPL's history and quotes walk this path; the last price holds after it.
    scenario=$work/chart.json
    echo '{"marketData": {"paths": {"AAPL": [189.20, 189.60, 189.40, 189.80, 189.55]}}}' >"$scenario" ;;
  *) echo "unknown group: $group"; exit 2 ;;
esac

start_tws 0
port=${gateway##*:}
cat >"$work/config.toml" <<CONFIG
[broker]
broker_type = "ibkr"
base_url = "$gateway"
gateway_address = "$gateway"
client_id = 2001

[tui]
watchlist = ["NVDA"]
debug_log = "$work/tui-debug.log"
$tui_lines
CONFIG

start_tui() { start_tui_pane 100 30 "$tui" -c "$work/config.toml" --symbol AAPL; }

screen_cases() {
  # Start-up: header, the account's figures, positions and working orders.
  start_tui
  wait_for "CONNECTED"
  expect_texts "the start-up screen" "ibkr" "DU1234567" "PAPER" "SAFE" "Equity" "Available" \
    "Positions (3)" "TSLA" "-20.0" "Working orders (2)" "AMD" "150.00" "WORKING" "NVDA"
  echo "ok start-up screen"

  # Quotes: tws-sim's ticks reach the watchlist, and the row keeps changing.
  local deadline=$((SECONDS + 10)) first="" row=""
  while [ $SECONDS -lt $deadline ]; do
    row=$(screen | grep -E '^[ >] AAPL +[0-9]+\.[0-9]{2} +[0-9]' | head -1 || true)
    if [[ $row =~ [0-9]+\.[0-9]{2} ]]; then
      if [ -z "$first" ]; then first=$row; elif [ "$row" != "$first" ]; then break; fi
    fi
    sleep 0.2
  done
  [ -n "$first" ] && [ "$row" != "$first" ] || fail "AAPL's watchlist row never showed a changing quote"
  echo "ok a quote tick changes the watchlist"

  # Keys: Tab to the orders, the selection focuses the order's symbol.
  keys Tab Tab
  wait_for "> Working orders"
  keys Down
  sleep 0.3
  screen | sed -n 2p | grep -qE "AAPL|AMD" || fail "the focus line does not show the selected order's symbol"
  keys '?'
  wait_for "Keys "
  wait_for "Shift+X"
  keys Escape
  wait_gone "Watch and focus"
  echo "ok keys"

  # The symbol prompt: a symbol and Enter arriving in one read are typing, not a paste.
  keys /
  sleep 0.3
  keys QQQ Enter
  sleep 0.5
  screen | sed -n 2p | grep -qE "^ QQQ " || fail "the symbol typed with Enter in one read is not focused"
  echo "ok the symbol prompt takes fast typing"

  # Resize below the minimum and back.
  tmux -L "$socket" resize-window -t tui -x 60 -y 20
  wait_for "Terminal too small"
  wait_for "needs at least 80x24"
  tmux -L "$socket" resize-window -t tui -x 100 -y 30
  wait_for "Watchlist"
  echo "ok resize"

  # q restores the terminal: normal screen, cursor shown, status 0.
  keys q
  wait_for "exited 0"
  [ "$(pane '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after q"
  [ "$(pane '#{cursor_flag}')" = 1 ] || fail "the cursor stays hidden after q"
  echo "ok quit restores the terminal"
  tmux -L "$socket" kill-session -t tui

  # SIGTERM takes the same way out.
  start_tui
  wait_for "CONNECTED"
  kill -TERM "$(tui_pid)"
  wait_for "exited 0"
  [ "$(pane '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after SIGTERM"
  echo "ok SIGTERM restores the terminal"
}

# The simulator goes away: DISCONNECTED, data kept; back after a restart and r, with the same
# client id.
disconnect_cases() {
  start_tui
  wait_for "CONNECTED"
  stop_sim
  wait_for "DISCONNECTED"
  screen | grep -qF "TSLA" || fail "the last data left the screen"
  wait_for "r Reconnect"
  keys r
  wait_for "Connection failed: broker unreachable" 15
  if screen | grep -qF "config error"; then fail "a lost broker was logged as a config error"; fi
  start_tws "$port"
  keys r
  wait_for "Connected again" 15
  wait_for "CONNECTED"
  wait_gone "DISCONNECTED"
  echo "ok disconnect and reconnect"
}

# The screen reconnects by itself: RECONNECTING with the attempt and the seconds to the next,
# disarmed and SAFE through the gap and after it, r trying at once, the gap's summary in the
# log; then the same across tws-sim stopped and started again; the terminal whole at the end.
reconnect_cases() {
  # Wide enough for the whole summary line in the log.
  start_tui_pane 170 30 "$tui" -c "$work/config.toml" --symbol AAPL
  wait_for "CONNECTED"
  keys a
  wait_for "ARMED"
  wait_for "RECONNECTING (attempt" 10
  wait_for "SAFE: disarmed, connection lost"
  screen | head -1 | grep -qF "SAFE" || fail "the header does not show SAFE while reconnecting"
  wait_for "Connection lost: the broker's event stream ended; reconnecting in 1 s (attempt 1)"
  wait_for "RECONNECTING (attempt 2, in"
  keys r
  wait_for "Reconnecting now"
  wait_for "While disconnected (" 30
  wait_for "order 12 no longer listed (filled or cancelled); position AAPL 100 → 50"
  wait_for "CONNECTED"
  wait_gone "RECONNECTING"
  screen | head -1 | grep -qF "SAFE" || fail "trading did not stay SAFE after the gap"
  if screen | head -1 | grep -qF "ARMED"; then fail "the screen armed itself after the gap"; fi
  expect_texts "the reconciled screen" "Positions (3)" "50.0"
  echo "ok reconnect by itself across a TWS restart, reconciled and SAFE"

  stop_sim
  wait_for "RECONNECTING (attempt" 15
  start_tws "$port"
  wait_for "While disconnected (" 40
  wait_for "CONNECTED"
  wait_gone "RECONNECTING"
  echo "ok reconnect by itself across tws-sim stopped and started"

  keys q
  wait_for "exited 0"
  [ "$(pane '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after q"
  echo "ok the terminal is whole after the gaps"
}

# TWS loses its own link (1100): DEGRADED until it is restored (1101), on tws-sim's script.
health_cases() {
  start_tui
  wait_for "CONNECTED"
  wait_for "DEGRADED"
  wait_for "Broker link lost"
  wait_for "Broker link restored" 15
  wait_gone "DEGRADED"
  expect_texts "the restored screen" "CONNECTED"
  echo "ok 1100 and 1101"
}

# An order pushed by tws-sim joins the working orders, and leaves them once it has filled.
push_cases() {
  start_tui
  wait_for "CONNECTED"
  expect_texts "the start-up screen" "Working orders (2)"
  wait_for "Working orders (3)"
  local row
  row=$(screen | grep -F "431.25" || true)
  for text in MSFT SELL LIMIT 7.0 WORKING 501; do
    grep -qF -- "$text" <<<"$row" || fail "the pushed order's row lacks \"$text\": $row"
  done
  echo "ok a pushed order appears in the orders pane"
  wait_for "Working orders (2)" 10
  wait_gone_from_panes "431.25"
  expect_texts "the screen after the fill" "AMD" "150.00" "Order 501: SELL MSFT LIMIT FILLED"
  echo "ok a pushed fill takes it out of the orders pane"
  expect_texts "the log after the fill" "Filled SELL 7 MSFT @ 431.25 (order 501)"
  echo "ok the log says what filled"
}

# A broken market data farm marks the quotes STALE until it is OK; a stalled TWS shows
# DEGRADED within the heartbeat's period and bound (5 s each), and CONNECTED once it answers.
stall_cases() {
  start_tui
  wait_for "CONNECTED"
  wait_for "Market data farm usfarm broken" 10
  expect_texts "the screen while the farm is broken" "STALE" "CONNECTED"
  wait_for "Market data farm usfarm OK" 10
  wait_gone "STALE" 5
  echo "ok a broken market data farm marks the quotes STALE until it is back"
  kill -STOP "$sim_pid"
  local stopped=$SECONDS
  wait_for "DEGRADED" 12
  wait_for "Broker not answering"
  echo "ok DEGRADED $((SECONDS - stopped)) s into the stall"
  sleep $((20 - (SECONDS - stopped)))
  kill -CONT "$sim_pid"
  wait_gone "DEGRADED" 8
  wait_for "Broker answering again"
  expect_texts "the screen after the stall" "CONNECTED"
  echo "ok CONNECTED again once TWS answers"
}

# From 160 columns the chart stands beside the watchlist with its price axis; its history came
# from one REQ_HISTORICAL_DATA; `g` hides and shows it, at 100 columns too.
chart_cases() {
  start_tui_pane 160 45 "$tui" -c "$work/config.toml" --symbol AAPL
  wait_for "CONNECTED"
  wait_for "Chart AAPL 1 min"
  local rows
  rows=$(screen | grep -F "Watchlist" | head -1)
  grep -qF "Chart AAPL 1 min" <<<"$rows" || fail "the chart does not stand beside the watchlist: $rows"
  # The axis: prices at the right edge after the rule. The cost basis (178.50) and the stop
  # (170.00) lie far below the day's candles: named at the bottom edge, not squashing them.
  wait_for "COST 178.50 below"
  expect_texts "the chart's lines" "STOP 170.00 below"
  [ "$(screen | grep -cE '│ 189\.[0-9]{2} *$')" -ge 3 ] || fail "the chart has no price axis"
  screen | grep -qE '[▒█]' || fail "the chart shows no candles"
  # The bars are asked for off the screen's thread: the chart may show live candles before
  # tws-sim has logged the request.
  local deadline=$((SECONDS + 10))
  until grep -qF '"msg":"REQ_HISTORICAL_DATA"' "$work/tws-log.jsonl" || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
  [ "$(grep -c '"msg":"REQ_HISTORICAL_DATA"' "$work/tws-log.jsonl")" -eq 1 ] || fail "the bars were not asked for once"
  if grep -q '"violation"' "$work/tws-log.jsonl"; then fail "tws-sim saw a protocol violation"; fi
  echo "ok the chart beside the watchlist with its price axis, backfilled"

  keys g
  wait_gone "Chart AAPL"
  keys g
  wait_for "Chart AAPL 1 min"
  echo "ok g hides and shows the chart"

  tmux -L "$socket" resize-window -t tui -x 100 -y 30
  sleep 0.5
  expect_texts "the narrow screen" "Chart AAPL 1 min"
  keys g
  wait_gone "Chart AAPL"
  keys g
  wait_for "Chart AAPL 1 min"
  [ "$(grep -c '"msg":"REQ_HISTORICAL_DATA"' "$work/tws-log.jsonl")" -eq 1 ] || fail "the bars were asked for again"
  echo "ok g at 100 columns"
}

"${group}_cases"
