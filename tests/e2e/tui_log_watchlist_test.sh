#!/usr/bin/env bash
# vellix-tui end to end, the log pane and watchlist care, in a tmux pane read back with
# capture-pane:
#   tui_log_watchlist_test.sh VELLIX_TUI SIMULATOR ibkr|dxtrade
# A symbol the broker does not know shows UNKNOWN; Delete removes watched symbols, writing
# back only the file's watchlist line (mode 0600) and never a --symbol one; Tab reaches the
# log, whose Home, PgUp and Enter are read there; a hotkey on ] stops the start-up. Each case
# prints "ok <case>" or fails the run with the screen shown. Skipped (77) without tmux.
set -euo pipefail
tui=$1
sim=$2
broker=$3
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

# shellcheck source=tests/e2e/tmux_lib.sh
source "$(dirname "$0")/tmux_lib.sh"
e2e_setup "tui-log-$broker"
describe_failure() {
  echo "----- simulator stderr -----"
  cat "$work/sim-stderr.txt" 2>/dev/null || true
  echo "----- config.toml -----"
  cat "$work/config.toml" 2>/dev/null || true
}

start_sim "$work" "$sim" --log "$work/sim-log.jsonl"
case "$broker" in
  ibkr)
    broker_lines="broker_type = \"ibkr\"
base_url = \"$sim_address\"
gateway_address = \"$sim_address\"
client_id = 2001  # this desk"
    connect_wait=10 ;;
  dxtrade)
    broker_lines="base_url = \"$sim_address\"
username = \"demo\"
password = \"demo-password\""
    connect_wait=40 ;;
  *) echo "unknown broker: $broker"; exit 2 ;;
esac

# write_config EXTRA: the file, with comments a rewrite must keep, and EXTRA at its end.
write_config() {
  cat >"$work/config.toml" <<CONFIG
# my trading screen
[broker]
$broker_lines

[tui]
# the morning list
watchlist = ["AMD", "NOPE"]  # NOPE is no ticker
debug_log = "$work/tui-debug.log"
$1
CONFIG
}

# A hotkey on a key the screen now keeps for itself stops the start-up, naming its use.
write_config '
[[hotkeys]]
key = "]"
action = "limit_buy"
quantity = 1'
start_tui_pane 160 24 "$tui" -c "$work/config.toml"
wait_for "exited 1"
wait_for "Hotkey 1 (] -> limit_buy): ] is a built-in key (Move the selected order one tick up)"
tmux -L "$socket" kill-session -t tui
echo "ok a binding on ] is refused at start-up"

write_config ""
# AAPL from the command line comes first; AMD and NOPE are the file's; the rest are held.
start_tui_pane 80 40 "$tui" -c "$work/config.toml" --symbol AAPL
wait_for "CONNECTED" "$connect_wait"
wait_for "Connected to $broker"

# A symbol the broker does not know.
deadline=$((SECONDS + 15))
until screen | grep -qE '^[ >*] NOPE .*UNKNOWN'; do
  [ $SECONDS -lt $deadline ] || fail "NOPE never showed UNKNOWN"
  sleep 0.1
done
if screen | grep -E '^[ >*] NOPE ' | grep -qF WAITING; then fail "NOPE shows WAITING"; fi
echo "ok a symbol the broker does not know shows UNKNOWN"

# Delete in the watchlist: the file's AMD goes, from the screen and from the file's one line.
# Whatever the loader made of the file at start-up (DXtrade's login moved to the keyring) is
# the text to compare with.
cp "$work/config.toml" "$work/config.before"
chmod 0644 "$work/config.toml"
wait_for "Del Remove"
press Down
sleep 0.2
screen | sed -n 2p | grep -qE '^ AMD ' || fail "Down did not focus AMD"
press Delete
wait_for "Removed AMD from the watchlist"
wait_for "Watchlist saved to the configuration file"
watchlist_pane() { screen | sed -n '/ Watchlist /,/ Positions /p'; }
if watchlist_pane | grep -qE '^[ >*] AMD '; then fail "AMD is still in the watchlist"; fi
changed=$(diff "$work/config.before" "$work/config.toml" || true)
[ "$(grep -c '^[<>]' <<<"$changed")" = 2 ] || fail "the rewrite changed more than one line:
$changed"
grep -qE '^> watchlist = \["NOPE"\]' <<<"$changed" || fail "the watchlist line reads
$changed"
[ "$(stat -c %a "$work/config.toml")" = 600 ] || fail "the file is mode $(stat -c %a "$work/config.toml")"
echo "ok Delete removes a watched symbol and rewrites the file's watchlist line alone, mode 0600"

# More lines than the log shows: `d` outside the orders pane says where to press it.
for _ in $(seq 25); do press d; done

# The --symbol one is removed for the session only (AAPL is held, so its row stays).
cp "$work/config.toml" "$work/config.before"
press Up
sleep 0.2
screen | sed -n 2p | grep -qE '^ AAPL ' || fail "Up did not focus AAPL"
press Delete
wait_for "AAPL stays in the watchlist while a position in it is open"
cmp -s "$work/config.before" "$work/config.toml" || fail "removing a --symbol symbol wrote the file"
echo "ok a --symbol symbol is not saved"

press Tab Tab Tab
wait_for "> Messages"
# The newest line is selected, shown cut on one row; Enter shows it whole, Esc goes back.
screen | grep -E '^> .*Removed AAPL from the watchlist for this session' | grep -qF '…' ||
  fail "the newest line is not selected and cut"
press Enter
wait_for "does not list it)"
press Escape
wait_gone "does not list it)"

older() { screen | grep -E '^> Messages' | grep -oE '[0-9]+ older' | cut -d' ' -f1 || true; }
newest=$(older)
[ -n "$newest" ] || fail "the log pane does not say how many lines are above it"
press PageUp
sleep 0.2
[ "$(older)" -lt "$newest" ] || fail "PgUp did not scroll the log ($(older) older)"
press Home
sleep 0.2
screen | grep -qE "^> [0-9:]{8} Connected to $broker" || fail "Home did not select the oldest line"
[ -z "$(older)" ] || fail "Home left lines above the oldest"
press End
sleep 0.2
[ "$(older)" = "$newest" ] || fail "End did not go back to the newest lines"
echo "ok the log pane: Tab reaches it, Enter shows a line whole, PgUp, Home and End scroll it"

press q
wait_for "exited 0"
echo "ok quit"
