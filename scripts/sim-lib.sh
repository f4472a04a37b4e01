# Sourced by run.sh and bench-status.sh: building vellix-cli and dxtrade-sim, and running the
# simulator in the background for the rest of the script.

# build_cli_and_sim ROOT BUILD: installs the packages, then configures and builds both programs.
build_cli_and_sim() {
  bash "$1/scripts/install-deps.sh"
  # shellcheck disable=SC2086
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VELLIX_CMAKE_ARGS:-} >/dev/null
  cmake --build "$2" -j"$(nproc)" --target vellix-cli dxtrade-sim
}

sim_pid=""
sim_in=""

# start_sim SIM WORK [ARGS...]: starts the simulator SIM on a free loopback port with ARGS, its
# streams in the folder WORK, and sets base_url. Ends the script when the simulator does not
# come up.
start_sim() {
  local sim=$1 work=$2 first_line
  shift 2
  mkfifo "$work/sim-in" "$work/sim-out"
  "$sim" --port 0 --exit-on-stdin-eof "$@" \
    <"$work/sim-in" >"$work/sim-out" 2>"$work/sim-stderr.txt" &
  sim_pid=$!
  exec {sim_in}>"$work/sim-in"
  exec {sim_out}<"$work/sim-out"
  if ! read -r -t 30 -u "$sim_out" first_line || [[ "$first_line" != "listening "* ]]; then
    echo "dxtrade-sim did not start:" >&2
    cat "$work/sim-stderr.txt" >&2
    exit 1
  fi
  base_url=${first_line#listening }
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
