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
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/run"
chmod 700 "$sandbox/run"

# The bus daemon's warnings (such as "Failed to set fd limit" where it may not raise the
# limit) are about the private bus, not the command: they go to a log file, not the terminal.
log_dir=${VELLIX_LOG_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build/logs}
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
