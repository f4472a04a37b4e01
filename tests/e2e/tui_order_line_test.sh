#!/usr/bin/env bash
# The order line end to end: the real vellix-tui in a tmux pane against a simulator. A limit,
# a stop and a bracket typed after `o` and sent, each read back from the simulator's log with
# the ticket's fields; a faulty line sending nothing; a recalled line asked about although
# confirmations are off.
#   tui_order_line_test.sh VELLIX_TUI SIMULATOR ibkr|dxtrade
# Runs inside a private keyring (the DXtrade login moves into it). Skipped (77) without tmux.
set -euo pipefail
tui=$1
simulator=$2
broker=$3
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

# shellcheck source=tests/e2e/tmux_lib.sh
source "$(dirname "$0")/tmux_lib.sh"
e2e_setup "tui-order-line-$broker"

# The quotes are fixed, as in tui_hotkeys_test.sh: IBKR's AAPL asks 189.51, DXtrade's 181.26.
case "$broker" in
  ibkr)
    sim_name=tws-sim
    wire_log=$work/tws-log.jsonl
    echo '{"marketData": {"tickIntervalMs": 3600000}}' >"$work/scenario.json"
    broker_section=$(printf 'broker_type = "ibkr"\nbase_url = "%s"\ngateway_address = "%s"\nclient_id = 2001' \
      "@SIM@" "@SIM@")
    connect_seconds=10
    account=DU1234567
    ask=189.51
    entry=189.05
    ;;
  dxtrade)
    sim_name=dxtrade-sim
    wire_log=$work/sim-log.jsonl
    echo '{"push": {"quoteIntervalMs": 0}}' >"$work/scenario.json"
    broker_section=$(printf 'base_url = "%s"\nusername = "demo"\npassword = "demo-password"' "@SIM@")
    connect_seconds=40
    account=9120001
    ask=181.26
    entry=181.05
    ;;
  *) echo "unknown broker: $broker"; exit 2 ;;
esac

describe_failure() {
  echo "----- wire -----"
  wire_orders || true
  echo "----- $sim_name stderr -----"
  cat "$work/sim-stderr.txt" 2>/dev/null || true
  echo "----- vellix-tui debug log -----"
  tail -n 40 "$work/tui-debug.log" 2>/dev/null || true
}

# The orders' own fields as the simulator logged them, one order a line: tws-sim's
# PLACE_ORDER fields, dxtrade-sim's order request bodies.
wire_fields() {
  python3 - "$wire_log" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if entry.get("msg") == "PLACE_ORDER":
        print("|".join(str(f) for f in entry.get("fields", [])))
    elif entry.get("kind") == "request" and "/api/orders/" in entry.get("target", "") \
            and "prospective" not in entry.get("target", "") and entry.get("body"):
        print(entry["body"])
PY
}
fields_seen=0
# expect_fields PATTERN...: the next order the simulator logged matches every (extended) PATTERN.
expect_fields() {
  local deadline=$((SECONDS + 10)) got pattern
  while [ "$(wire_fields | grep -c .)" -le $fields_seen ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  got=$(wire_fields | sed -n "$((fields_seen + 1))p")
  for pattern in "$@"; do
    grep -qE -- "$pattern" <<<"$got" || fail "the order on the wire lacks /$pattern/: $got"
  done
}
# A bracket may be several orders on the wire: each counts.
skip_fields() { fields_seen=$(wire_fields | grep -c . || true); wire_seen=$(wire_orders | grep -c . || true); }

# order_line TEXT: `o`, the text (arriving at once: the line takes it as typed text), Enter.
order_line() {
  press o
  wait_for "Order: "
  keys -l "$1"
  sleep 0.3
  keys Enter
}

start_sim "$work" "$simulator" --log "$wire_log" --scenario "$work/scenario.json"
broker_section=${broker_section//@SIM@/$sim_address}
write_config "confirm_orders = false"
start_tui_pane 160 45 "$tui" -c "$work/config.toml" --symbol AAPL
wait_for "CONNECTED" "$connect_seconds"
wait_for "Ask  $ask"
press a
wait_for "ARMED: hotkeys send orders on $account"

# The preview shows the ticket while it is typed; Esc leaves and nothing is sent.
press o
keys -l "buy 3 $entry sl 1"
wait_for "BUY 3 AAPL LIMIT $entry DAY sl 1.00 on $account; value "
keys Escape
wait_gone "Order: "
expect_no_wire 0.5
echo "ok the preview names the ticket and Esc sends nothing"

order_line "buy 3 AAPL $entry"
expect_wire "BUY 3 AAPL LIMIT $entry DAY on $account"
wait_for "Sent BUY 3 AAPL LIMIT $entry DAY on $account: "
expect_fields "${entry//./\\.}"
skip_fields
echo "ok a limit typed and sent"

sleep 0.6  # beyond the repeat guard's window
order_line "sell 2 AAPL stop 170.25 gtc"
wait_for "Sent SELL 2 AAPL STOP 170.25 GTC on $account: "
expect_fields "STO?P" "170\.25" "GTC"
skip_fields
echo "ok a stop typed and sent"

sleep 0.6
order_line "buy 4 AAPL $entry sl 170.50 tp 195.75"
wait_for "Sent BUY 4 AAPL LIMIT $entry DAY sl 170.50 tp 195.75 on $account: "
sleep 1
wire_fields | tail -n +$((fields_seen + 1)) | grep -qE "170\.5" || fail "the bracket's stop loss is not on the wire"
wire_fields | tail -n +$((fields_seen + 1)) | grep -qE "195\.75" || fail "the bracket's take profit is not on the wire"
skip_fields
echo "ok a bracket typed and sent"

# A faulty line: named, nothing sent, the line stays open.
sleep 0.6
order_line "buy 4 AAPL $entry tp 100"
# The preview names it; the log's line is under the open order line.
wait_for "Not sendable: The take profit 100 of a BUY at $entry is on the losing side"
expect_texts "the order line after a faulty Enter" "Order: buy 4 AAPL $entry tp 100"
expect_no_wire 1
keys Escape
wait_gone "Order: "  # a key right after a lone Escape would make it Alt+key
if [ "$broker" = dxtrade ]; then
  press o
  keys -l "sell 2 trail 0.50"
  wait_for "Not sendable: DXtrade has no trailing stop order"
  keys Enter
  expect_no_wire 1
  keys Escape
  wait_gone "Order: "
fi
echo "ok a faulty line sends nothing"

# Up brings back the last line sent; with confirmations off it is still asked about, and n
# drops it.
sleep 0.6
press o
keys Up
wait_for "Order: buy 4 AAPL $entry sl 170.50 tp 195.75"
keys Enter
wait_for "Send BUY 4 AAPL LIMIT $entry DAY sl 170.50 tp 195.75 on $account? y/n"
expect_no_wire 0.5
press n
expect_no_wire 1
echo "ok a recalled line asks before it is sent"
