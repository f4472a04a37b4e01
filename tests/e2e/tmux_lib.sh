# Sourced by the vellix-tui end-to-end scripts: the program in a tmux pane (a pseudo-terminal
# and a screen emulator in one), read back with capture-pane. The sourcing script calls
# e2e_setup NAME first, sets `sim_pid` once it starts its simulator, and may define
# `describe_failure` to add its simulator's messages to a failure.

# e2e_setup NAME: a temporary folder (`work`) and a tmux server of its own (`socket`), both
# gone on exit together with the simulator.
e2e_setup() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-$1.XXXXXX")
  socket="vellix-$1-$$"
  sim_pid=""
  trap e2e_cleanup EXIT
}
e2e_cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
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
  tmux -L "$socket" new-session -d -s tui -x "$columns" -y "$rows" \
    "env LANG=C.UTF-8 TERM=xterm-256color $*; echo exited \$?; sleep 60"
}

# tui_pid: the program's process id (the pane runs a shell whose child it is).
tui_pid() { ps -o pid= --ppid "$(pane '#{pane_pid}')" | head -1 | tr -d ' '; }
