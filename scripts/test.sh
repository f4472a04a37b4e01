#!/usr/bin/env bash
# The test command: installs the packages, builds everything and runs every test inside a
# private keyring session. Setup prints one line per step (full logs in build/logs/, named
# when a step fails), then the test runner's own output. Extra CMake arguments may come in
# VELLIX_CMAKE_ARGS, e.g.
#   VELLIX_CMAKE_ARGS="-DVELLIX_SANITIZE=ON" BUILD_DIR=build-asan scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

export VELLIX_LOG_DIR=${VELLIX_LOG_DIR:-$build/logs}
# shellcheck source=scripts/step-lib.sh
source "$root/scripts/step-lib.sh"
bash "$root/scripts/install-deps.sh"
step "Building everything" build.log configure_and_build "$root" "$build"
exec "$root/scripts/with-keyring.sh" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
