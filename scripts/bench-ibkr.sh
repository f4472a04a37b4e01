#!/usr/bin/env bash
# Speed and memory of connecting to TWS and taking the first snapshots (managed accounts,
# positions, open orders, account summary), as whole processes against one tws-sim on
# loopback, in the same run:
#   ours     build/bench/tws-snapshot (our TWS client alone)
#   stoqey   node tests/peer/stoqey_snapshot.mjs (@stoqey/ib, the same job)
#   status   vellix-cli -c CONFIG status with broker_type = "ibkr"
# Each is run RUNS times (default 10), the three interleaved so that they share the machine's
# load; per tool: median and worst wall time, CPU time (user + system) and peak RSS, then the
# ratios stoqey / ours and stoqey / status. build/bench/run-measured takes the figures (from
# wait4, as GNU time does, but with CPU time to the microsecond: ours needs a few ms).
#   scripts/bench-ibkr.sh
#   RUNS=20 scripts/bench-ibkr.sh
#   VELLIX_BENCH_RT=1 scripts/bench-ibkr.sh   # real-time priority (root), as bench-status.sh
# Goals: ours and status at least 5x faster than stoqey (median wall time); status under
# 100 ms wall and 20 MB peak RSS. Exit status 1 when one is missed; the stoqey figures are
# left out (with a note) where Node.js or the package is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-10}

# shellcheck source=scripts/step-lib.sh
source "$root/scripts/step-lib.sh"
# shellcheck source=scripts/sim-lib.sh
source "$root/scripts/sim-lib.sh"

if [ -z "${VELLIX_BENCH_STAGE:-}" ]; then
  export VELLIX_LOG_DIR=${VELLIX_LOG_DIR:-$build/logs}
  bash "$root/scripts/install-deps.sh"
  step "Building tws-sim, tws-snapshot, run-measured and vellix-cli" build.log \
    configure_and_build "$root" "$build" --target tws-sim tws-snapshot run-measured vellix-cli
  priority=()
  if [ "${VELLIX_BENCH_RT:-0}" != "0" ]; then priority=(chrt -f 10); fi
  # vellix-cli reaches for the credential store: a private keyring, never the user's.
  VELLIX_BENCH_STAGE=run BUILD_DIR="$build" exec "${priority[@]}" "$root/scripts/with-keyring.sh" bash "$0" "$@"
fi

snapshot="$build/bench/tws-snapshot"
measured="$build/bench/run-measured"
cli="$build/cli/vellix-cli"
sim="$build/sim/tws/tws-sim"
stoqey="$root/tests/peer/stoqey_snapshot.mjs"
work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-bench-ibkr.XXXXXX")
cleanup() {
  stop_sim
  rm -rf "$work"
}
trap cleanup EXIT

sim_label=tws-sim
start_sim "$work" "$sim"
address=$sim_address
host=${address%:*}
port=${address##*:}

with_stoqey=1
if ! command -v node >/dev/null 2>&1 || [ ! -f "$root/tests/peer/node_modules/@stoqey/ib/package.json" ]; then
  with_stoqey=0
  echo "note: Node.js or @stoqey/ib is missing (scripts/install-deps.sh brings both): no stoqey figures" >&2
fi

# Every run gets a client id of its own: a run that starts before tws-sim has seen the
# previous one leave must not be refused as a duplicate.
write_config() {
  cat >"$work/config.toml" <<EOF
[broker]
broker_type = "ibkr"
base_url = "http://127.0.0.1:1"
gateway_address = "$address"
client_id = $1

[account]
allow_live = false
EOF
}

# measure TOOL RUN COMMAND...: runs COMMAND once, checks that it succeeded, and appends
# "wall_us cpu_us rss_kb" to TOOL's figures (unless RUN is 0, the warm-up).
measure() {
  local tool=$1 run=$2 wall_us cpu_us rss_kb
  shift 2
  if ! "$measured" "$@" >"$work/out" 2>"$work/err" 3>"$work/figures"; then
    echo "$tool failed (run $run):" >&2
    cat "$work/out" "$work/err" >&2
    exit 1
  fi
  read -r wall_us cpu_us rss_kb _ <"$work/figures"
  [ "$run" = 0 ] && return 0
  printf '%-7s %4s %10s %10s %10d\n' "$tool" "$run" "$(ms "$wall_us")" "$(ms "$cpu_us")" "$rss_kb"
  echo "$wall_us $cpu_us $rss_kb" >>"$work/$tool"
}
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

echo "Connect and first snapshots against tws-sim at $address, $runs runs each after one warm-up" \
  "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-7s %4s %10s %10s %10s\n' tool run wall_ms cpu_ms rss_kb
for i in $(seq 0 "$runs"); do
  measure ours "$i" "$snapshot" "$address" $((100 + i))
  if [ "$with_stoqey" = 1 ]; then measure stoqey "$i" node "$stoqey" "$host" "$port"; fi
  write_config $((300 + i))
  measure status "$i" "$cli" -c "$work/config.toml" status
  if ! grep -q '^Positions: ' "$work/out"; then
    echo "status printed no report:" >&2
    cat "$work/out" "$work/err" >&2
    exit 1
  fi
done

# Median and worst of one column of a tool's figures.
summary() {
  cut -d' ' -f"$2" "$work/$1" | sort -n |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%d %d\n", m, v[NR] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "inf" }'; }

echo
printf '%-7s %20s %20s %20s\n' tool 'wall ms median/worst' 'CPU ms median/worst' 'RSS KB median/worst'
declare -A wall_median cpu_median rss_worst
tools=(ours status)
if [ "$with_stoqey" = 1 ]; then tools=(ours stoqey status); fi
for tool in "${tools[@]}"; do
  read -r wall_med wall_max < <(summary "$tool" 1)
  read -r cpu_med cpu_max < <(summary "$tool" 2)
  read -r rss_med rss_max < <(summary "$tool" 3)
  printf '%-7s %20s %20s %20s\n' "$tool" "$(ms "$wall_med") / $(ms "$wall_max")" \
    "$(ms "$cpu_med") / $(ms "$cpu_max")" "$rss_med / $rss_max"
  wall_median[$tool]=$wall_med
  cpu_median[$tool]=$cpu_med
  rss_worst[$tool]=$rss_max
done

echo
missed=0
if [ "$with_stoqey" = 1 ]; then
  for tool in ours status; do
    wall_ratio=$(ratio "${wall_median[stoqey]}" "${wall_median[$tool]}")
    cpu_ratio=$(ratio "${cpu_median[stoqey]}" "${cpu_median[$tool]}")
    printf 'stoqey / %-6s: wall %sx, CPU %sx (goal: wall >= 5x)\n' "$tool" "$wall_ratio" "$cpu_ratio"
    if awk -v r="$wall_ratio" 'BEGIN { exit !(r != "inf" && r < 5) }'; then
      echo "MISSED: $tool is not 5x faster than stoqey"
      missed=1
    fi
  done
fi
echo "status: median wall $(ms "${wall_median[status]}") ms (goal < 100 ms)," \
  "worst peak RSS ${rss_worst[status]} KB (goal < 20480 KB)"
if [ "${wall_median[status]}" -ge 100000 ]; then echo "MISSED: status wall time goal"; missed=1; fi
if [ "${rss_worst[status]}" -ge 20480 ]; then echo "MISSED: status memory goal"; missed=1; fi
exit "$missed"
