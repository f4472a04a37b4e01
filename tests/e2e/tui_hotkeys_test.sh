#!/usr/bin/env bash
# Hotkey trading end to end: the real vellix-tui in a tmux pane against a simulator, each order
# checked on the simulator's wire (its log, read by wire_orders.py).
#   tui_hotkeys_test.sh VELLIX_TUI SIMULATOR ibkr|dxtrade [bindings|rails|live|risk]
# SIMULATOR is tws-sim for ibkr, dxtrade-sim for dxtrade; a profile per broker below holds what
# differs between them (the simulator's set-up and [broker] lines, ids, the wire form of an
# order), the groups are the same. bindings (the default): SAFE, arming, confirmation y and n,
# the six default bindings, the cancel of a selected order and a disconnected screen; rails:
# pastes, the repeat guard, a limit, closing past the limit, cancel_all and flatten, without
# confirmations; protection (IBKR): the stop prices on screen and flatten with a stop of its
# own (cancelled, confirmed, then the close) and another client's (named and asked about);
# live: a refused binding stops the start-up, arming a live account asks for its id, and then
# on IBKR TWS losing its link (DEGRADED) disarms, on DXtrade a disarms; an [account] id the
# broker does not have sends neither a hotkey's order nor a cancel; risk: the core's [risk]
# limits (max_order_value, max_open_orders, the daily loss lock from the broker's figures)
# refuse a hotkey's order before the wire and let a close through. Each group
# has a simulator of its own; each case prints "ok <case>" or fails the run with the screen
# shown. Runs inside a private keyring (the DXtrade login moves into it). Skipped (77) when tmux
# is missing.
set -euo pipefail
tui=$1
simulator=$2
broker=$3
group=${4:-bindings}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
case "$group" in
  bindings | rails | live | risk) ;;
  protection) [ "$broker" = ibkr ] || { echo "the protection group is IBKR's"; exit 2; } ;;
  *) echo "unknown group: $group"; exit 2 ;;
esac

# shellcheck source=tests/e2e/tmux_lib.sh
source "$(dirname "$0")/tmux_lib.sh"
e2e_setup "tui-hotkeys-$broker"

# The quote is fixed: tws-sim's tick script sends its first step (AAPL bid 189.49, ask 189.51)
# and no other for an hour. DU1234567 (paper) holds AAPL 100, MSFT 40, TSLA -20 and IBM 0; its
# two working orders (11 AMD, 12 AAPL) belong to this client, so it may cancel them; the first
# order placed gets id 1001. U7654321 is live.
profile_ibkr() {
  sim_name=tws-sim
  wire_log=$work/tws-log.jsonl
  # live's screen also sees TWS lose its own link (1100) 6 s into its session.
  link_loss=""
  local connectivity="[]" pnl=""
  # risk's account has lost 1,200 today, in the P&L stream from the start.
  if [ "$group" = risk ]; then pnl=', "pnl": {"DU1234567": {"daily": -1200.0}}'; fi
  if [ "$group" = live ]; then
    link_loss=1
    connectivity='[{"afterMs": 6000, "code": 1100}]'
  fi
  if [ "$group" = protection ]; then
    # AAPL's stop is this client's; MSFT's was placed in TWS itself (client 0).
    cat >"$work/scenario.json" <<SCENARIO
{"marketData": {"tickIntervalMs": 3600000},
 "openOrders": [
   {"orderId": 21, "permId": 1840021, "clientId": 2001, "account": "DU1234567", "symbol": "AAPL", "action": "SELL",
    "quantity": 100, "orderType": "STP", "auxPrice": 170.0, "tif": "GTC", "status": "Submitted"},
   {"orderId": 22, "permId": 1840022, "clientId": 0, "account": "DU1234567", "symbol": "MSFT", "action": "SELL",
    "quantity": 40, "orderType": "STP", "auxPrice": 395.5, "tif": "GTC", "status": "Submitted"}
 ]}
SCENARIO
  else
  cat >"$work/scenario.json" <<SCENARIO
{"marketData": {"tickIntervalMs": 3600000}, "connectivity": $connectivity$pnl,
 "openOrders": [
   {"orderId": 11, "permId": 1840001, "clientId": 2001, "account": "DU1234567", "symbol": "AMD", "action": "BUY",
    "quantity": 10, "orderType": "LMT", "limitPrice": 150.0, "tif": "GTC", "status": "Submitted"},
   {"orderId": 12, "permId": 1840002, "clientId": 2001, "account": "DU1234567", "symbol": "AAPL", "action": "BUY",
    "quantity": 5, "orderType": "LMT", "limitPrice": 180.0, "tif": "DAY", "status": "Submitted"}
 ]}
SCENARIO
  fi
  broker_lines() {
    printf 'broker_type = "ibkr"\nbase_url = "%s"\ngateway_address = "%s"\nclient_id = 2001' \
      "$sim_address" "$sim_address"
  }
  connected_mark='"accepted"'
  connect_seconds=10
  disconnect_seconds=10
  account=DU1234567
  live_account=U7654321
  ask=189.51
  sell_limit=189.44
  # close_half is a plain market order; close_position too, for the whole of what is left,
  # read afresh (X follows C at once: a position kept from the last refresh would still say
  # 100). Neither waits for the screen's position.
  closing=""
  after_close_half=""
  close_position_ask="SELL 50 AAPL MARKET"
  close_position_wire="SELL 50 AAPL MARKET DAY on DU1234567"
  after_close_position=""
  day_loss=1,200.00
  risk_close_wire="SELL 25 AAPL MARKET DAY on DU1234567"
  selected_order=12
  selected_text="BUY 5 AAPL LIMIT 180.00"
  other_order=11
  placed_order=1001
  cancel_wire() { echo "CANCEL $1"; }
  # flatten closes with market orders; IBM's empty position needs none.
  flatten_positions=3
  flatten_wire=("SELL 50 AAPL MARKET DAY on DU1234567" "SELL 40 MSFT MARKET DAY on DU1234567"
    "BUY 20 TSLA MARKET DAY on DU1234567")
  after_flatten=""
}

# The quote is fixed (the simulator's ticks are off): AAPL bid 181.24, ask 181.26. Account
# 9120001 (paper) holds AAPL 100, MSFT 40, TSLA -20 and NVDA 15 (known by instrument id only)
# and works orders 7730001 (AMD, buy) and 7730002 (AAPL, sell 25 at 195); the first order
# placed gets id 7740001. 9120003 is live. The connect waits about 5 s by design.
profile_dxtrade() {
  sim_name=dxtrade-sim
  wire_log=$work/sim-log.jsonl
  link_loss=""
  # risk's account has lost 1,012.50 today: the platform pushes it from the start.
  if [ "$group" = risk ]; then
    echo '{"push": {"quoteIntervalMs": 0}, "pnlTimeline": [{"at": 0, "from": "start", "dayNetPl": -1012.5,
      "dayClosedPl": -700, "dayOpenPl": -312.5}]}' >"$work/scenario.json"
  else
    echo '{"push": {"quoteIntervalMs": 0}}' >"$work/scenario.json"
  fi
  broker_lines() {
    printf 'base_url = "%s"\nusername = "demo"\npassword = "demo-password"' "$sim_address"
  }
  connected_mark='"kind":"request"'
  connect_seconds=40
  disconnect_seconds=15
  account=9120001
  live_account=9120003
  ask=181.26
  sell_limit=181.19
  # close_half is an order that reduces the position (CLOSING, so a hedging account does not
  # open the other side); close_position goes through the platform's own close of the
  # position, so X waits until the screen shows what C left.
  closing=" CLOSING"
  after_close_half="Pos  50.0"
  close_position_ask="CLOSE 50 AAPL position P-9120001-1001"
  close_position_wire="CLOSE P-9120001-1001 AAPL on 9120001"
  after_close_position="Positions (3)"
  day_loss=1,012.50
  risk_close_wire="CLOSE P-9120001-1001 AAPL on 9120001"
  selected_order=7730002
  selected_text="SELL 25 AAPL LIMIT 195.00"
  other_order=7730001
  placed_order=7740001
  cancel_wire() { echo "CANCEL $1 on $account"; }
  # flatten closes every position through the platform's close, NVDA's too although the
  # platform names it only by instrument id.
  flatten_positions=4
  flatten_wire=("CLOSE P-9120001-1001 AAPL on 9120001" "CLOSE P-9120001-1002 MSFT on 9120001"
    "CLOSE P-9120001-1003 TSLA on 9120001" "CLOSE P-9120001-1004 NVDA on 9120001")
  after_flatten="Positions (0)"
}

case "$broker" in
  ibkr | dxtrade) "profile_$broker" ;;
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

start_sim "$work" "$simulator" --log "$wire_log" --scenario "$work/scenario.json"
# This simulator's [broker] lines, for write_config (tmux_lib.sh).
broker_section=$(broker_lines)

# The daily loss lock's state file stays in the test's folder.
start_tui() {
  start_tui_pane 160 45 XDG_STATE_HOME="$work/state" "$tui" -c "$work/config.toml" --symbol AAPL "$@"
  wait_for "CONNECTED" "$connect_seconds"
  wait_for "Ask  $ask"
}

# wait_for_any TEXT: wait_for TEXT, unless this broker's profile has none to wait for.
wait_for_any() { if [ -n "$1" ]; then wait_for "$1"; fi; }

bindings_cases() {
  write_config
  start_tui

  # SAFE: the order is written down, nothing leaves.
  expect_texts "the start-up header" "SAFE"
  press '!'
  wait_for "SAFE, not sent: BUY 1 AAPL LIMIT $ask on $account"
  expect_no_wire 1
  echo "ok SAFE sends nothing"

  press a
  wait_for "ARMED: hotkeys send orders on $account"
  screen | head -1 | grep -qF "ARMED" || fail "the header does not show ARMED"
  echo "ok a arms a paper account at once"

  # n (any key but y) drops the question.
  press '!'
  wait_for "Send BUY 1 AAPL LIMIT $ask on $account? y/n"
  press n
  wait_for "Not sent: BUY 1 AAPL LIMIT $ask"
  expect_no_wire 1
  echo "ok n drops the order"

  # The six default bindings, each confirmed with y: limit orders at the ask (buy) and the
  # bid less 0.05 (sell); half the position, then what is left (the profile says how).
  sleep 0.5  # beyond the repeat guard's window since the dropped press
  send_confirmed '!' "Send BUY 1 AAPL LIMIT $ask on $account? y/n"
  expect_wire "BUY 1 AAPL LIMIT $ask DAY on $account"
  wait_for "Sent BUY 1 AAPL LIMIT $ask on $account: "
  send_confirmed '@' "Send BUY 2 AAPL LIMIT $ask on $account? y/n"
  expect_wire "BUY 2 AAPL LIMIT $ask DAY on $account"
  send_confirmed M-1 "Send SELL 1 AAPL LIMIT $sell_limit on $account? y/n"
  expect_wire "SELL 1 AAPL LIMIT $sell_limit DAY on $account"
  send_confirmed M-2 "Send SELL 2 AAPL LIMIT $sell_limit on $account? y/n"
  expect_wire "SELL 2 AAPL LIMIT $sell_limit DAY on $account"
  send_confirmed C "Send SELL 50 AAPL MARKET on $account? y/n"
  expect_wire "SELL 50 AAPL MARKET DAY on $account$closing"
  wait_for_any "$after_close_half"
  send_confirmed X "Send $close_position_ask on $account? y/n"
  expect_wire "$close_position_wire"
  wait_for_any "$after_close_position"
  echo "ok the six default bindings"

  # No margin pre-check went out in front of any of those orders (DXtrade's web client sends
  # one; the screen does not wait for it).
  local wire
  wire=$(wire_orders --prechecks)
  if grep -q '^PRECHECK ' <<<"$wire"; then fail "the screen sent a pre-check:
$wire"; fi
  echo "ok no pre-check in front of the screen's orders"

  # d on a selected working order cancels it; the broker's events take it off the list.
  wait_for "Working orders (6)"
  select_order "$selected_order"
  press d
  wait_for "Cancel order $selected_order ($selected_text) on $account? y/n"
  press y
  expect_wire "$(cancel_wire "$selected_order")"
  wait_for "Working orders (5)"
  echo "ok d cancels the selected order"

  # The simulator goes away: disarmed, and a key sends nothing.
  crash_sim
  wait_for "DISCONNECTED" "$disconnect_seconds"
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
  wait_for "ARMED: hotkeys send orders on $account"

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
  expect_wire "BUY 1 AAPL LIMIT $ask DAY on $account"
  wait_for "Dropped repeated Shift+! on AAPL"
  wait_for "Sent BUY 1 AAPL LIMIT $ask on $account: "
  echo "ok auto-repeat sends once"

  press '@'
  wait_for "Not sent: quantity 2 above max_order_quantity 1"
  expect_no_wire 1
  echo "ok max_order_quantity refuses"

  # Getting out is never held back by the limits.
  press C
  expect_wire "SELL 50 AAPL MARKET DAY on $account$closing"
  echo "ok close_half goes past max_order_quantity"

  # cancel_all: the focused symbol's working orders only (AAPL's and the order above).
  wait_for "Working orders (3)"
  press F6
  expect_wire "$(cancel_wire "$selected_order")" "$(cancel_wire "$placed_order")"
  wait_for "Working orders (1)"
  echo "ok cancel_all"

  # flatten asks even without confirmations, then cancels the rest and closes every position.
  wait_for_any "$after_close_half"
  press F5
  wait_for "Flatten $account: cancel 1 orders and close $flatten_positions positions? y/n"
  expect_no_wire 0.5
  press y
  expect_wire "$(cancel_wire "$other_order")" "${flatten_wire[@]}"
  wait_for "Working orders (0)"
  wait_for_any "$after_flatten"
  echo "ok flatten"
}

protection_cases() {
  write_config "confirm_orders = false" "" "$rails_hotkeys"
  start_tui
  # The stops' triggers where the pane shows an order's price.
  wait_for "Working orders (2)"
  expect_texts "the stops in the orders pane" "STOP         100.0       0.0     170.00 WORKING" "395.50 WORKING"
  echo "ok stop prices are shown"

  press a
  wait_for "ARMED: hotkeys send orders on $account"
  # Client 0's stop cannot be cancelled from here: it is named and flatten asks, even with
  # confirmations off; n sends nothing at all.
  local question="Flatten $account? Order 22 stays working: it opens a position if it triggers. y/n"
  press F5
  wait_for "Cannot cancel order 22 (SELL 40 MSFT STOP 395.50) placed by client 0 from here"
  wait_for "$question"
  press n
  expect_no_wire 1
  echo "ok another client's stop is asked about and n sends nothing"

  # y: AAPL's own stop is cancelled and confirmed before AAPL is sold; what is left is named.
  sleep 0.5  # beyond the repeat guard
  send_confirmed F5 "$question"
  expect_wire "CANCEL 21" "SELL 100 AAPL MARKET DAY on $account" "SELL 40 MSFT MARKET DAY on $account" \
    "BUY 20 TSLA MARKET DAY on $account"
  local cancel_at sell_at
  cancel_at=$(wire_orders | grep -n "^CANCEL 21$" | cut -d: -f1)
  sell_at=$(wire_orders | grep -n "^SELL 100 AAPL MARKET" | cut -d: -f1)
  [ "$cancel_at" -lt "$sell_at" ] || fail "the AAPL close went out before its stop's cancel"
  wait_for "Not flat: order 22 (SELL 40 MSFT STOP 395.50) placed by client 0 is still working"
  echo "ok flatten cancels its own stop first and names the one left"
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
  if grep -qF "$connected_mark" "$wire_log"; then fail "vellix-tui connected despite the refused binding"; fi
  tmux -L "$socket" kill-session -t tui
  echo "ok a refused binding stops the start-up"

  write_config "" "id = \"$live_account\"
allow_live = true"
  start_tui
  expect_texts "the live account's header" "$live_account" "LIVE" "SAFE"
  # a alone does not arm a live account; the account id typed and Enter does.
  local wrong=${live_account:0:4}
  press a
  wait_for "LIVE account: type $live_account and Enter to arm"
  screen | head -1 | grep -qF "SAFE" || fail "a armed a live account without its id"
  # shellcheck disable=SC2046  # one key per character
  press $(fold -w1 <<<"$wrong") Enter
  wait_for "Not armed: $wrong is not the account id"
  screen | head -1 | grep -qF "SAFE" || fail "a wrong account id armed a live account"
  # A pasted id does not arm; the prompt stays open for typing.
  press a
  wait_for "LIVE account: type $live_account and Enter to arm"
  tmux -L "$socket" set-buffer "$live_account"
  tmux -L "$socket" paste-buffer -p -t tui
  wait_for "Not pasted: type the account id to arm, then Enter"
  screen | head -1 | grep -qF "SAFE" || fail "a pasted account id armed a live account"
  press Escape
  # Typed quickly, the id arrives in one read: it is typing there, not a paste.
  press a
  keys -l "$live_account"
  press Enter
  wait_for "ARMED: hotkeys send orders on $live_account"
  screen | head -1 | grep -qF "ARMED" || fail "the header does not show ARMED"
  screen | tail -1 | grep -qF "a Safe" || fail "the key bar does not offer a Safe while armed"
  echo "ok arming a live account asks for its id, typed"

  if [ -n "$link_loss" ]; then
    # TWS loses its link: the screen turns DEGRADED, disarms and sends nothing.
    wait_for "DEGRADED" 10
    wait_for "SAFE: disarmed, connection degraded"
    press '!'
    wait_for "Not sent: screen is DEGRADED"
    expect_no_wire 0.5
    echo "ok a degraded connection disarms and refuses"
  else
    # No scripted loss of the broker's link here: a, pressed again, disarms.
    press a
    wait_for "SAFE: hotkeys send nothing"
    echo "ok a disarms"
  fi

  # An [account] id the broker does not have: the screen shows the session's account with a
  # warning, and even armed and confirmed, neither an order nor a cancel leaves.
  tmux -L "$socket" kill-session -t tui
  write_config "" 'id = "9999999"'
  start_tui
  wait_for "Warning: the configured account 9999999 is not available; showing $account"
  press a
  wait_for "ARMED: hotkeys send orders on $account"
  send_confirmed '!' "Send BUY 1 AAPL LIMIT $ask on $account? y/n"
  wait_for "Not sent: the configured account 9999999 is not available; this session is on $account"
  select_order "$selected_order"
  press d
  wait_for "Cancel order $selected_order ($selected_text) on $account? y/n"
  press y
  local refusals=0 deadline=$((SECONDS + 10))
  while [ "$refusals" -lt 2 ]; do
    [ $SECONDS -lt $deadline ] || fail "the cancel was not refused with the account's line"
    sleep 0.1
    refusals=$(screen | grep -cF "Not sent: the configured account 9999999 is not available" || true)
  done
  expect_no_wire 1
  echo "ok an unavailable configured account sends no order and no cancel"
}

risk_cases() {
  write_config "confirm_orders = false" "" "[risk]
max_order_value = 300"
  start_tui
  press a
  wait_for "ARMED: hotkeys send orders on $account"
  press '!'
  expect_wire "BUY 1 AAPL LIMIT $ask DAY on $account"
  echo "ok an order inside the limits goes out"

  sleep 0.5  # beyond the repeat guard's window
  press '@'
  wait_for "Refused: the order's value $(awk -v a="$ask" 'BEGIN { printf "%.2f", 2 * a }') is above max_order_value 300.00"
  expect_no_wire 1
  echo "ok max_order_value of [risk] refuses before the wire"

  # Half the position is worth far more than the cap: reducing, it goes out all the same.
  press C
  expect_wire "SELL 50 AAPL MARKET DAY on $account$closing"
  echo "ok a close goes past max_order_value"

  # Every working order of the account counts, whoever placed it, but a reducing order never
  # waits for a free place. A fresh start reads the 50 left.
  tmux -L "$socket" kill-session -t tui
  write_config "confirm_orders = false" "" "[risk]
max_open_orders = 2"
  start_tui
  press a
  wait_for "ARMED: hotkeys send orders on $account"
  press '!'
  wait_for "working orders besides exits, max_open_orders 2"
  expect_no_wire 1
  press C
  expect_wire "SELL 25 AAPL MARKET DAY on $account$closing"
  echo "ok max_open_orders refuses an opening hotkey and lets a close through"

  # The broker's figures lock the day: an opening hotkey is refused, closing the position is not.
  tmux -L "$socket" kill-session -t tui
  write_config "confirm_orders = false" "" "[risk]
max_daily_loss = 1000"
  start_tui
  wait_for "Locked: the day's loss $day_loss has reached max_daily_loss 1,000.00"
  press a
  wait_for "ARMED: hotkeys send orders on $account"
  press '!'
  wait_for "Refused: the day's loss $day_loss has reached max_daily_loss 1,000.00"
  expect_no_wire 1
  press X
  expect_wire "$risk_close_wire"
  [ -f "$work/state/vellix/daily-loss-$broker-$account.state" ] || fail "the lock was not kept in its state file"
  echo "ok the day's loss from the broker locks opening hotkeys and close_position passes"
}

"${group}_cases"
