#!/usr/bin/env bash
# Installs what is missing, builds vantri-server (Release) and starts it in standalone mode.
# Extra arguments go to the server, e.g. scripts/run.sh --server --port 8080.
# It builds in build/run, a folder of its own: the test configurations (build/test,
# build/release of scripts/test.sh) never change its settings, nor it theirs. Its compile
# flags are those of the test command's Release build (warnings as errors included), so
# with ccache, which the set-up installs, a server compiled by either is reused by the other.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=OFF -DVANTRI_BENCH=OFF \
      -DVANTRI_SANITIZE=OFF -DVANTRI_FUZZ=OFF -DVANTRI_WERROR=ON \
      -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build build/run --target vantri-server
exec build/run/bin/vantri-server "$@"
