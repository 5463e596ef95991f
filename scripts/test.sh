#!/usr/bin/env bash
# Installs what is missing, fuzzes the workbook reader for a fixed number of runs (its own
# clang configuration), builds the test configuration with AddressSanitizer and
# UndefinedBehaviorSanitizer (and warnings as errors, so every test program compiles clean),
# and runs every test through ctest, then the browser journeys
# against the test build's vantri-server. Then it builds the Release configuration with
# the benchmarks, warnings as errors, so code that only that build compiles stays whole;
# of the test programs, which ran in the sanitizer build, it builds and runs only the one
# that measures the idle server's memory, a figure the sanitizers' allocator would hide.
# Then it starts the server the way the README does (scripts/run.sh, its own build folder)
# and checks that it serves and stops cleanly.
# Last, the Windows stage (scripts/test-windows.sh): the cross-built server and shell, their
# tests under Wine and the day-one journeys against the Windows server. VANTRI_WINDOWS_STAGE=0
# leaves it out of a local run.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache keys a compile on the paths it is given: taken relative to the clone's root (and
# with the build folder's own path left out), a clone in another folder, as CI's is, finds
# what an earlier clone on the machine compiled. The test, Release, run.sh and Windows
# builds go through ccache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# Each stage's start, with the minutes since the run began, so a slow stage shows in the log.
stage() { echo "== $(date -u +%H:%M:%S) (+$((SECONDS / 60)) min) $*"; }
# The README's start command, run after the tests as a newcomer would: scripts/run.sh builds
# vantri-server in a folder of its own and starts it (standalone, on a fresh data directory).
# Its build may take 30 minutes on a busy machine; once the server has taken over the
# script's process, it must answer GET /api/health within 120 s, and it must exit 0 on
# SIGTERM. The process group is its own, so a failure also ends a build still running.
run_sh_serves() {
  local dir pid port="" rc=0 deadline=$((SECONDS + 1800)) started=""
  dir=$(mktemp -d)
  setsid bash scripts/run.sh --data "$dir/data" >"$dir/out.txt" 2>&1 &
  pid=$!
  until [ -n "$port" ] && curl -fsS -o /dev/null "http://127.0.0.1:$port/api/health"; do
    if [ -z "$started" ] && [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == */bin/vantri-server ]]; then
      started=1 deadline=$((SECONDS + 120))
    fi
    if ! kill -0 "$pid" 2>/dev/null || ((SECONDS > deadline)); then
      kill -TERM -- "-$pid" 2>/dev/null || true
      cat "$dir/out.txt"; echo "scripts/run.sh did not serve"; rm -rf "$dir"; return 1
    fi
    sleep 1
    port=$(sed -n 's|^服务地址: http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$dir/out.txt")
  done
  kill -TERM "$pid"
  wait "$pid" || rc=$?
  if [ "$rc" != 0 ]; then cat "$dir/out.txt"; echo "scripts/run.sh's server exited $rc"; fi
  rm -rf "$dir"
  return "$rc"
}
# The Windows stage needs the .NET SDK, which no script installs: missing, the run stops here.
if [ "${VANTRI_WINDOWS_STAGE:-1}" = 1 ]; then bash scripts/windows-shell-deps.sh --check; fi
stage install; bash scripts/install-deps.sh
stage fuzz; bash scripts/fuzz.sh
stage test build
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTRI_SANITIZE=ON -DVANTRI_TESTS=ON -DVANTRI_SHELL=ON \
      -DVANTRI_WERROR=ON -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build build/test -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage ctest; ctest --test-dir build/test --output-on-failure -j "$((2 * $(nproc) + 1))"
stage journeys
VANTRI_SERVER_BIN="$PWD/build/test/bin/vantri-server" npm --prefix tests/web test
# Once more the journey whose restore restarts the server, against a server that listens
# only 2 s after its banner, as a loaded machine's does while it applies the restore.
stage journeys, late listener
VANTRI_SERVER_BIN="$PWD/tests/web/support/late-listener" VANTRI_REAL_SERVER_BIN="$PWD/build/test/bin/vantri-server" \
  node --test tests/web/journeys/13_restore_about.test.js
stage release build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=ON -DVANTRI_BENCH=ON \
      -DVANTRI_TEST_PROGRAMS=process_idle_memory -DVANTRI_SHELL=ON -DVANTRI_WERROR=ON \
      -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build build/release -j "$(nproc)"
stage release idle memory; build/release/tests/process_idle_memory
stage run.sh; run_sh_serves
if [ "${VANTRI_WINDOWS_STAGE:-1}" = 1 ]; then
  stage windows; bash scripts/test-windows.sh
else
  echo "Windows stage left out (VANTRI_WINDOWS_STAGE=0)"
fi
stage done
