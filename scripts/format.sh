#!/usr/bin/env bash
# Formats C++ sources with clang-format (.clang-format): the files named, or else the C++ files
# changed against main. Anything that is not a .h, .cpp or .cc file is skipped, so CMake files
# keep their layout (.clang-format-ignore says the same to clang-format 18 and later).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -eq 0 ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=AMR main -- '*.h' '*.cpp' '*.cc')
else
  files=("$@")
fi
cxx=()
for f in "${files[@]}"; do
  case "$f" in
    *.h | *.cpp | *.cc) cxx+=("$f") ;;
    *) echo "skipped (not C++): $f" ;;
  esac
done
[ "${#cxx[@]}" -eq 0 ] || clang-format -i "${cxx[@]}"
