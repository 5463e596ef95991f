# Shared by the wrk benchmarks of the HTTP service (bench/http_service.sh,
# bench/access_log.sh); sourced, not run. Expects `work` (a temporary folder), `threads`,
# `connections` and `duration` to be set, and `pids` to be an array of the processes
# started, which cleanup stops.

command -v wrk >/dev/null || { echo "wrk 未安装（apt-get install wrk）" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl 未安装" >&2; exit 1; }

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() {
  for _ in $(seq 1 300); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "服务未启动: $1" >&2
  exit 1
}

# Signs in as admin on the server at port $1 with password $2 and prints the session id,
# after checking that GET /api/me answers 200 with it.
sign_in() {
  local port="$1" password="$2" sid
  sid="$(curl -s -D - -o "$work/login.json" -H 'Content-Type: application/json' \
    -d "{\"username\":\"admin\",\"password\":\"$password\"}" "http://127.0.0.1:$port/api/login" |
    tr -d '\r' | sed -n 's/^Set-Cookie: sid=\([0-9a-f]*\);.*/\1/p')"
  [[ -n "$sid" ]] || { echo "登录失败: $(cat "$work/login.json")" >&2; exit 1; }
  [[ "$(curl -s -o /dev/null -w '%{http_code}' -H "Cookie: sid=$sid" "http://127.0.0.1:$port/api/me")" == 200 ]] ||
    { echo "GET /api/me 未返回 200" >&2; exit 1; }
  echo "$sid"
}

# CPU time (user + system) the process has used so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One wrk run against the process `pid`: prints "requests/s p50 p99 cpu-µs-per-request"
# (latencies in ms).
measure() {
  local pid="$1" url="$2"
  shift 2
  local before
  before="$(cpu_ticks "$pid")"
  wrk -t"$threads" -c"$connections" -d"${duration}s" --latency "$@" "$url" >"$work/wrk.txt"
  CPU_TICKS=$(( $(cpu_ticks "$pid") - before )) TICKS_PER_S="$(getconf CLK_TCK)" /usr/bin/python3 -c '
import os, re, sys
text = open(sys.argv[1]).read()
def ms(label):
    m = re.search(r"^\s*" + label + r"%\s+([\d.]+)(us|ms|s)\s*$", text, re.M)
    value, unit = float(m.group(1)), m.group(2)
    return value / 1000 if unit == "us" else value * 1000 if unit == "s" else value
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
requests = int(re.search(r"(\d+) requests in", text).group(1))
errors = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
if errors: sys.exit("wrk: %s answers not 2xx" % errors.group(1))
cpu_us = int(os.environ["CPU_TICKS"]) / int(os.environ["TICKS_PER_S"]) * 1e6 / requests
print("%.0f %.2f %.2f %.0f" % (rps, ms("50"), ms("99"), cpu_us))' "$work/wrk.txt"
}
