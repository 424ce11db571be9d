#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
build=${VELMAR_BUILD_DIR:-$root/build}
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_WERROR=ON ${VELMAR_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs" "$@"
