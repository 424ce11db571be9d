#!/usr/bin/env bash
# Installs what is missing, builds the program, its workbook templates and the local service
# stand-in, starts the stand-in in the background on a free loopback port, points the program
# at it through "runtime_api_config.json" and the title writer's "title_models.json" beside
# the program, and starts the program. The stand-in ends when the program ends, and the two
# files are removed again.
#
# Arguments go to the stand-in, e.g. `bash scripts/run.sh --latency 8 --failure-rate 0.2`
# (see `velmar_service_standin --help`; `--offer-entry-bundle` has the update manifest offer one
# entry bundle).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
build=${VELMAR_BUILD_DIR:-$root/build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_WERROR=ON
cmake --build "$build" -j "$(nproc)" --target VelmarAI velmar_service_standin title_templates ui_assets

program="$build/src/launch/VelmarAI"
standin="$build/tools/velmar_service_standin"
runtime_file="$(dirname "$program")/runtime_api_config.json"
title_models_file="$(dirname "$program")/title_models.json"
work=$(mktemp -d)
standin_pid=""

cleanup() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  if [ -f "$work/runtime_api_config.json" ] && cmp -s "$work/runtime_api_config.json" "$runtime_file"; then
    rm -f "$runtime_file"
  fi
  if [ -f "$work/title_models.json" ] && cmp -s "$work/title_models.json" "$title_models_file"; then
    rm -f "$title_models_file"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$standin" --port 0 --port-file "$work/port" "$@" &
standin_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  kill -0 "$standin_pid" 2>/dev/null || { echo "run.sh: the service stand-in did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/port" ] || { echo "run.sh: the service stand-in did not start" >&2; exit 1; }
base="http://127.0.0.1:$(cat "$work/port")"

cat > "$work/runtime_api_config.json" <<JSON
{
  "server": {
    "enabled": true,
    "base_url": "$base"
  },
  "image": {
    "edit_url": "$base/v1/images/edits",
    "generation_url": "$base/v1/images/generations"
  },
  "video": {
    "default_url": "$base/keik/v1/videos",
    "local_base_url": "$base"
  }
}
JSON
cp "$work/runtime_api_config.json" "$runtime_file"

# The title writer's model: the stand-in's chat-completions title path. A per-user
# "title_models.json" with models of its own takes precedence over this one.
cat > "$work/title_models.json" <<JSON
{
  "models": [
    {
      "name": "本地标题模型（替身）",
      "model": "standin-title",
      "provider": "openai",
      "base_url": "$base/title/v1/chat/completions"
    }
  ]
}
JSON
cp "$work/title_models.json" "$title_models_file"

set +e
"$program"
code=$?
set -e
exit "$code"
