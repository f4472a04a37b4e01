#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked GNOME Keyring, with HOME and
# the XDG folders in a fresh temporary directory, so no user keyring is ever touched.
#   scripts/with-keyring.sh ctest --test-dir build
# The daemons' own messages go to build/logs/keyring-daemons.log (or $VELLIX_LOG_DIR).
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/vellix-keyring.XXXXXX")
# The keyring daemon leaves a moment after the bus ends and may still be writing its files:
# removing the folder is retried briefly rather than left half-done with an error.
remove_sandbox() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$sandbox" 2>/dev/null && return 0
    sleep 0.1
  done
  rm -rf "$sandbox"
}
trap remove_sandbox EXIT
mkdir -p "$sandbox/home" "$sandbox/run"
chmod 700 "$sandbox/run"

# The bus daemon's warnings (such as "Failed to set fd limit" where it may not raise the
# limit) are about the private bus, not the command: they go to a log file, not the terminal.
# shellcheck source=scripts/step-lib.sh
source "$(dirname "$0")/step-lib.sh"
log_dir=$(vellix_log_dir)
mkdir -p "$log_dir"
export VELLIX_DAEMON_LOG="$log_dir/keyring-daemons.log"
: >"$VELLIX_DAEMON_LOG"
printf '#!/bin/sh\nexec dbus-daemon "$@" 2>>"$VELLIX_DAEMON_LOG"\n' >"$sandbox/dbus-daemon"
chmod +x "$sandbox/dbus-daemon"

export HOME="$sandbox/home"
export XDG_RUNTIME_DIR="$sandbox/run"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# The inner shell unlocks (and so creates) the login keyring with a throwaway password, then
# runs the command; dbus-run-session ends the bus and the daemon when it returns.
dbus-run-session --dbus-daemon="$sandbox/dbus-daemon" -- bash -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>>"$VELLIX_DAEMON_LOG"
  exec "$@"
' vellix-keyring "$@"
