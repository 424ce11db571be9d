#!/usr/bin/env bash
# Builds the image benchmark (optimised, in its own build folder) and runs it against
# the Pillow peer (bench/peer_pillow.py under /usr/bin/python3). Extra arguments go to
# the benchmark: --repeats N (fastest of N runs in each child, default 3), --rounds R
# (turns of the two sides, default 5), --dir DIR (input images), --orc off (libvips' compiled
# loops off in our children, as before they were guarded).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMAR_WERROR=ON >/dev/null
cmake --build "$build" -j 6 --target image_bench >/dev/null
exec "$build/bench/image_bench" --peer "$root/bench/peer_pillow.py" "$@"
