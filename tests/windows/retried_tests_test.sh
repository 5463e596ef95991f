#!/usr/bin/env bash
# retried_tests.sh over the log of a real `ctest --repeat until-pass:2` run of a small
# project: a test that fails once (long name), one that times out once, one that always
# passes and one that always fails. Only the two that passed on their second run are named.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
long=Suite.fails_once_then_passes_with_a_name_longer_than_the_column_ctest_pads_names_to
cat >"$work/CMakeLists.txt" <<PROJ
cmake_minimum_required(VERSION 3.20)
project(retry NONE)
enable_testing()
add_test(NAME $long COMMAND bash -c "[ -e \${CMAKE_BINARY_DIR}/failed ] || { touch \${CMAKE_BINARY_DIR}/failed; exit 1; }")
add_test(NAME times_out_once COMMAND bash -c "[ -e \${CMAKE_BINARY_DIR}/slow ] || { touch \${CMAKE_BINARY_DIR}/slow; sleep 5; }")
set_tests_properties(times_out_once PROPERTIES TIMEOUT 1)
add_test(NAME always_passes COMMAND true)
add_test(NAME always_fails COMMAND false)
PROJ
cmake -S "$work" -B "$work/b" >/dev/null
ctest --test-dir "$work/b" --output-on-failure -j 2 --repeat until-pass:2 --output-log "$work/log" >/dev/null 2>&1 || true
got=$(bash "$here/retried_tests.sh" "$work/log")
expected="== Passed only on a second run under Wine (failed once first):
  $long
  times_out_once"
if [ "$got" != "$expected" ]; then
  echo "ctest output:" && cat "$work/log"
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$got"
  exit 1
fi
# A run in which every test passed at once names none.
rm -rf "$work/b"
cmake -S "$work" -B "$work/b" >/dev/null
touch "$work/b/failed" "$work/b/slow"
ctest --test-dir "$work/b" -j 2 -E always_fails --repeat until-pass:2 --output-log "$work/log" >/dev/null 2>&1
got=$(bash "$here/retried_tests.sh" "$work/log")
[ -z "$got" ] || { printf 'expected nothing, got:\n%s\n' "$got"; exit 1; }
echo "ok"
