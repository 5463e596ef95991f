#!/usr/bin/env bash
# What the access log costs: GET /api/me (one request per connection, signed in) of one
# vantri-server build at the default log level, which writes an access line for every
# request to app.log, against the same build started with VANTRI_LOG_LEVEL=warn, which
# writes none. Goal: the default level at least 0.95 of warn.
#
# Builds (Release) vantri-server, makes two data directories with the admin password set,
# starts one server on each on 127.0.0.1 in network mode, signs in to both, then runs wrk
# against each in turn for `rounds` rounds, the order swapped every round, and prints
# requests per second, p50/p99 latency, CPU time per request (from /proc) and the ratio
# default / warn for each round, then the mean and median of the ratios.
#
# Usage: bench/access_log.sh [seconds per run, default 10] [rounds, default 4]
# Environment: WRK_THREADS (default 4), WRK_CONNECTIONS (default 16); BUILD_DIR (default
# build/bench); SERVER_BIN, the server program to measure (default the Release
# vantri-server of BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-10}"
rounds="${2:-4}"
threads="${WRK_THREADS:-4}"
connections="${WRK_CONNECTIONS:-16}"
build="${BUILD_DIR:-build/bench}"

if [[ -z "${SERVER_BIN:-}" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=ON -DVANTRI_BENCH=ON >/dev/null
  cmake --build "$build" -j3 --target vantri-server >/dev/null
fi
server_bin="${SERVER_BIN:-$build/bin/vantri-server}"

work="$(mktemp -d)"
source bench/http_bench_common.sh
trap cleanup EXIT

password='bench-口令-2024'
declare -A port pid sid
for level in default warn; do
  VANTRI_PASSWORD="$password" HOME="$work" "$server_bin" --data "$work/$level" --set-password admin >/dev/null
  port[$level]="$(free_port)"
  level_env=()
  [[ "$level" == warn ]] && level_env=(VANTRI_LOG_LEVEL=warn)
  env -u VANTRI_LOG_LEVEL "${level_env[@]}" HOME="$work" "$server_bin" --server --listen 127.0.0.1 \
    --port "${port[$level]}" --data "$work/$level" >"$work/$level.out" 2>"$work/$level.err" &
  pid[$level]=$!
  pids+=(${pid[$level]})
  wait_for "http://127.0.0.1:${port[$level]}/api/health"
  sid[$level]="$(sign_in "${port[$level]}" "$password")"
done

echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg), wrk -t$threads -c$connections ${duration}s × $rounds rounds, GET /api/me"
printf '%5s %14s %14s %7s %9s %9s %9s %9s %9s %9s %7s\n' round "default req/s" "warn req/s" ratio \
  "def p50" "def p99" "warn p50" "warn p99" "def CPU" "warn CPU" "CPU ratio"
ratios=()
cpu_ratios=()
for round in $(seq 1 "$rounds"); do
  order=(default warn)
  (( round % 2 == 0 )) && order=(warn default)
  declare -A result
  for level in "${order[@]}"; do
    result[$level]="$(measure "${pid[$level]}" "http://127.0.0.1:${port[$level]}/api/me" -H "Cookie: sid=${sid[$level]}")"
  done
  read -r drps dp50 dp99 dcpu <<<"${result[default]}"
  read -r wrps wp50 wp99 wcpu <<<"${result[warn]}"
  ratio="$(/usr/bin/python3 -c "print('%.2f' % ($drps / $wrps))")"
  cpu_ratio="$(/usr/bin/python3 -c "print('%.2f' % ($wcpu / $dcpu))")"
  ratios+=("$ratio")
  cpu_ratios+=("$cpu_ratio")
  printf '%5s %14s %14s %7s %9s %9s %9s %9s %9s %9s %7s\n' "$round" "$drps" "$wrps" "$ratio" \
    "$dp50" "$dp99" "$wp50" "$wp99" "${dcpu}µs" "${wcpu}µs" "$cpu_ratio"
done
access_lines() { grep -c ' GET /api/me 200 ' "$work/$1/logs/app.log" || true; }
echo "access lines in the current app.log (rotated at 5 MiB): default $(access_lines default), warn $(access_lines warn)"
summary() { /usr/bin/python3 -c 'import statistics, sys; v = [float(x) for x in sys.argv[1:]]; print("mean %.2f, median %.2f" % (statistics.mean(v), statistics.median(v)))' "$@"; }
echo "ratio default / warn, requests/s: $(summary "${ratios[@]}") (goal ≥ 0.95);" \
  "CPU per request warn / default: $(summary "${cpu_ratios[@]}")"
