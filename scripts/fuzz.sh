#!/usr/bin/env bash
# Builds the fuzz configuration with clang (build/fuzz) and runs the workbook reader's
# libFuzzer target for a fixed number of runs, starting from seeds written afresh by
# xlsx_fuzz_seeds. Any crash, leak or sanitizer report makes libFuzzer exit non-zero and
# fails this script; the input that caused it is kept in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${VANTRI_FUZZ_RUNS:-200000}"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRI_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j "${VANTRI_JOBS:-$(nproc)}"
rm -rf build/fuzz/seeds build/fuzz/corpus
mkdir -p build/fuzz/seeds build/fuzz/corpus build/fuzz/findings
build/fuzz/tests/fuzz/xlsx_fuzz_seeds build/fuzz/seeds
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build/fuzz/tests/fuzz/xlsx_reader_fuzz -runs="$runs" -max_len=65536 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus build/fuzz/seeds
echo "xlsx_reader_fuzz: ${runs} runs without a finding"
