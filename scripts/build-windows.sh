#!/usr/bin/env bash
# Cross-builds the Windows server and writes dist/windows/vantri-server.exe: Release,
# linked statically (it needs no DLL beyond Windows' own). With --tests the same build
# tree (build/windows) also makes the test programs, which ctest runs under Wine:
#   ctest --test-dir build/windows
# The MinGW libraries come from scripts/windows-deps.sh (built once, then cached).
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
if [ "${1:-}" = "--tests" ]; then tests=ON; fi
prefix=$(bash scripts/windows-deps.sh)
cmake -S . -B build/windows -G Ninja --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVANTRI_TESTS="$tests" -DVANTRI_MINGW_PREFIX="$prefix" >/dev/null
if [ "$tests" = ON ]; then
  cmake --build build/windows -j "$(nproc)"
else
  cmake --build build/windows -j "$(nproc)" --target vantri-server
fi
mkdir -p dist/windows
cp build/windows/bin/vantri-server.exe dist/windows/vantri-server.exe
echo "dist/windows/vantri-server.exe"
