# Sourced by run.sh: the demo on IBKR. tws-sim plays TWS / IB Gateway on a free loopback port
# (started and stopped by sim-lib.sh's start_sim and stop_sim); the configuration names it as
# the gateway.

# run_ibkr_demo CLI TWS_SIM WORK COMMAND...: starts tws-sim, writes an ibkr configuration into
# WORK and runs vellix-cli with each COMMAND; returns the last failing run's status, else 0.
run_ibkr_demo() {
  local cli=$1 tws_sim=$2 work=$3 gateway config command status=0 runs=0
  shift 3
  local sim_label="the TWS / IB Gateway stand-in (tws-sim)"
  start_sim "$work" "$tws_sim" --log "$work/tws-log.jsonl"
  gateway=$sim_address
  config="$work/config.toml"
  cat >"$config" <<EOF
# The stand-in's first managed account is a paper account; live ones stay refused.
[broker]
broker_type = "ibkr"
# Required, and shown in the "Connecting to" line; IBKR connects to gateway_address.
base_url = "$gateway"
gateway_address = "$gateway"
client_id = 2001

[account]
allow_live = false
EOF

  echo "Simulated TWS / IB Gateway: $gateway"
  echo "Configuration: $config"
  ibkr_demo_run() {
    # Every run uses client id 2001, which TWS refuses while the last run's connection is
    # still open on its side.
    await_closed_connections "$work/tws-log.jsonl" "$runs"
    echo
    echo "\$ vellix-cli -c $config $*"
    "$cli" -c "$config" "$@" || status=$?
    runs=$((runs + 1))
  }
  for command in "$@"; do
    case "$command" in
      # The stand-in fills a market order at once: the position report shows it (open orders
      # list only working orders).
      trade) ibkr_demo_run place AAPL BUY 10 --type MARKET --yes; ibkr_demo_run orders; ibkr_demo_run positions ;;
      *) ibkr_demo_run "$command" ;;
    esac
  done
  echo
  echo "Other reports: VELLIX_DEMO_BROKER=ibkr scripts/run.sh status|positions|orders|accounts|probe-history|trade"
  return "$status"
}

# await_closed_connections LOG COUNT: waits up to 5 s until tws-sim's log shows COUNT
# connections closed by their clients.
await_closed_connections() {
  local log=$1 count=$2 closed
  for _ in $(seq 50); do
    closed=$(grep -c '"closed by the client"' "$log" 2>/dev/null || true)
    if [ "${closed:-0}" -ge "$count" ]; then return 0; fi
    sleep 0.1
  done
}
