#!/usr/bin/env bash
# The run command: installs the packages, builds into build/ (as scripts/test.sh does) and
# runs the program. Arguments are passed to vellix-cli; without any it prints its help.
#   scripts/run.sh                      # the help
#   scripts/run.sh -c my.toml status    # a report
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VELLIX_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)" --target vellix-cli
if [ $# -eq 0 ]; then
  set -- --help
fi
exec "$build/cli/vellix-cli" "$@"
