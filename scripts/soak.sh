#!/usr/bin/env bash
# Runs the whole test suite N times in a row on an existing build folder (no rebuild), each
# window-test program on an X server of its own, while one busy loop per processor loads the
# machine. Prints "run i: pass" or "run i: FAIL <test names>" for each run and exits non-zero
# when any run failed.
#
#   bash scripts/soak.sh [N]        (default 10; VELMAR_BUILD_DIR names the build, default build/)
#
# On a machine shared with other work, VELMAR_SOAK_LOOPS (busy loops, default: processors) and
# VELMAR_SOAK_JOBS (tests at once, default: processors) take fewer.
# The output of the failed tests of run i is kept in <build>/soak/run-i.log.
set -euo pipefail
runs=${1:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMAR_BUILD_DIR:-$root/build}
jobs=${VELMAR_SOAK_JOBS:-$(nproc)}
loops=${VELMAR_SOAK_LOOPS:-$(nproc)}
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "no test suite in $build: build it first (scripts/test.sh)" >&2
  exit 2
fi
mkdir -p "$build/soak"

# The load: busy loops (one per processor), each ended by its own process id; the running
# suite is ended as well when the script is interrupted.
load_pids=()
suite_pid=""
stop_all() {
  if [ -n "$suite_pid" ]; then kill -INT "$suite_pid" 2> /dev/null || true; wait "$suite_pid" 2> /dev/null || true; fi
  for pid in "${load_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  load_pids=()
}
trap stop_all EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$loops"); do
  (while :; do :; done) &
  load_pids+=($!)
done

failed_runs=0
failed_list="$build/Testing/Temporary/LastTestsFailed.log"
for i in $(seq "$runs"); do
  rm -f "$failed_list"
  log="$build/soak/run-$i.log"
  # In the background, so that an interruption reaches the trap at once.
  (cd "$build" && exec ctest --output-on-failure -j "$jobs") > "$log" 2>&1 &
  suite_pid=$!
  status=0
  wait "$suite_pid" || status=$?
  suite_pid=""
  if [ "$status" -eq 0 ]; then
    echo "run $i: pass"
    rm -f "$log"
  else
    failed_runs=$((failed_runs + 1))
    # Lines "<number>:<name>"; an empty list means ctest itself failed (see the log).
    names=$(cut -d: -f2- "$failed_list" 2> /dev/null | tr '\n' ' ' || true)
    echo "run $i: FAIL ${names:-(ctest failed, see $log)}"
  fi
done
[ "$failed_runs" -eq 0 ]
