#!/usr/bin/env bash
# Names the tests that passed only on a second run, read from the output of
# `ctest --repeat until-pass:N` (its --output-log, as the Windows stage keeps it): a test
# whose result line shows a failure (***Failed, ***Timeout, ***Exception…) and, later,
# Passed. Prints nothing when every test passed at once; always exits 0.
# Usage: retried_tests.sh <ctest output log>
set -euo pipefail
retried=$(awk '
  match($0, /Test +#[0-9]+: [^ ]+ /) {
    name = substr($0, RSTART, RLENGTH)
    sub(/^Test +#[0-9]+: /, "", name); sub(/ $/, "", name)
    if ($0 ~ /\*\*\*[A-Z]/) failed[name] = 1
    else if ($0 ~ / Passed +[0-9.]+ sec/ && (name in failed)) print name
  }' "$1" | sort -u)
if [ -n "$retried" ]; then
  echo "== Passed only on a second run under Wine (failed once first):"
  sed 's/^/  /' <<<"$retried"
fi
