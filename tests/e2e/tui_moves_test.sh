#!/usr/bin/env bash
# Working orders moved by keys, end to end: the real vellix-tui in a tmux pane against a
# simulator, each change read off the simulator's wire (its log, by wire_orders.py).
#   tui_moves_test.sh VELLIX_TUI SIMULATOR ibkr|dxtrade
# SAFE sends nothing for a move key; ARMED, five quick presses of ] on the AMD buy limit at
# 150.00 reach the wire as fewer changes, one after the other, the last at 150.05; a move of an
# order that has filled sends nothing and says so (IBKR: the order filled before the key, by a
# push; DXtrade: the fill won the race with the change's cancel). Each case prints "ok <case>"
# or fails the run with the screen shown. Skipped (77) when tmux is missing.
set -euo pipefail
tui=$1
simulator=$2
broker=$3
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

# shellcheck source=tests/e2e/tmux_lib.sh
source "$(dirname "$0")/tmux_lib.sh"
e2e_setup "tui-moves-$broker"

# IBKR: quotes fixed (one tick step an hour); DU1234567 (paper) works this client's AMD buy 11,
# and AAPL buy 12 comes by a push and fills 15 s into the session.
profile_ibkr() {
  sim_name=tws-sim
  wire_log=$work/tws-log.jsonl
  cat >"$work/scenario.json" <<SCENARIO
{"marketData": {"tickIntervalMs": 3600000},
 "openOrders": [
   {"orderId": 11, "permId": 1840001, "clientId": 2001, "account": "DU1234567", "symbol": "AMD", "action": "BUY",
    "quantity": 10, "orderType": "LMT", "limitPrice": 150.0, "tif": "GTC", "status": "Submitted"}],
 "orderPushes": [
   {"afterMs": 500, "order": {"orderId": 12, "clientId": 2001, "symbol": "AAPL", "action": "BUY", "quantity": 5,
                              "orderType": "LMT", "limitPrice": 180.0}, "status": "Submitted"},
   {"afterMs": 15000, "orderId": 12, "status": "Filled"}]}
SCENARIO
  broker_lines() {
    printf 'broker_type = "ibkr"\nbase_url = "%s"\ngateway_address = "%s"\nclient_id = 2001' \
      "$sim_address" "$sim_address"
  }
  connect_seconds=10
  account=DU1234567
  amd_order=11
  aapl_order=12
  wire_ids=--ids
}

# DXtrade: quotes fixed; 9120001 (paper) works AMD buy 7730001 and AAPL sell 7730002; the
# first cancel loses its race with a fill.
profile_dxtrade() {
  sim_name=dxtrade-sim
  wire_log=$work/sim-log.jsonl
  echo '{"push": {"quoteIntervalMs": 0},
   "rules": [{"method": "DELETE", "path": "/api/orders/cancel", "times": 1, "fillOnCancel": true}]}' \
    >"$work/scenario.json"
  broker_lines() { printf 'base_url = "%s"\nusername = "demo"\npassword = "demo-password"' "$sim_address"; }
  connect_seconds=40
  account=9120001
  amd_order=7730001
  aapl_order=7730002
  wire_ids=
}

case "$broker" in
  ibkr | dxtrade) "profile_$broker" ;;
  *) echo "unknown broker: $broker"; exit 2 ;;
esac

describe_failure() {
  echo "----- wire -----"
  wire_orders $wire_ids || true
  echo "----- $sim_name stderr -----"
  cat "$work/sim-stderr.txt" 2>/dev/null || true
  echo "----- vellix-tui debug log -----"
  tail -n 40 "$work/tui-debug.log" 2>/dev/null || true
}

start_sim "$work" "$simulator" --log "$wire_log" --scenario "$work/scenario.json"
cat >"$work/config.toml" <<CONFIG
[broker]
$(broker_lines)

[tui]
watchlist = ["AAPL", "AMD"]
debug_log = "$work/tui-debug.log"
CONFIG

start_tui_pane 160 45 "$tui" -c "$work/config.toml"
wait_for "CONNECTED" "$connect_seconds"
wait_for " $aapl_order"

# select_row ID: the orders pane's selection on order ID, from wherever the selection is.
select_row() {
  local tries
  for tries in 1 2 3 4 5 6; do
    if screen | grep -qE "> .* $1\$"; then return 0; fi
    keys Down
    sleep 0.2
  done
  fail "order $1 could not be selected"
}

safe_case() {
  select_order "$amd_order"
  press ']'
  wait_for "SAFE, not sent: move of order $amd_order"
  expect_no_wire 1
  echo "ok SAFE: a move key sends nothing"
  press a
  wait_for "ARMED"
}

# The changes of AMD's order on the wire: one a line, its limit last.
amd_changes() { wire_orders $wire_ids | grep -E "AMD LIMIT|CANCEL $amd_order|CANCEL 774" || true; }

moves_case() {
  select_row "$amd_order"
  # One read, as a held key repeats: five presses, not a paste.
  keys -l ']]]]]'
  local deadline=$((SECONDS + 15))
  while ! amd_changes | tail -1 | grep -qF "AMD LIMIT 150.05"; do
    [ $SECONDS -lt $deadline ] || fail "AMD's order never reached 150.05 on the wire"
    sleep 0.2
  done
  sleep 1  # nothing may follow
  local changes placed
  changes=$(amd_changes)
  placed=$(echo "$changes" | grep -c "AMD LIMIT")
  [ "$placed" -lt 5 ] || fail "five presses sent $placed changes, not fewer:
$changes"
  echo "$changes" | grep "AMD LIMIT" | tail -1 | grep -qF "BUY 10 AMD LIMIT 150.05" ||
    fail "the last change is not BUY 10 AMD LIMIT 150.05:
$changes"
  if [ "$broker" = ibkr ]; then
    # The same order id sent again each time: a change, never a new order.
    [ "$(echo "$changes" | grep -vc "^#$amd_order ")" -eq 0 ] || fail "a change went out as a new order:
$changes"
  else
    # Cancel, place, cancel, place: a second change never went before the first was placed.
    local pattern
    pattern=$(echo "$changes" | sed -E 's/^CANCEL.*/C/; s/^BUY.*/P/' | tr -d '\n')
    [[ "$pattern" =~ ^(CP)+$ ]] || fail "the changes overlapped on the wire ($pattern):
$changes"
  fi
  wait_for "Changed order $amd_order" && wait_for "→ 150.05"
  wire_seen=$(wire_orders | grep -c . || true)
  echo "ok five quick presses of ] reach the wire as $placed changes, one at a time, ending at 150.05"
}

filled_case() {
  keys Up Up
  select_row "$aapl_order"
  if [ "$broker" = ibkr ]; then
    wait_for "Filled BUY 5 AAPL" 20
    press ']'
    wait_for "Not moved: order $aapl_order (BUY 5 AAPL LIMIT 180.00) is FILLED"
    expect_no_wire 1
  else
    press ']'
    wait_for "filled before it could be cancelled: nothing was placed" 15
  fi
  echo "ok a move of a filled order changes nothing"
}

wire_seen=0
safe_case
if [ "$broker" = dxtrade ]; then
  filled_case
  moves_case
else
  moves_case
  filled_case
fi
