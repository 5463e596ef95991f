#!/usr/bin/env bash
# Installs what is missing, builds vantri-server (Release) and starts it in standalone mode.
# Extra arguments go to the server, e.g. scripts/run.sh --server --port 8080.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=OFF
cmake --build build/release --target vantri-server
exec build/release/bin/vantri-server "$@"
