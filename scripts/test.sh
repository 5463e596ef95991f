#!/usr/bin/env bash
# Installs what is missing, fuzzes the workbook reader for a fixed number of runs (its own
# clang configuration), builds the test configuration with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through ctest, then the browser journeys
# against the test build's vantri-server. Then it builds the Release configuration with
# the benchmarks, warnings as errors, so code that only that build compiles stays whole;
# of the test programs, which ran in the sanitizer build, it builds and runs only the one
# that measures the idle server's memory, a figure the sanitizers' allocator would hide.
# Last, the Windows stage (scripts/test-windows.sh): the cross-built server and shell, their
# tests under Wine and the day-one journeys against the Windows server. VANTRI_WINDOWS_STAGE=0
# leaves it out of a local run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage's start, with the minutes since the run began, so a slow stage shows in the log.
stage() { echo "== $(date -u +%H:%M:%S) (+$((SECONDS / 60)) min) $*"; }
# The Windows stage needs the .NET SDK, which no script installs: missing, the run stops here.
if [ "${VANTRI_WINDOWS_STAGE:-1}" = 1 ]; then bash scripts/windows-shell-deps.sh --check; fi
stage install; bash scripts/install-deps.sh
stage fuzz; bash scripts/fuzz.sh
stage test build
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTRI_SANITIZE=ON -DVANTRI_TESTS=ON -DVANTRI_SHELL=ON
cmake --build build/test -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage ctest; ctest --test-dir build/test --output-on-failure -j "$(nproc)"
stage journeys
VANTRI_SERVER_BIN="$PWD/build/test/bin/vantri-server" npm --prefix tests/web test
# Once more the journey whose restore restarts the server, against a server that listens
# only 2 s after its banner, as a loaded machine's does while it applies the restore.
stage journeys, late listener
VANTRI_SERVER_BIN="$PWD/tests/web/support/late-listener" VANTRI_REAL_SERVER_BIN="$PWD/build/test/bin/vantri-server" \
  node --test tests/web/journeys/13_restore_about.test.js
stage release build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=ON -DVANTRI_BENCH=ON \
      -DVANTRI_TEST_PROGRAMS=process_idle_memory -DVANTRI_SHELL=ON -DVANTRI_WERROR=ON
cmake --build build/release -j "$(nproc)"
stage release idle memory; build/release/tests/process_idle_memory
if [ "${VANTRI_WINDOWS_STAGE:-1}" = 1 ]; then
  stage windows; bash scripts/test-windows.sh
else
  echo "Windows stage left out (VANTRI_WINDOWS_STAGE=0)"
fi
stage done
