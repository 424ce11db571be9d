#!/usr/bin/env bash
# Builds the fuzz targets with clang (libraries instrumented for libFuzzer, with the
# address and undefined-behaviour sanitizers) in a build folder of their own, then runs
# every target for the given seconds (default 600), several at once. Prints the
# executions and crashes of each target and exits non-zero when one crashed.
#
#   bash fuzz/run.sh [seconds]
#
# What a target found grows its working corpus in <build>/fuzz-corpus/<target>/ (kept for
# the next run); a crashing input is kept in <build>/fuzz-findings/<target>/ with its log.
# VELMAR_FUZZ_BUILD_DIR names the build folder (default build-fuzz), VELMAR_FUZZ_JOBS how
# many targets run at once and the build's parallelism (default: processors, at most 8).
set -euo pipefail
seconds=${1:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMAR_FUZZ_BUILD_DIR:-$root/build-fuzz}
cpus=$(nproc)
jobs=${VELMAR_FUZZ_JOBS:-$((cpus < 8 ? cpus : 8))}
targets=(reply_json settings output_registry resume_record size_text upload_image entry_catalog)

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DVELMAR_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" > /dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets > "$build/fuzz-build.log" 2>&1 ||
  { tail -n 40 "$build/fuzz-build.log"; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target: its working corpus first (new inputs go there), then the seeds of the repo.
run_target() {
  local name=$1
  local work="$build/fuzz-corpus/$name" findings="$build/fuzz-findings/$name"
  rm -rf "$findings"
  mkdir -p "$work" "$findings"
  local dict=()
  if [ -f "$root/fuzz/dict/$name.dict" ]; then dict=(-dict="$root/fuzz/dict/$name.dict"); fi
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 \
    -rss_limit_mb=3072 -max_len=16384 -artifact_prefix="$findings/" "${dict[@]}" \
    "$work" "$root/fuzz/corpus/$name" > "$findings/log.txt" 2>&1 || true
}

for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" &
done
wait

status=0
printf '%-16s %12s %8s\n' target executions crashes
for name in "${targets[@]}"; do
  findings="$build/fuzz-findings/$name"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/log.txt" | tail -n 1 || true)
  if [ -z "$executions" ]; then
    executions=$(grep -oE '^#[0-9]+' "$findings/log.txt" | tail -n 1 | tr -d '#' || true)
  fi
  crashes=$(find "$findings" -type f ! -name log.txt | wc -l)
  # A target that ended without its closing statistics died in a way libFuzzer missed.
  if [ "$crashes" -eq 0 ] && ! grep -q '^stat::number_of_executed_units' "$findings/log.txt"; then
    crashes=1
  fi
  printf '%-16s %12s %8s\n' "$name" "${executions:-0}" "$crashes"
  if [ "$crashes" -ne 0 ]; then status=1; fi
done
for name in "${targets[@]}"; do
  findings="$build/fuzz-findings/$name"
  if [ "$(find "$findings" -type f ! -name log.txt | wc -l)" -ne 0 ] ||
    ! grep -q '^stat::number_of_executed_units' "$findings/log.txt"; then
    echo "== $name: $findings"
    grep -E 'broken promise|ERROR:|SUMMARY:|runtime error|what\(\)|Test unit written' \
      "$findings/log.txt" | head -n 12 || true
  fi
done
exit "$status"
