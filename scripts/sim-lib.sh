# Sourced by run.sh and bench-status.sh: building vellix-cli and dxtrade-sim, and running the
# simulator in the background for the rest of the script.

# shellcheck source=scripts/step-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/step-lib.sh"

# build_cli_and_sim ROOT BUILD [MORE TARGETS...]: installs the packages, then configures and
# builds both programs (and any further targets, such as tws-sim), one line each; the
# compiler's output goes to BUILD/logs/build.log.
build_cli_and_sim() {
  export VELLIX_LOG_DIR=${VELLIX_LOG_DIR:-$2/logs}
  bash "$1/scripts/install-deps.sh"
  local what="vellix-cli and dxtrade-sim"
  if [ $# -gt 2 ]; then what="vellix-cli, dxtrade-sim and ${*:3}"; fi
  step "Building $what" build.log \
    configure_and_build "$1" "$2" --target vellix-cli dxtrade-sim "${@:3}"
}

sim_pid=""
sim_in=""

# start_sim SIM WORK [ARGS...]: starts the simulator SIM on a free loopback port with ARGS, its
# streams in the folder WORK, and sets base_url to what follows "listening " in its first line
# (tws-sim's is HOST:PORT). One line on standard error, naming sim_label when set; ends the
# script with the simulator's own messages when it does not come up.
start_sim() {
  local sim=$1 work=$2 first_line
  shift 2
  printf 'Starting %s... ' "${sim_label:-the simulated DXtrade platform}" >&2
  mkfifo "$work/sim-in" "$work/sim-out"
  "$sim" --port 0 --exit-on-stdin-eof "$@" \
    <"$work/sim-in" >"$work/sim-out" 2>"$work/sim-stderr.txt" &
  sim_pid=$!
  exec {sim_in}>"$work/sim-in"
  exec {sim_out}<"$work/sim-out"
  if ! read -r -t 30 -u "$sim_out" first_line || [[ "$first_line" != "listening "* ]]; then
    echo "failed" >&2
    echo "$(basename "$sim") did not start:" >&2
    cat "$work/sim-stderr.txt" >&2
    exit 1
  fi
  base_url=${first_line#listening }
  echo "done" >&2
}

# stop_sim: closing its standard input stops the simulator; a signal is the fallback.
stop_sim() {
  if [ -n "$sim_in" ]; then exec {sim_in}>&-; fi
  if [ -n "$sim_pid" ]; then
    for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
