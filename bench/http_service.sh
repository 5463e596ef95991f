#!/usr/bin/env bash
# GET /api/health and GET /api/me of vantri-server against the HTTP library alone.
#
# Builds (Release) vantri-server and bench/baseline/minimal_http_server, the library
# configured as the server configures it (same flags, the library's default worker pool,
# one request per connection) answering the same two paths with fixed small bodies. Starts
# both on 127.0.0.1, vantri-server in network mode over a fresh temporary data directory
# with the admin password set and the access log on as in production, signs in (the
# session cookie goes with GET /api/me; /api/health is asked without one), then runs
# wrk against each in turn, alternating, for `rounds` rounds, and prints requests per
# second, p50/p99 latency and the ratio server / library for each path; also the CPU time
# each process spent per request (from /proc), whose ratio library / server holds up
# better than the rates on a machine busy with other work.
#
# Usage: bench/http_service.sh [seconds per run, default 10] [rounds, default 2]
# Environment: WRK_THREADS (default 4), WRK_CONNECTIONS (default 16); BUILD_DIR
# (default build/bench); SERVER_BIN, the server program to measure (default the Release
# vantri-server of BUILD_DIR; bench/wine_vs_linux.sh gives tests/windows/vantri-server-wine).
# The last lines give each path's mean rate ("mean server req/s <path>: <n>").
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-10}"
rounds="${2:-2}"
threads="${WRK_THREADS:-4}"
connections="${WRK_CONNECTIONS:-16}"
build="${BUILD_DIR:-build/bench}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=ON -DVANTRI_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target vantri-server minimal_http_server >/dev/null
server_bin="${SERVER_BIN:-$build/bin/vantri-server}"
baseline_bin="$build/bench/minimal_http_server"

work="$(mktemp -d)"
source bench/http_bench_common.sh
trap cleanup EXIT

password='bench-口令-2024'
VANTRI_PASSWORD="$password" HOME="$work" "$server_bin" --data "$work/data" --set-password admin >/dev/null
server_port="$(free_port)"
HOME="$work" "$server_bin" --server --listen 127.0.0.1 --port "$server_port" --data "$work/data" \
  >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
pids+=($server_pid)
baseline_port="$(free_port)"
"$baseline_bin" "$baseline_port" &
baseline_pid=$!
pids+=($baseline_pid)
wait_for "http://127.0.0.1:$server_port/api/health"
wait_for "http://127.0.0.1:$baseline_port/api/health"

sid="$(sign_in "$server_port" "$password")"

echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg), wrk -t$threads -c$connections ${duration}s × $rounds rounds"
printf '%-12s %5s %12s %12s %7s %8s %8s %8s %8s %8s %8s %7s\n' path round "server req/s" "library req/s" ratio \
  "srv p50" "srv p99" "lib p50" "lib p99" "srv CPU" "lib CPU" "CPU ratio"
declare -A sum_ratio sum_cpu_ratio sum_rps
for round in $(seq 1 "$rounds"); do
  for path in /api/health /api/me; do
    lib="$(measure "$baseline_pid" "http://127.0.0.1:$baseline_port$path")"
    cookie=()
    [[ "$path" == /api/me ]] && cookie=(-H "Cookie: sid=$sid")
    srv="$(measure "$server_pid" "http://127.0.0.1:$server_port$path" "${cookie[@]}")"
    read -r lrps lp50 lp99 lcpu <<<"$lib"
    read -r srps sp50 sp99 scpu <<<"$srv"
    ratio="$(/usr/bin/python3 -c "print('%.2f' % ($srps / $lrps))")"
    cpu_ratio="$(/usr/bin/python3 -c "print('%.2f' % ($lcpu / $scpu))")"
    sum_ratio[$path]="$(/usr/bin/python3 -c "print(${sum_ratio[$path]:-0} + $ratio)")"
    sum_rps[$path]="$(/usr/bin/python3 -c "print(${sum_rps[$path]:-0} + $srps)")"
    sum_cpu_ratio[$path]="$(/usr/bin/python3 -c "print(${sum_cpu_ratio[$path]:-0} + $cpu_ratio)")"
    printf '%-12s %5s %12s %12s %7s %8s %8s %8s %8s %8s %8s %7s\n' "$path" "$round" "$srps" "$lrps" "$ratio" \
      "$sp50" "$sp99" "$lp50" "$lp99" "${scpu}µs" "${lcpu}µs" "$cpu_ratio"
  done
done
for path in /api/health /api/me; do
  echo "mean ratio $path: requests/s $(/usr/bin/python3 -c "print('%.2f' % (${sum_ratio[$path]} / $rounds))") (goal ≥ 0.6)," \
    "CPU per request library/server $(/usr/bin/python3 -c "print('%.2f' % (${sum_cpu_ratio[$path]} / $rounds))")"
  echo "mean server req/s $path: $(/usr/bin/python3 -c "print('%.0f' % (${sum_rps[$path]} / $rounds))")"
done
