#!/usr/bin/env bash
# The Windows stage of CI, after the Linux one: cross-builds the server and its tests
# (scripts/build-windows.sh --tests), runs every test under Wine through ctest (the
# shell's under Xvfb among them), checks
# that the deliverable starts under Wine and prints its version, and runs the day-one
# browser journeys against the Windows server under Wine.
# Every test program is built (VANTRI_TEST_PROGRAMS, a CMake list, builds only those).
set -euo pipefail
cd "$(dirname "$0")/.."
export VANTRI_TEST_PROGRAMS="${VANTRI_TEST_PROGRAMS-}"
bash scripts/build-windows.sh --tests
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all
# One Wine session for the whole run. The program that starts a session also starts its
# background processes (services, the desktop), which keep the standard handles they
# inherit: started by a test, they would hold its output pipe open and ctest would wait
# for it until the test's time ran out. So the session is started here with no handles of
# ours and kept until the tests end.
/usr/lib/wine/wineserver --persistent </dev/null >/dev/null 2>&1
tests/windows/wine64 wineboot --init </dev/null >/dev/null 2>&1
# A test that fails under Wine is run once more: Wine is an emulator, shared with the
# other tests' programs; a test failing twice fails the stage. One that passed only on its
# second run is named at the end of the stage, however the stage ends, so a retry is never
# silent.
ctest_log=build/windows/ctest-wine.log
finish() {
  /usr/lib/wine/wineserver -k || true
  [ -f "$ctest_log" ] && bash tests/windows/retried_tests.sh "$ctest_log"
  return 0
}
trap finish EXIT
echo "== $(date -u +%H:%M:%S) windows ctest"
rm -f "$ctest_log"
# One test more than there are cores: a test under Wine leaves a fifth of a core idle while
# it waits on Wine's server.
ctest --test-dir build/windows --output-on-failure -j "$(($(nproc) + 1))" --repeat until-pass:2 --output-log "$ctest_log"

expected=$(sed -n 's/^project(vantri VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
version=$(tests/windows/wine64 dist/windows/vantri-server.exe --version | tr -d '\r')
echo "vantri-server.exe --version: $version"
[ "$version" = "$expected" ] || { echo "expected version $expected" >&2; exit 1; }

# The shell imports Windows' own DLLs and the WebView2 loader that ships beside it.
bash tests/windows/check_imports.sh dist/windows/vantri-shell.exe webview2loader.dll

# The day-one path: sign in, item and supplier, purchase receipt approved, sale, stock,
# receipt, print view and CSV.
echo "== $(date -u +%H:%M:%S) windows journeys"
export VANTRI_WINDOWS_EXE="$PWD/dist/windows/vantri-server.exe"
VANTRI_SERVER_BIN="$PWD/tests/windows/vantri-server-wine" node --test --test-concurrency=2 \
  tests/web/journeys/01_standalone.test.js tests/web/journeys/04_master_data.test.js \
  tests/web/journeys/06_stock_documents.test.js tests/web/journeys/10_reports_print.test.js
