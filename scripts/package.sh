#!/usr/bin/env bash
# Builds the Debian package: installs the build packages, builds the programs into build/
# (or $BUILD_DIR) and lets CPack pack what `cmake --install` installs, with the dependencies
# that dpkg-shlibdeps reads off the programs. Prints the package's path.
#   scripts/package.sh && sudo apt install ./build/package/vellix_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

export VELLIX_LOG_DIR=${VELLIX_LOG_DIR:-$build/logs}
# shellcheck source=scripts/step-lib.sh
source "$root/scripts/step-lib.sh"
bash "$root/scripts/install-deps.sh"
step "Building everything" build.log configure_and_build "$root" "$build"
step "Packing the Debian package" package.log \
  cpack --config "$build/CPackConfig.cmake" -B "$build/package"
ls "$build"/package/vellix_*.deb
