#!/usr/bin/env bash
# Builds the image benchmark and runs it against the Pillow peer (bench/peer_pillow.py
# under /usr/bin/python3). Extra arguments go to the benchmark (--repeats N, --dir DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-images}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 6 --target image_bench >/dev/null
exec "$build/bench/image_bench" --peer "$root/bench/peer_pillow.py" "$@"
