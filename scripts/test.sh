#!/usr/bin/env bash
# The test command: installs the packages, builds everything and runs every test inside a
# private keyring session. Extra CMake arguments may come in VELLIX_CMAKE_ARGS, e.g.
#   VELLIX_CMAKE_ARGS="-DVELLIX_SANITIZE=ON" BUILD_DIR=build-asan scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VELLIX_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
exec "$root/scripts/with-keyring.sh" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
