#!/usr/bin/env bash
# Cross-builds the Windows server and desktop shell and writes dist/windows/:
# vantri-server.exe (Release, linked statically: it needs no DLL beyond Windows' own) and
# vantri-shell.exe with the WebView2 loader it needs beside it (WebView2Loader.dll; the
# shell's OpenSSL and the WebView2 SDK come from scripts/windows-shell-deps.sh). With --tests the same build
# tree (build/windows) also makes the test programs, which ctest runs under Wine:
#   ctest --test-dir build/windows
# VANTRI_TEST_PROGRAMS (a CMake list, e.g. "unit_db;process_tests") builds only those test
# programs; unset, all of them. The MinGW libraries come from scripts/windows-deps.sh
# (built once, then cached); ccache, when installed, caches the compiles.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
if [ "${1:-}" = "--tests" ]; then tests=ON; fi
bash scripts/windows-shell-deps.sh --check
prefix=$(bash scripts/windows-deps.sh)
echo "== $(date -u +%H:%M:%S) windows build" >&2
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/windows -G Ninja --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVANTRI_TESTS="$tests" -DVANTRI_TEST_PROGRAMS="${VANTRI_TEST_PROGRAMS:-}" -DVANTRI_MINGW_PREFIX="$prefix" \
  "${launcher[@]}" >/dev/null
if [ "$tests" = ON ]; then
  cmake --build build/windows -j "$(nproc)"
else
  cmake --build build/windows -j "$(nproc)" --target vantri-server vantri-shell
fi
mkdir -p dist/windows
for f in vantri-server.exe vantri-shell.exe WebView2Loader.dll; do
  cp "build/windows/bin/$f" "dist/windows/$f"
  echo "dist/windows/$f"
done
