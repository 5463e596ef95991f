#!/usr/bin/env bash
# The Windows server under Wine against the Linux server, in one run, for information only:
# Wine is not Windows, and these figures say nothing of the server on Windows itself.
# Runs bench/http_service.sh against each (GET /api/health and GET /api/me under wrk, each
# beside the HTTP library alone), then server_approve_bench (save-and-approve over HTTP,
# approve_bench's load) against both, and prints each rate as a ratio Wine / Linux.
#
# Builds the Linux Release tree (BUILD_DIR, default build/bench) and the Windows server in
# build/windows (scripts/build-windows.sh, Release, when that tree does not exist yet);
# Wine's prefix is build/windows/wineprefix.
# Usage: bench/wine_vs_linux.sh [seconds per wrk run, default 10] [rounds, default 2]
#        [documents, default 2000] [client threads, default 8]
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-10}"
rounds="${2:-2}"
documents="${3:-2000}"
threads="${4:-8}"
build="${BUILD_DIR:-build/bench}"

[ -f build/windows/build.ninja ] || bash scripts/build-windows.sh >/dev/null
cmake --build build/windows --target vantri-server >/dev/null
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=ON -DVANTRI_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target vantri-server server_approve_bench >/dev/null

export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all VANTRI_WINDOWS_EXE="$PWD/build/windows/bin/vantri-server.exe"
linux_server="$PWD/$build/bin/vantri-server"
wine_server="$PWD/tests/windows/vantri-server-wine"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "== Linux server"
BUILD_DIR="$build" SERVER_BIN="$linux_server" bench/http_service.sh "$duration" "$rounds" | tee "$out/linux.txt"
echo "== Windows server under Wine"
BUILD_DIR="$build" SERVER_BIN="$wine_server" bench/http_service.sh "$duration" "$rounds" | tee "$out/wine.txt"
echo "== Save and approve over HTTP"
"$build/bench/server_approve_bench" "$documents" "$threads" "$linux_server" "$wine_server" | tee "$out/approve.txt"

rate() { sed -n "s|^mean server req/s $2: ||p" "$1"; }
echo "== Wine / Linux (for information: Wine is not Windows)"
for path in /api/health /api/me; do
  linux="$(rate "$out/linux.txt" "$path")"
  wine="$(rate "$out/wine.txt" "$path")"
  echo "GET $path: Linux $linux req/s, Wine $wine req/s, ratio $(/usr/bin/python3 -c "print('%.2f' % ($wine / $linux))")"
done
echo "POST /api/documents (save and approve): ratio $(sed -n 's/.*ratio \([0-9.]*\)$/\1/p' "$out/approve.txt" | tail -1)"
