#!/usr/bin/env bash
# Hotkey trading end to end against dxtrade-sim: the real vellix-tui in a tmux pane, each order
# checked on the simulator's wire (its request log, read by wire_orders.py).
#   tui_hotkeys_dxtrade_test.sh VELLIX_TUI DXTRADE_SIM [bindings|rails|live]
# The groups are those of tui_hotkeys_ibkr_test.sh: bindings (SAFE, arming, confirmation y and
# n, the six default bindings, the cancel of a selected order, a disconnected screen), rails
# (repeat guard, a limit, closing past it, cancel_all, flatten) and live (arming a live account
# asks for its id). Runs inside a private keyring. Skipped (77) when tmux is missing.
#
# The quote is fixed (the simulator's ticks are off): AAPL bid 181.24, ask 181.26. Account
# 9120001 (paper) holds AAPL 100, MSFT 40, TSLA -20 and NVDA 15 (known by instrument id only)
# and works orders 7730001 (AMD, buy) and 7730002 (AAPL, sell 25 at 195); 9120003 is live.
set -euo pipefail
tui=$1
dxtrade_sim=$2
group=${3:-bindings}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

# shellcheck source=tests/e2e/tmux_lib.sh
source "$(dirname "$0")/tmux_lib.sh"
e2e_setup tui-keys-dx
wire_log=$work/sim-log.jsonl
describe_failure() {
  echo "----- wire -----"
  wire_orders || true
  echo "----- dxtrade-sim stderr -----"
  cat "$work/sim-stderr.txt" 2>/dev/null || true
  echo "----- vellix-tui debug log -----"
  tail -n 40 "$work/tui-debug.log" 2>/dev/null || true
}

echo '{"push": {"quoteIntervalMs": 0}}' >"$work/scenario.json"
start_sim "$work" "$dxtrade_sim" --log "$wire_log" --scenario "$work/scenario.json"

# This simulator's [broker] lines, for write_config (tmux_lib.sh).
broker_section="base_url = \"$sim_address\"
username = \"demo\"
password = \"demo-password\""

start_tui() {
  start_tui_pane 160 45 "$tui" -c "$work/config.toml" --symbol AAPL "$@"
  wait_for "CONNECTED" 40
  wait_for "Ask  181.26"
}

bindings_cases() {
  write_config
  start_tui

  expect_texts "the start-up header" "SAFE"
  press '!'
  wait_for "SAFE, not sent: BUY 1 AAPL LIMIT 181.26 on 9120001"
  expect_no_wire 1
  echo "ok SAFE sends nothing"

  press a
  wait_for "ARMED: hotkeys send orders on 9120001"
  screen | head -1 | grep -qF "ARMED" || fail "the header does not show ARMED"
  echo "ok a arms a paper account at once"

  press '!'
  wait_for "Send BUY 1 AAPL LIMIT 181.26 on 9120001? y/n"
  press n
  wait_for "Not sent: BUY 1 AAPL LIMIT 181.26"
  expect_no_wire 1
  echo "ok n drops the order"

  # The six default bindings, each confirmed with y. close_half is an order that reduces the
  # position (CLOSING, so a hedging account does not open the other side); close_position
  # goes through the platform's own close of the position.
  sleep 0.5  # beyond the repeat guard's window since the dropped press
  send_confirmed '!' "Send BUY 1 AAPL LIMIT 181.26 on 9120001? y/n"
  expect_wire "BUY 1 AAPL LIMIT 181.26 DAY on 9120001"
  wait_for "Sent BUY 1 AAPL LIMIT 181.26 on 9120001: "
  send_confirmed '@' "Send BUY 2 AAPL LIMIT 181.26 on 9120001? y/n"
  expect_wire "BUY 2 AAPL LIMIT 181.26 DAY on 9120001"
  send_confirmed M-1 "Send SELL 1 AAPL LIMIT 181.19 on 9120001? y/n"
  expect_wire "SELL 1 AAPL LIMIT 181.19 DAY on 9120001"
  send_confirmed M-2 "Send SELL 2 AAPL LIMIT 181.19 on 9120001? y/n"
  expect_wire "SELL 2 AAPL LIMIT 181.19 DAY on 9120001"
  send_confirmed C "Send SELL 50 AAPL MARKET on 9120001? y/n"
  expect_wire "SELL 50 AAPL MARKET DAY on 9120001 CLOSING"
  wait_for "Pos  50.0"
  send_confirmed X "Send CLOSE 50 AAPL position P-9120001-1001 on 9120001? y/n"
  expect_wire "CLOSE P-9120001-1001 AAPL on 9120001"
  wait_for "Positions (3)"
  echo "ok the six default bindings"

  wait_for "Working orders (6)"
  select_order 7730002
  press d
  wait_for "Cancel order 7730002 (SELL 25 AAPL LIMIT 195.00) on 9120001? y/n"
  press y
  expect_wire "CANCEL 7730002 on 9120001"
  wait_for "Working orders (5)"
  echo "ok d cancels the selected order"

  crash_sim
  wait_for "DISCONNECTED" 15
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
  wait_for "ARMED: hotkeys send orders on 9120001"

  local i
  for i in 1 2 3 4 5; do keys '!'; sleep 0.05; done
  expect_wire "BUY 1 AAPL LIMIT 181.26 DAY on 9120001"
  wait_for "Dropped repeated Shift+! on AAPL"
  wait_for "Sent BUY 1 AAPL LIMIT 181.26 on 9120001: "
  echo "ok auto-repeat sends once"

  press '@'
  wait_for "Not sent: quantity 2 above max_order_quantity 1"
  expect_no_wire 1
  echo "ok max_order_quantity refuses"

  press C
  expect_wire "SELL 50 AAPL MARKET DAY on 9120001 CLOSING"
  echo "ok close_half goes past max_order_quantity"

  # cancel_all: AAPL's working orders only (7730002 and the order above).
  wait_for "Working orders (3)"
  press F6
  expect_wire "CANCEL 7730002 on 9120001" "CANCEL 7740001 on 9120001"
  wait_for "Working orders (1)"
  echo "ok cancel_all"

  # flatten asks even without confirmations; every position closes through the platform's
  # close, NVDA's too although the platform names it only by instrument id.
  wait_for "Pos  50.0"
  press F5
  wait_for "Flatten 9120001: cancel 1 orders and close 4 positions? y/n"
  expect_no_wire 0.5
  press y
  expect_wire "CANCEL 7730001 on 9120001" "CLOSE P-9120001-1001 AAPL on 9120001" \
    "CLOSE P-9120001-1002 MSFT on 9120001" "CLOSE P-9120001-1003 TSLA on 9120001" \
    "CLOSE P-9120001-1004 NVDA on 9120001"
  wait_for "Working orders (0)"
  wait_for "Positions (0)"
  echo "ok flatten"
}

live_cases() {
  write_config "" "id = \"9120003\"
allow_live = true"
  start_tui
  expect_texts "the live account's header" "9120003" "LIVE" "SAFE"
  press a
  sleep 0.5
  screen | head -1 | grep -qF "SAFE" || fail "a armed a live account without its id"
  press 9 1 2 0 0 0 3 Enter
  wait_for "ARMED: hotkeys send orders on 9120003"
  screen | head -1 | grep -qF "ARMED" || fail "the header does not show ARMED"
  press a
  wait_for "SAFE: hotkeys send nothing"
  echo "ok arming a live account asks for its id"
}

case "$group" in
  bindings | rails | live) "${group}_cases" ;;
  *) echo "unknown group: $group"; exit 2 ;;
esac
