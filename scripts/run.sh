#!/usr/bin/env bash
# The demo: installs the packages, builds vellix-cli and dxtrade-sim into build/, starts the
# simulated DXtrade platform on a free loopback port over HTTPS (its own certificate
# authority, trusted through SSL_CERT_FILE), writes a configuration with the demo login into
# a temporary folder (the first run moves the login into a private keyring), and runs the
# reports against it. The simulator is stopped on exit. Each setup step prints one line; the
# package manager's and the compiler's output go to build/logs/, named when a step fails.
#   scripts/run.sh                        # status, positions, orders and accounts
#   scripts/run.sh status                 # only these commands (also probe-history)
#   scripts/run.sh trade                  # a MARKET order with --yes, then orders and positions
#   VELLIX_DEMO_TLS=0 scripts/run.sh      # plain HTTP instead of HTTPS
#   VELLIX_DEMO_BROKER=ibkr scripts/run.sh  # the same reports from IBKR, against tws-sim
#   scripts/run.sh tui                    # the live trading screen (q quits), either broker
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

for command in "$@"; do
  case "$command" in
    status | positions | orders | accounts | probe-history | trade | tui) ;;
    *)
      echo "usage: $0 [status|positions|orders|accounts|probe-history|trade|tui]..." >&2
      echo "(the program itself, after a build: $build/cli/vellix-cli --help)" >&2
      exit 2
      ;;
  esac
done

# shellcheck source=scripts/step-lib.sh
source "$root/scripts/step-lib.sh"
# shellcheck source=scripts/sim-lib.sh
source "$root/scripts/sim-lib.sh"
# shellcheck source=scripts/ibkr-demo-lib.sh
source "$root/scripts/ibkr-demo-lib.sh"

# IBKR: tws-sim stands in for TWS / IB Gateway (sim/tws/README.md).
broker=${VELLIX_DEMO_BROKER:-dxtrade}
case "$broker" in
  dxtrade) more_targets=() ;;
  ibkr) more_targets=(tws-sim) ;;
  *)
    echo "VELLIX_DEMO_BROKER must be dxtrade or ibkr, not \"$broker\"" >&2
    exit 2
    ;;
esac

if [[ " $* " == *" tui "* ]]; then more_targets+=(vellix-tui); fi

if [ -z "${VELLIX_DEMO_STAGE:-}" ]; then
  build_cli_and_sim "$root" "$build" "${more_targets[@]}"
  # The rest runs in a private D-Bus session and keyring, so no keyring of the person
  # running it is touched.
  VELLIX_DEMO_STAGE=run BUILD_DIR="$build" exec "$root/scripts/with-keyring.sh" bash "$0" "$@"
fi

cli="$build/cli/vellix-cli"
sim="$build/sim/dxtrade-sim"
commands=("$@")
if [ ${#commands[@]} -eq 0 ]; then commands=(status positions orders accounts); fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-demo.XXXXXX")
cleanup() {
  stop_sim
  rm -rf "$work"
}
trap cleanup EXIT

# The screen on the simulator: its quotes keep moving (dxtrade-sim pushes a tick per second
# for the subscribed symbols) until q.
if [[ " ${commands[*]} " == *" tui "* ]]; then
  tui="$build/tui/vellix-tui"
  if [ "$broker" = ibkr ]; then
    sim_label="the TWS / IB Gateway stand-in (tws-sim)"
    start_sim "$work" "$build/sim/tws/tws-sim" --log "$work/tws-log.jsonl"
    printf '[broker]\nbroker_type = "ibkr"\nbase_url = "%s"\ngateway_address = "%s"\nclient_id = 2001\n' \
      "$sim_address" "$sim_address" >"$work/config.toml"
  else
    tls_args=()
    if [ "${VELLIX_DEMO_TLS:-1}" != "0" ]; then
      tls_args=(--tls "$work/certs")
      export SSL_CERT_FILE="$work/certs/ca.pem"
    fi
    sim_label="the simulated DXtrade platform"
    start_sim "$work" "$sim" --log "$work/sim-requests.jsonl" "${tls_args[@]}"
    printf '[broker]\nbase_url = "%s"\nusername = "demo"\npassword = "demo-password"\n' \
      "$sim_address" >"$work/config.toml"
  fi
  printf '\n[tui]\nwatchlist = ["AAPL", "MSFT"]\ndebug_log = "%s"\n' "$work/tui-debug.log" >>"$work/config.toml"
  # The focused symbol is one the chosen simulator lists, so the demo starts without errors.
  focus=NVDA
  if [ "$broker" = ibkr ]; then focus=TSLA; fi
  status=0
  "$tui" -c "$work/config.toml" --symbol "$focus" || status=$?
  exit "$status"
fi

if [ "$broker" = ibkr ]; then
  status=0
  run_ibkr_demo "$cli" "$build/sim/tws/tws-sim" "$work" "${commands[@]}" || status=$?
  exit "$status"
fi

tls_args=()
if [ "${VELLIX_DEMO_TLS:-1}" != "0" ]; then
  tls_args=(--tls "$work/certs")
  export SSL_CERT_FILE="$work/certs/ca.pem"
fi

sim_label="the simulated DXtrade platform"
start_sim "$work" "$sim" --log "$work/sim-requests.jsonl" "${tls_args[@]}"
base_url=$sim_address

config="$work/config.toml"
cat >"$config" <<EOF
# Demo login of the simulated platform; vellix-cli moves it into the keyring on its first run.
[broker]
base_url = "$base_url"
username = "demo"
password = "demo-password"

[account]
allow_live = false
EOF

echo "Simulated DXtrade platform: $base_url${SSL_CERT_FILE:+ (SSL_CERT_FILE=$SSL_CERT_FILE)}"
echo "Configuration: $config"
status=0
run_cli() {
  echo
  echo "\$ vellix-cli -c $config $*"
  "$cli" -c "$config" "$@" || status=$?
}
for command in "${commands[@]}"; do
  case "$command" in
    # Each run connects afresh: the paper order fills at once, and the next runs see it.
    trade) run_cli place AAPL BUY 10 --type MARKET --yes; run_cli orders; run_cli positions ;;
    *) run_cli "$command" ;;
  esac
done
echo
echo "The [broker] table after the first run (the login has moved to the keyring):"
sed -n '/^\[broker\]/,/^$/p' "$config" | sed 's/^/  /'
echo
echo "Other reports: scripts/run.sh status|positions|orders|accounts|probe-history|trade"
exit "$status"
