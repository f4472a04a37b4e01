#!/usr/bin/env bash
# Speed and memory of `vellix-cli status` against the simulated DXtrade platform: runs it
# several times and reports, per run and as median and worst, the wall time beyond the fixed
# waits of connecting (3 s settle of the push handshake, 2 s after the account switch), the
# CPU time (user + system) and the peak resident memory.
#   scripts/bench-status.sh                 # 5 runs over HTTPS
#   RUNS=10 scripts/bench-status.sh
#   VELLIX_BENCH_TLS=0 scripts/bench-status.sh              # plain HTTP
#   VELLIX_BENCH_QUOTE_MS=0 scripts/bench-status.sh         # a platform that pushes no quotes
#   VELLIX_BENCH_RT=1 scripts/bench-status.sh               # real-time priority (root), see below
# Targets: overhead under 150 ms, peak RSS under 20 MB. Exit status 1 when one is missed.
# On a machine busy with other work, wall time mostly measures the wait for a CPU; with
# VELLIX_BENCH_RT=1 the simulator, the keyring and vellix-cli run at real-time priority
# (chrt -f 10), which shows the figure an idle machine would.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-5}

# shellcheck source=scripts/step-lib.sh
source "$root/scripts/step-lib.sh"
# shellcheck source=scripts/sim-lib.sh
source "$root/scripts/sim-lib.sh"

if [ -z "${VELLIX_BENCH_STAGE:-}" ]; then
  build_cli_and_sim "$root" "$build"
  priority=()
  if [ "${VELLIX_BENCH_RT:-0}" != "0" ]; then priority=(chrt -f 10); fi
  VELLIX_BENCH_STAGE=run BUILD_DIR="$build" exec "${priority[@]}" "$root/scripts/with-keyring.sh" bash "$0" "$@"
fi

cli="$build/cli/vellix-cli"
sim="$build/sim/dxtrade-sim"
work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-bench.XXXXXX")
cleanup() {
  stop_sim
  rm -rf "$work"
}
trap cleanup EXIT

tls_args=()
if [ "${VELLIX_BENCH_TLS:-1}" != "0" ]; then
  tls_args=(--tls "$work/certs")
  export SSL_CERT_FILE="$work/certs/ca.pem"
fi
# The simulator's own quote tick unless told otherwise; connecting must not depend on it.
quote_ms=${VELLIX_BENCH_QUOTE_MS:-1000}
printf '{"push": {"quoteIntervalMs": %d}}\n' "$quote_ms" >"$work/scenario.json"

sim_label="the simulated DXtrade platform"
start_sim "$work" "$sim" --scenario "$work/scenario.json" "${tls_args[@]}"
base_url=$sim_address

config="$work/config.toml"
printf '[broker]\nbase_url = "%s"\nusername = "demo"\npassword = "demo-password"\n' "$base_url" >"$config"
# The first run moves the login into the keyring; it is not measured.
if ! "$cli" -c "$config" status >/dev/null 2>"$work/err"; then
  cat "$work/err" >&2
  exit 1
fi

fixed_ms=5000
echo "vellix-cli status against $base_url, $runs runs (quote tick ${quote_ms} ms; fixed waits ${fixed_ms} ms;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-4s %10s %12s %10s %10s\n' run wall_ms overhead_ms cpu_ms rss_kb
: >"$work/figures"
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$cli" -c "$config" status >"$work/out" 2>"$work/err"
  end=$(date +%s%N)
  if ! grep -q '^Positions: ' "$work/out"; then
    echo "run $i failed:" >&2
    cat "$work/err" >&2
    exit 1
  fi
  read -r user sys rss <"$work/time"
  wall_ms=$(( (end - start) / 1000000 ))
  overhead_ms=$(( wall_ms - fixed_ms ))
  cpu_ms=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 + 0.5 }')
  printf '%-4s %10d %12d %10d %10d\n' "$i" "$wall_ms" "$overhead_ms" "$cpu_ms" "$rss"
  echo "$overhead_ms $cpu_ms $rss" >>"$work/figures"
done

# Median and worst of each column.
summary() {
  sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%d %d\n", m, v[NR] }'
}
read -r over_med over_max < <(cut -d' ' -f1 "$work/figures" | summary)
read -r cpu_med cpu_max < <(cut -d' ' -f2 "$work/figures" | summary)
read -r rss_med rss_max < <(cut -d' ' -f3 "$work/figures" | summary)
echo
echo "overhead beyond the fixed waits: median ${over_med} ms, worst ${over_max} ms (target < 150 ms)"
echo "CPU time (user+sys):             median ${cpu_med} ms, worst ${cpu_max} ms"
echo "peak RSS:                        median ${rss_med} KB, worst ${rss_max} KB (target < 20480 KB)"
missed=0
if [ "$over_med" -ge 150 ]; then echo "MISSED: overhead target"; missed=1; fi
if [ "$rss_max" -ge 20480 ]; then echo "MISSED: memory target"; missed=1; fi
exit "$missed"
