# Sourced by every script that runs a simulator (the demo, the benchmarks, the measuring
# scripts, the end-to-end tests): one dxtrade-sim or tws-sim at a time in the background.

sim_pid=""
sim_in=""
sim_out=""
sim_address=""

# start_sim WORK SIM [ARGS...]: starts the simulator SIM with ARGS (on a free loopback port
# unless ARGS hold a --port), its streams in the folder WORK (standard error appended to
# WORK/sim-stderr.txt), and sets sim_pid, and sim_address to what follows "listening " in its
# first line (tws-sim's is HOST:PORT). Its standard input is a pipe this shell holds: the
# simulator stops when the pipe closes, so also when the script dies. With sim_label set, one
# "Starting LABEL... done" line on standard error. Ends the script with the simulator's own
# messages when it does not come up within 30 s.
start_sim() {
  local work=$1 sim=$2 first_line free_port=(--port 0)
  shift 2
  if [[ " $* " == *" --port "* ]]; then free_port=(); fi
  if [ -n "${sim_label:-}" ]; then printf 'Starting %s... ' "$sim_label" >&2; fi
  rm -f "$work/sim-in" "$work/sim-out"
  mkfifo "$work/sim-in" "$work/sim-out"
  "$sim" "${free_port[@]}" --exit-on-stdin-eof "$@" \
    <"$work/sim-in" >"$work/sim-out" 2>>"$work/sim-stderr.txt" &
  sim_pid=$!
  exec {sim_in}>"$work/sim-in"
  exec {sim_out}<"$work/sim-out"
  if ! read -r -t 30 -u "$sim_out" first_line || [[ "$first_line" != "listening "* ]]; then
    if [ -n "${sim_label:-}" ]; then echo "failed" >&2; fi
    echo "$(basename "$sim") did not start:" >&2
    cat "$work/sim-stderr.txt" >&2
    exit 1
  fi
  sim_address=${first_line#listening }
  if [ -n "${sim_label:-}" ]; then echo "done" >&2; fi
}

# stop_sim: the normal stop, closing the simulator's standard input; a signal after 5 s is the
# fallback. Does nothing when none runs.
stop_sim() {
  if [ -n "$sim_in" ]; then exec {sim_in}>&-; fi
  sim_in=""
  if [ -n "$sim_pid" ]; then
    for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_gone
}

# crash_sim: the simulator killed outright (SIGKILL), as a crash or a lost network ends it.
crash_sim() {
  kill -KILL "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
  sim_gone
}

# sim_gone: this shell's ends of the pipes of a simulator that has exited, closed.
sim_gone() {
  if [ -n "$sim_in" ]; then exec {sim_in}>&-; fi
  if [ -n "$sim_out" ]; then exec {sim_out}<&-; fi
  sim_pid=""
  sim_in=""
  sim_out=""
}

# without_sim_pipes COMMAND...: COMMAND without this shell's ends of the simulator's pipes. A
# program that outlives the command, such as a tmux server, would otherwise hold the
# simulator's standard input open and keep stop_sim waiting for the fallback.
without_sim_pipes() {
  (
    if [ -n "$sim_in" ]; then exec {sim_in}>&-; fi
    if [ -n "$sim_out" ]; then exec {sim_out}<&-; fi
    exec "$@"
  )
}
