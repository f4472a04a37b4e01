# Sourced by the scripts that set up a machine: each step prints one short line, its full
# output goes to a log file, and only a failing step shows where that file is (and its end).
#   source scripts/step-lib.sh
#   step "Building vellix-cli" build.log cmake --build build
# Logs live in $VELLIX_LOG_DIR, by default build/logs of the checkout.

vellix_log_dir() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  echo "${VELLIX_LOG_DIR:-$root/build/logs}"
}

# step TITLE LOG COMMAND...: runs COMMAND with its output in the log file LOG (under the log
# folder), showing "TITLE... done" or "TITLE... failed" on standard error. On failure, the log's
# last lines and its path follow, and the command's status is returned.
step() {
  local title=$1 log
  log="$(vellix_log_dir)/$2"
  shift 2
  mkdir -p "$(dirname "$log")"
  printf '%s... ' "$title" >&2
  local status=0
  "$@" >"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    echo "done" >&2
    return 0
  fi
  echo "failed (status $status)" >&2
  echo "--- last lines of $log:" >&2
  tail -n 20 "$log" >&2
  echo "--- full log: $log" >&2
  return "$status"
}

# configure_and_build ROOT BUILD [BUILD ARGS...]: CMake configure (extra arguments from
# VELLIX_CMAKE_ARGS), then build.
configure_and_build() {
  local root=$1 build=$2
  shift 2
  # shellcheck disable=SC2086
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VELLIX_CMAKE_ARGS:-} &&
    cmake --build "$build" -j"$(nproc)" "$@"
}

# build_cli_and_sim ROOT BUILD [MORE TARGETS...]: installs the packages, then configures and
# builds vellix-cli and dxtrade-sim (and any further targets, such as tws-sim), one line each;
# the compiler's output goes to BUILD/logs/build.log.
build_cli_and_sim() {
  export VELLIX_LOG_DIR=${VELLIX_LOG_DIR:-$2/logs}
  bash "$1/scripts/install-deps.sh"
  local what="vellix-cli and dxtrade-sim"
  if [ $# -gt 2 ]; then what="vellix-cli, dxtrade-sim and ${*:3}"; fi
  step "Building $what" build.log \
    configure_and_build "$1" "$2" --target vellix-cli dxtrade-sim "${@:3}"
}
