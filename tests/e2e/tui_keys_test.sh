#!/usr/bin/env bash
# vellix-tui --keys end to end, in a tmux pane: no broker and no connection; each key shows
# its chord, its binding and the order it would send; a paste is never keys; q quits. A
# refused hotkey binding stops both the key tester and the trading screen with one line,
# before connecting.
#   tui_keys_test.sh VELLIX_TUI
# Skipped (77) when tmux is missing.
set -euo pipefail
tui=$1
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

# shellcheck source=tests/e2e/tmux_lib.sh
source "$(dirname "$0")/tmux_lib.sh"
e2e_setup tui-keys

# restart_pane COMMAND...: a fresh pane in place of the last one (the server stays up).
restart_pane() {
  tmux -L "$socket" rename-session -t tui old
  start_tui_pane 100 30 "$@"
  tmux -L "$socket" kill-session -t old
}

# wait_count TEXT N: until the screen shows TEXT on N lines.
wait_count() {
  local deadline=$((SECONDS + 10))
  while [ $SECONDS -lt $deadline ]; do
    if [ "$(screen | grep -cF -- "$1")" = "$2" ]; then return 0; fi
    sleep 0.1
  done
  fail "the screen never showed \"$1\" on $2 lines"
}

# A home without any configuration file: the default bindings.
mkdir -p "$work/home"
start_tui_pane 100 30 "HOME=$work/home" "$tui" --keys
wait_for "Key tester"
keys '!'
wait_for "BUY 1 SAMPLE LIMIT 100.01 on TEST1"
expect_texts "the first key" "hotkey 1: limit_buy qty 1"
keys M-1
wait_for "SELL 1 SAMPLE LIMIT 99.94 on TEST1"
expect_texts "Alt+1" "1b 31" "hotkey 3: limit_sell qty 1 offset 0.05"
# Esc then 1 at once is the same chord.
keys Escape 1
wait_count "hotkey 3" 2
# Pasted text holding a hotkey and q: one paste, no order, still running.
tmux -L "$socket" set-buffer 'x!q'
tmux -L "$socket" paste-buffer -p -t tui
wait_for "3 bytes of pasted text: never read as keys"
# Typed faster than fingers type, such text is a paste too.
keys '!!!!'
wait_for "4 bytes of pasted text"
wait_count "BUY 1 SAMPLE" 1
# A lone Esc, after its wait, is the Esc key.
keys Escape
wait_for "Esc "
keys q
wait_for "exited 0"
echo "ok keys show chords, bindings and orders; pastes are not keys"

# A configuration without a broker: its bindings are what the tester shows.
cat >"$work/keys.toml" <<'TOML'
[[hotkeys]]
key = "F5"
action = "market_buy"
quantity = 10
TOML
restart_pane "$tui" --keys -c "$work/keys.toml"
wait_for "Key tester"
keys F5
wait_for "BUY 10 SAMPLE MARKET on TEST1"
keys '!'
wait_for "no action"
keys C-c
wait_for "exited 0"
echo "ok the bindings of a file without a broker"

# A refused binding: one line, status 1, for the tester and the screen alike; the screen
# stops before connecting.
cat >"$work/bad.toml" <<'TOML'
[broker]
broker_type = "ibkr"
base_url = "ibkr"
gateway_address = "127.0.0.1:9"

[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 1

[[hotkeys]]
key = "Shift+1"
action = "limit_buy"
quantity = 1
TOML
line="Hotkey 2 (Shift+1 -> limit_buy): Shift with a digit depends on the keyboard layout"
restart_pane "$tui" --keys -c "$work/bad.toml"
wait_for "exited 1"
expect_texts "the tester's refusal" "$line"
restart_pane "$tui" -c "$work/bad.toml"
wait_for "exited 1"
expect_texts "the screen's refusal" "$line"
if screen | grep -qF "Connecting to"; then fail "the screen connected despite a refused binding"; fi
echo "ok a refused binding stops the start-up with one line"
