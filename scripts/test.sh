#!/usr/bin/env bash
# Installs what is missing, checks the README's folder map against the includes, builds
# everything and runs every test (each window-test program on an X server of its own),
# builds the optimised benchmarks, then runs the multi-threaded tests again under the
# thread sanitizer and every fuzz target briefly.
#
# The build configurations of the scripts, each with warnings as errors:
#   build/          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_WERROR=ON          (this script, soak.sh)
#   build-release/  -DCMAKE_BUILD_TYPE=Release -DVELMAR_WERROR=ON                 (the benchmarks,
#                   bench/run_image_bench.sh; this script builds the target benchmarks)
#   build-tsan/     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_WERROR=ON -DVELMAR_SANITIZE=thread
#   build-fuzz/     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_WERROR=ON -DVELMAR_FUZZ=ON
#                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++      (fuzz/run.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
# The README's folder map names, for every folder, the folders its files include.
python3 scripts/folder_includes.py --check
build=${VELMAR_BUILD_DIR:-$root/build}
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_WERROR=ON ${VELMAR_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
log="$build/ctest-summary.log"
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@") | tee "$log"
summary=$(grep -E 'tests passed, [0-9]+ tests failed' "$log" | tail -n 1)

# The benchmarks in their optimised build, so that a warning only that build shows is seen.
if [ "${VELMAR_SKIP_RELEASE:-0}" != 1 ]; then
  release=${VELMAR_RELEASE_BUILD_DIR:-$root/build-release}
  echo "== optimised build of the benchmarks in $release"
  cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release -DVELMAR_WERROR=ON > /dev/null
  cmake --build "$release" -j "$jobs" --target benchmarks
fi

# Thread-sanitizer pass over the code that task threads share.
if [ "${VELMAR_SKIP_TSAN:-0}" != 1 ]; then
  tsan=${VELMAR_TSAN_BUILD_DIR:-$root/build-tsan}
  cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_WERROR=ON -DVELMAR_SANITIZE=thread > /dev/null
  # Folders whose threaded tests run again under the thread sanitizer.
  tsan_folders="base runtime records images image_client catalog logs batch_mode runs text_to_image_logic visual_workspace"
  targets=""; for f in $tsan_folders; do targets="$targets ${f}_tests"; done
  cmake --build "$tsan" -j "$jobs" --target $targets platform_delay_load_tests
  # The image codec threads test is left to the normal build: it runs for minutes under the sanitizer.
  filter='*Thread*:*Concurren*:*Parallel*:*Race*:ImageClientContext.*:ThumbnailWorker.Held*:ThumbnailWorker.ACancelled*:ThumbnailWorker.ItsEnd*:-ImageThreads.*'
  for f in $tsan_folders; do
    t="$f/${f}_tests"
    echo "== thread sanitizer: $t"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-suppressions.txt" "$tsan/src/$t" --gtest_filter="$filter" --gtest_brief=1
  done
  # Threads making a delay-loaded library's first call together (a process of its own).
  echo "== thread sanitizer: platform/platform_delay_load_tests"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-suppressions.txt" "$tsan/src/platform/platform_delay_load_tests" --gtest_filter='DelayLoad.Threads*' --gtest_brief=1
fi

# A short run of every fuzz target (built with clang in its own folder) as a smoke test.
if [ "${VELMAR_SKIP_FUZZ:-0}" != 1 ] && command -v clang++ > /dev/null; then
  echo "== fuzz targets, 20 s each"
  VELMAR_FUZZ_JOBS=$jobs bash fuzz/run.sh 20
fi

# Repeat the suite's closing line so that it stands last.
echo "$summary"
