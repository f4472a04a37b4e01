#!/usr/bin/env bash
# Hotkey trading end to end against tws-sim: the real vellix-tui in a tmux pane, each order
# checked on the simulator's wire (its log, read by wire_orders.py).
#   tui_hotkeys_ibkr_test.sh VELLIX_TUI TWS_SIM [bindings|rails|live]
# bindings (the default): SAFE, arming, confirmation y and n, the six default bindings, the
# cancel of a selected order and a disconnected screen; rails: the repeat guard, a limit,
# closing past the limit, cancel_all and flatten, without confirmations, and pastes; live: a
# refused binding stops the start-up, arming a live account asks for its id, and TWS losing its
# link (DEGRADED) disarms. Each group has a simulator of its own; each case prints "ok <case>"
# or fails the run with the screen shown. Skipped (77) when tmux is missing.
#
# The quote is fixed: tws-sim's tick script sends its first step (AAPL bid 189.49, ask 189.51)
# and no other for an hour. DU1234567 (paper) holds AAPL 100, MSFT 40, TSLA -20 and IBM 0; its
# two working orders (11 AMD, 12 AAPL) belong to this client, so it may cancel them.
set -euo pipefail
tui=$1
tws_sim=$2
group=${3:-bindings}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

# shellcheck source=tests/e2e/tmux_lib.sh
source "$(dirname "$0")/tmux_lib.sh"
e2e_setup tui-keys-ibkr
wire_log=$work/tws-log.jsonl
describe_failure() {
  echo "----- wire -----"
  wire_orders || true
  echo "----- tws-sim stderr -----"
  cat "$work/sim-stderr.txt" || true
  echo "----- vellix-tui debug log -----"
  tail -n 40 "$work/tui-debug.log" 2>/dev/null || true
}

# live's screen also sees TWS lose its own link (1100) 6 s into its session.
connectivity="[]"
if [ "$group" = live ]; then connectivity='[{"afterMs": 6000, "code": 1100}]'; fi
cat >"$work/scenario.json" <<SCENARIO
{"marketData": {"tickIntervalMs": 3600000}, "connectivity": $connectivity,
 "openOrders": [
   {"orderId": 11, "permId": 1840001, "clientId": 2001, "account": "DU1234567", "symbol": "AMD", "action": "BUY",
    "quantity": 10, "orderType": "LMT", "limitPrice": 150.0, "tif": "GTC", "status": "Submitted"},
   {"orderId": 12, "permId": 1840002, "clientId": 2001, "account": "DU1234567", "symbol": "AAPL", "action": "BUY",
    "quantity": 5, "orderType": "LMT", "limitPrice": 180.0, "tif": "DAY", "status": "Submitted"}
 ]}
SCENARIO
start_sim "$work" "$tws_sim" --log "$wire_log" --scenario "$work/scenario.json"

# This simulator's [broker] lines, for write_config (tmux_lib.sh).
broker_section="broker_type = \"ibkr\"
base_url = \"$sim_address\"
gateway_address = \"$sim_address\"
client_id = 2001"

start_tui() {
  start_tui_pane 160 45 "$tui" -c "$work/config.toml" --symbol AAPL "$@"
  wait_for "CONNECTED"
  wait_for "Ask  189.51"
}

bindings_cases() {
  write_config
  start_tui

  # SAFE: the order is written down, nothing leaves.
  expect_texts "the start-up header" "SAFE"
  press '!'
  wait_for "SAFE, not sent: BUY 1 AAPL LIMIT 189.51 on DU1234567"
  expect_no_wire 1
  echo "ok SAFE sends nothing"

  press a
  wait_for "ARMED: hotkeys send orders on DU1234567"
  screen | head -1 | grep -qF "ARMED" || fail "the header does not show ARMED"
  echo "ok a arms a paper account at once"

  # n (any key but y) drops the question.
  press '!'
  wait_for "Send BUY 1 AAPL LIMIT 189.51 on DU1234567? y/n"
  press n
  wait_for "Not sent: BUY 1 AAPL LIMIT 189.51"
  expect_no_wire 1
  echo "ok n drops the order"

  # The six default bindings, each confirmed with y: limit orders at the ask (buy) and the
  # bid less 0.05 (sell); half the position, then the whole of what is left, read afresh.
  sleep 0.5  # beyond the repeat guard's window since the dropped press
  send_confirmed '!' "Send BUY 1 AAPL LIMIT 189.51 on DU1234567? y/n"
  expect_wire "BUY 1 AAPL LIMIT 189.51 DAY on DU1234567"
  wait_for "Sent BUY 1 AAPL LIMIT 189.51 on DU1234567: "
  send_confirmed '@' "Send BUY 2 AAPL LIMIT 189.51 on DU1234567? y/n"
  expect_wire "BUY 2 AAPL LIMIT 189.51 DAY on DU1234567"
  send_confirmed M-1 "Send SELL 1 AAPL LIMIT 189.44 on DU1234567? y/n"
  expect_wire "SELL 1 AAPL LIMIT 189.44 DAY on DU1234567"
  send_confirmed M-2 "Send SELL 2 AAPL LIMIT 189.44 on DU1234567? y/n"
  expect_wire "SELL 2 AAPL LIMIT 189.44 DAY on DU1234567"
  # X at once: a position kept from the last refresh would still say 100.
  send_confirmed C "Send SELL 50 AAPL MARKET on DU1234567? y/n"
  expect_wire "SELL 50 AAPL MARKET DAY on DU1234567"
  send_confirmed X "Send SELL 50 AAPL MARKET on DU1234567? y/n"
  expect_wire "SELL 50 AAPL MARKET DAY on DU1234567"
  echo "ok the six default bindings"

  # d on a selected working order cancels it; the broker's events take it off the list.
  wait_for "Working orders (6)"
  select_order 12
  press d
  wait_for "Cancel order 12 (BUY 5 AAPL LIMIT 180.00) on DU1234567? y/n"
  press y
  expect_wire "CANCEL 12"
  wait_for "Working orders (5)"
  echo "ok d cancels the selected order"

  # The simulator goes away: disarmed, and a key sends nothing.
  crash_sim
  wait_for "DISCONNECTED"
  wait_for "SAFE: disarmed, connection lost"
  screen | head -1 | grep -qF "SAFE" || fail "the header does not show SAFE"
  press '!'
  wait_for "Not sent: screen is DISCONNECTED"
  echo "ok a disconnected screen disarms and refuses"
}

rails_cases() {
  write_config "confirm_orders = false
max_order_quantity = 1" "" "$rails_hotkeys"
  start_tui
  press a
  wait_for "ARMED: hotkeys send orders on DU1234567"

  # Pasted text never presses a key: neither a bracketed paste nor, where the terminal marks
  # none, a burst of characters arriving together.
  tmux -L "$socket" set-buffer '!'
  tmux -L "$socket" paste-buffer -p -t tui
  keys '!@!'
  expect_no_wire 1
  echo "ok a paste sends nothing"
  sleep 0.5  # beyond the repeat guard's window, should the paste have counted as a press

  # Keyboard auto-repeat: five presses in 250 ms send one order.
  local i
  for i in 1 2 3 4 5; do keys '!'; sleep 0.05; done
  expect_wire "BUY 1 AAPL LIMIT 189.51 DAY on DU1234567"
  wait_for "Dropped repeated Shift+! on AAPL"
  wait_for "Sent BUY 1 AAPL LIMIT 189.51 on DU1234567: "
  echo "ok auto-repeat sends once"

  press '@'
  wait_for "Not sent: quantity 2 above max_order_quantity 1"
  expect_no_wire 1
  echo "ok max_order_quantity refuses"

  # Getting out is never held back by the limits.
  press C
  expect_wire "SELL 50 AAPL MARKET DAY on DU1234567"
  echo "ok close_half goes past max_order_quantity"

  # cancel_all: the focused symbol's working orders only (AAPL's 12 and the order above).
  wait_for "Working orders (3)"
  press F6
  expect_wire "CANCEL 12" "CANCEL 1001"
  wait_for "Working orders (1)"
  echo "ok cancel_all"

  # flatten asks even without confirmations, then cancels the rest and closes every position.
  press F5
  wait_for "Flatten DU1234567: cancel 1 orders and close 3 positions? y/n"
  expect_no_wire 0.5
  press y
  expect_wire "CANCEL 11" "SELL 50 AAPL MARKET DAY on DU1234567" "SELL 40 MSFT MARKET DAY on DU1234567" \
    "BUY 20 TSLA MARKET DAY on DU1234567"
  wait_for "Working orders (0)"
  echo "ok flatten"
}

live_cases() {
  # A binding the terminal cannot tell apart stops the start-up before any connection.
  write_config "" "" '
[[hotkeys]]
key = "Shift+1"
action = "limit_buy"
quantity = 1'
  start_tui_pane 160 45 "$tui" -c "$work/config.toml" --symbol AAPL
  wait_for "exited 1"
  wait_for "Hotkey 1 (Shift+1 -> limit_buy): Shift with a digit depends on the keyboard layout"
  if grep -q '"accepted"' "$wire_log"; then fail "vellix-tui connected despite the refused binding"; fi
  tmux -L "$socket" kill-session -t tui
  echo "ok a refused binding stops the start-up"

  write_config "" "id = \"U7654321\"
allow_live = true"
  start_tui
  expect_texts "the live account's header" "U7654321" "LIVE" "SAFE"
  # a alone does not arm a live account; the account id typed and Enter does.
  press a
  wait_for "LIVE account: type U7654321 and Enter to arm"
  press U 7 6 5 Enter
  wait_for "Not armed: U765 is not the account id"
  screen | head -1 | grep -qF "SAFE" || fail "a wrong account id armed a live account"
  press a U 7 6 5 4 3 2 1 Enter
  wait_for "ARMED: hotkeys send orders on U7654321"
  screen | head -1 | grep -qF "ARMED" || fail "the header does not show ARMED"
  echo "ok arming a live account asks for its id"

  # TWS loses its link: the screen turns DEGRADED, disarms and sends nothing.
  wait_for "DEGRADED" 10
  wait_for "SAFE: disarmed, connection degraded"
  press '!'
  wait_for "Not sent: screen is DEGRADED"
  expect_no_wire 0.5
  echo "ok a degraded connection disarms and refuses"
}

case "$group" in
  bindings | rails | live) "${group}_cases" ;;
  *) echo "unknown group: $group"; exit 2 ;;
esac
