#!/usr/bin/env bash
# Throughput and latency of the HTTP service, measured with wrk against a Release build
# of vantri-server in standalone mode over a fresh temporary data directory:
#   1. GET /api/health (no session)
#   2. GET /api/diagnostics with the session traded for the printed launch token
# each at 16 concurrent connections. wrk prints requests per second and the latency
# percentiles (50/75/90/99 %). Every answer closes its connection, so each request is a
# new connection, as with the server's one-request-per-connection rule.
#
# Usage: bench/http_service.sh [seconds per run, default 10]
# Environment: VANTRI_SERVER_BIN to use a binary already built; WRK_THREADS (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-10}"
threads="${WRK_THREADS:-4}"
connections=16

command -v wrk >/dev/null || { echo "wrk 未安装（apt-get install wrk）" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl 未安装" >&2; exit 1; }

server_bin="${VANTRI_SERVER_BIN:-}"
if [[ -z "$server_bin" ]]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=OFF >/dev/null
  cmake --build build/release --target vantri-server >/dev/null
  server_bin=build/release/bin/vantri-server
fi

work="$(mktemp -d)"
out="$work/out.txt"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

HOME="$work" "$server_bin" --data "$work/data" >"$out" 2>"$work/err.txt" &
server_pid=$!

link=""
for _ in $(seq 1 300); do
  link="$(grep -o 'http://127\.0\.0\.1:[0-9]*/#t=[0-9a-f]*' "$out" || true)"
  [[ -n "$link" ]] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/err.txt" >&2; exit 1; }
  sleep 0.1
done
[[ -n "$link" ]] || { echo "服务未输出访问地址" >&2; exit 1; }
base="${link%%/#t=*}"
token="${link##*#t=}"

session="$(curl -s -D - -o "$work/session.json" -H 'Content-Type: application/json' \
  -d "{\"token\":\"$token\"}" "$base/api/session" | tr -d '\r' | sed -n 's/^Set-Cookie: sid=\([0-9a-f]*\);.*/\1/p')"
[[ -n "$session" ]] || { echo "换取会话失败: $(cat "$work/session.json")" >&2; exit 1; }

echo "== GET /api/health  (${connections} connections, ${duration}s)"
wrk -t"$threads" -c"$connections" -d"${duration}s" --latency "$base/api/health"
echo
echo "== GET /api/diagnostics with a session  (${connections} connections, ${duration}s)"
wrk -t"$threads" -c"$connections" -d"${duration}s" --latency -H "Cookie: sid=$session" "$base/api/diagnostics"

curl -s -o /dev/null -X POST -H "X-Vantri-Shutdown-Token: $(cat "$work/data/.shutdown-token")" \
  -H 'Content-Length: 0' "$base/api/system/shutdown"
wait "$server_pid" || true
server_pid=""
