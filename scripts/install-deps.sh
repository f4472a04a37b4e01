#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing, fuzzing and the demo need, and the
# pinned npm package of the TWS peer check.
# Idempotent: packages already present are left alone; apt-get update runs once per call
# and only when something is missing. Prints one line per step that has work to do; the tools'
# own output goes to build/logs/ (named on failure).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  g++ clang clang-tidy libclang-rt-14-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libboost-system1.81-dev
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev libbrotli-dev libzstd-dev
  libtomlplusplus-dev libcli11-dev libfmt-dev libhowardhinnant-date-dev tzdata
  libicu-dev libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-bin
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  time
  libncurses-dev tmux
  groff-base dpkg-dev file
)

# The peer check of tws-sim runs the npm package @stoqey/ib under Node.js; Debian's Node is
# enough when the machine has none of its own.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# shellcheck source=scripts/step-lib.sh
source "$(dirname "$0")/step-lib.sh"

if [ ${#missing[@]} -ne 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  install_missing() {
    $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  }
  # A password prompt of sudo needs the terminal, which a logged step does not give it: ask
  # for the password first.
  if [ -n "$sudo" ]; then sudo -v; fi
  step "Installing missing packages (${#missing[@]})" install-deps.log install_missing
fi

# @stoqey/ib for the peer check, exactly as pinned (with integrity hashes) in
# tests/peer/package-lock.json, into tests/peer/node_modules.
peer_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/peer"
if [ ! -d "$peer_dir/node_modules/@stoqey/ib" ] ||
   [ "$peer_dir/package-lock.json" -nt "$peer_dir/node_modules/.package-lock.json" ]; then
  install_peer() { (cd "$peer_dir" && npm ci --no-audit --no-fund --loglevel=error); }
  step "Installing the TWS peer check's npm package" npm-peer.log install_peer
fi
