#!/usr/bin/env bash
# Installs what is missing, fuzzes the workbook reader for a fixed number of runs (its own
# clang configuration), builds the test configuration with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through ctest, then the browser journeys
# against the test build's vantri-server. Then the Windows stage (scripts/test-windows.sh):
# the cross-built server and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/fuzz.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTRI_SANITIZE=ON -DVANTRI_TESTS=ON -DVANTRI_SHELL=ON
cmake --build build/test -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$(nproc)"
VANTRI_SERVER_BIN="$PWD/build/test/bin/vantri-server" npm --prefix tests/web test
if compgen -G "server/platform/*_win.cpp" >/dev/null; then
  bash scripts/test-windows.sh
else
  echo "Windows stage not run: this tree has no Windows platform layer (server/platform/*_win.cpp)"
fi
