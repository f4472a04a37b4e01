#!/usr/bin/env bash
# CTest's peer check: starts tws-sim capped at each server version given, runs
# stoqey_check.mjs against it and fails when the check fails, when tws-sim logged a
# protocol violation in what @stoqey/ib sent, or when tws-sim wrote to standard error (a
# sanitizer report, in a sanitized build). Exits 77 (skipped) when Node.js or the
# installed package is missing.
#   run_peer_check.sh TWS_SIM_PATH [VERSION...]
set -uo pipefail

sim="$1"
shift
versions=("$@")
[ ${#versions[@]} -eq 0 ] && versions=(178)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed; scripts/install-deps.sh brings Node.js and @stoqey/ib"
  exit 77
fi
if [ ! -f "$here/node_modules/@stoqey/ib/package.json" ]; then
  echo "SKIP: @stoqey/ib is not installed in $here/node_modules; run scripts/install-deps.sh"
  exit 77
fi

# An order of the check's client reported unasked, working and then filled.
order_pushes='"orderPushes": [{"afterMs": 500, "order": {"orderId": 601, "symbol": "MSFT", "action": "SELL", "quantity": 7, "orderType": "LMT", "limitPrice": 431.25}}, {"afterMs": 1000, "orderId": 601, "status": "Filled"}]'
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for version in "${versions[@]}"; do
  echo "== server version $version"
  printf '{"maxServerVersion": %s, "marketData": {"tickIntervalMs": 50, "notSubscribed": {"TSLA": 354}, "closed": ["IBM"]}, %s}\n' \
    "$version" "$order_pushes" > "$work/scenario.json"
  log="$work/wire-$version.jsonl"
  # The stand-in stops when this script's end of its standard input closes.
  exec {to_sim}> >(exec "$sim" --port 0 --scenario "$work/scenario.json" --log "$log" --exit-on-stdin-eof \
                     > "$work/sim.out" 2> "$work/sim.err")
  sim_pid=$!
  port=""
  for _ in $(seq 100); do
    port="$(sed -n 's/^listening 127\.0\.0\.1://p' "$work/sim.out" 2>/dev/null)"
    [ -n "$port" ] && break
    sleep 0.05
  done
  if [ -z "$port" ]; then
    echo "FAIL tws-sim did not start: $(cat "$work/sim.err")"
    exec {to_sim}>&-
    exit 1
  fi
  if ! node "$here/stoqey_check.mjs" 127.0.0.1 "$port" "$log"; then
    status=1
  fi
  exec {to_sim}>&-
  for _ in $(seq 100); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -s "$work/sim.err" ]; then
    echo "FAIL tws-sim wrote to standard error:"
    cat "$work/sim.err"
    status=1
  fi
  if grep -q '"violation"' "$log"; then
    echo "FAIL tws-sim saw protocol violations in what @stoqey/ib sent:"
    grep '"violation"' "$log"
    status=1
  fi
done
exit $status
