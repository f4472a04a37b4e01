# Sourced by the vellix-tui end-to-end scripts: the program in a tmux pane (a pseudo-terminal
# and a screen emulator in one), read back with capture-pane. The sourcing script calls
# e2e_setup NAME first, starts its simulator with start_sim (scripts/sim-lib.sh, sourced here),
# and may define `describe_failure` to add its simulator's messages to a failure.

# shellcheck source=scripts/sim-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/sim-lib.sh"

# e2e_setup NAME: a temporary folder (`work`) and a tmux server of its own (`socket`), both
# gone on exit together with the simulator.
e2e_setup() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-$1.XXXXXX")
  socket="vellix-$1-$$"
  trap e2e_cleanup EXIT
}
e2e_cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  stop_sim
  rm -rf "$work"
}

screen() { tmux -L "$socket" capture-pane -p -t tui; }
pane() { tmux -L "$socket" display -p -t tui "$1"; }
keys() { tmux -L "$socket" send-keys -t tui "$@"; }

fail() {
  echo "FAILED: $1"
  echo "----- screen -----"
  screen || true
  if declare -F describe_failure >/dev/null; then describe_failure; fi
  exit 1
}

# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    if screen 2>/dev/null | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "the screen never showed \"$1\""
}

# wait_gone TEXT [SECONDS]: until the screen no longer shows TEXT.
wait_gone() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    if ! screen 2>/dev/null | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "the screen still shows \"$1\""
}

# wait_gone_from_panes TEXT [SECONDS]: until the panes above the message log no longer show
# TEXT (the log may still name it, as a fill's line names its price).
wait_gone_from_panes() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    if ! screen 2>/dev/null | sed '/ Messages /,$d' | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "the panes still show \"$1\""
}

# expect_texts WHAT TEXT...: the current screen shows every TEXT.
expect_texts() {
  local what=$1 s text
  shift
  s=$(screen)
  for text in "$@"; do
    grep -qF -- "$text" <<<"$s" || fail "$what lacks \"$text\""
  done
}

# start_tui_pane COLUMNS ROWS COMMAND...: the command in a fresh pane named tui; the pane
# stays after the program ends and then shows "exited STATUS".
start_tui_pane() {
  local columns=$1 rows=$2
  shift 2
  without_sim_pipes tmux -L "$socket" new-session -d -s tui -x "$columns" -y "$rows" \
    "env LANG=C.UTF-8 TERM=xterm-256color $*; echo exited \$?; sleep 60"
}

# tui_pid: the program's process id (the pane runs a shell whose child it is).
tui_pid() { ps -o pid= --ppid "$(pane '#{pane_pid}')" | head -1 | tr -d ' '; }

# The simulator's wire, read from its log (`wire_log`, set by the sourcing script) by
# wire_orders.py: one line per order, cancel or close it received. The checks below look at
# the lines that arrived since the previous check. Options go to wire_orders.py (--prechecks).
wire_seen=0
wire_orders() { python3 "$(dirname "${BASH_SOURCE[0]}")/wire_orders.py" "$wire_log" "$@"; }
wire_new() { wire_orders | tail -n +$((wire_seen + 1)); }

# expect_wire LINE...: exactly these lines (in any order) reach the wire within 10 s, and no
# other follows them for a moment (a second order from one key press would have by then).
expect_wire() {
  local deadline=$((SECONDS + 10)) got expected
  while [ "$(wire_new | grep -c .)" -lt $# ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  sleep 0.3
  got=$(wire_new | sort)
  expected=$(printf '%s\n' "$@" | sort)
  [ "$got" = "$expected" ] || fail "the wire shows
$got
instead of
$expected"
  wire_seen=$((wire_seen + $#))
}

# expect_no_wire [SECONDS]: nothing new reaches the wire within SECONDS (default 1).
expect_no_wire() {
  sleep "${1:-1}"
  local got
  got=$(wire_new)
  [ -z "$got" ] || fail "the wire shows
$got
where nothing should have been sent"
}

# press KEY...: each key a read of its own, 50 ms apart, as a trader types (the screen takes
# characters arriving together as a paste).
press() {
  local key
  for key in "$@"; do
    keys "$key"
    sleep 0.05
  done
}

# send_confirmed KEY QUESTION: the key asks QUESTION; y sends it. The log keeps earlier
# questions, so this waits for one more line of QUESTION than before the key.
send_confirmed() {
  local before deadline=$((SECONDS + 10))
  before=$(screen | grep -cF -- "$2" || true)
  press "$1"
  while [ "$(screen | grep -cF -- "$2" || true)" -le "$before" ]; do
    [ $SECONDS -lt $deadline ] || fail "the screen never asked \"$2\""
    sleep 0.1
  done
  press y
}

# select_order ID: the working orders pane's selection on order ID (its row ends with the id).
select_order() {
  keys Tab Tab
  wait_for "> Working orders"
  local tries
  for tries in 1 2 3 4 5 6 7 8; do
    if screen | grep -qE "> .* $1\$"; then return 0; fi
    keys Down
    sleep 0.2
  done
  fail "order $1 could not be selected"
}

# The bindings of the rails groups: two limit buys (the second above a quantity limit of 1),
# a close past the limit, and the two keys that act on every order (F6) or everything (F5).
rails_hotkeys='
[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 1

[[hotkeys]]
key = "Shift+@"
action = "limit_buy"
quantity = 2

[[hotkeys]]
key = "Shift+C"
action = "close_half"

[[hotkeys]]
key = "F6"
action = "cancel_all"

[[hotkeys]]
key = "F5"
action = "flatten"'

# write_config [TUI_LINES [ACCOUNT_LINES [HOTKEYS]]]: a hotkey test's configuration, the script's
# $broker_section with extra [tui] and [account] lines and [[hotkeys]] tables (none: the six
# default bindings).
write_config() {
  cat >"$work/config.toml" <<CONFIG
[broker]
$broker_section

[account]
${2:-}

[tui]
watchlist = ["AAPL"]
debug_log = "$work/tui-debug.log"
# A lost connection stays DISCONNECTED, as these cases read it; the reconnecting screen has
# cases of its own (tui_screen_test.sh reconnect).
reconnect = false
${1:-}

${3:-}
CONFIG
}
