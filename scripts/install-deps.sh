#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing, fuzzing and the demo need.
# Idempotent: packages already present are left alone; apt-get update runs once per call
# and only when something is missing. Prints one line when it installs; apt-get's own output
# goes to build/logs/install-deps.log (named on failure).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  g++ clang clang-tidy libclang-rt-14-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libboost-system1.81-dev
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev libbrotli-dev libzstd-dev
  libtomlplusplus-dev libcli11-dev libfmt-dev libhowardhinnant-date-dev tzdata
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-bin
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
install_missing() {
  $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
# A password prompt of sudo needs the terminal, which a logged step does not give it: ask
# for the password first.
if [ -n "$sudo" ]; then sudo -v; fi
# shellcheck source=scripts/step-lib.sh
source "$(dirname "$0")/step-lib.sh"
step "Installing missing packages (${#missing[@]})" install-deps.log install_missing
