#!/usr/bin/env bash
# Installs every Debian package that building, running, testing and benchmarking
# VelmarAI needs. Does nothing when all of them are already present.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config
  # toolkit and X11
  tcl8.6-dev tk8.6-dev libx11-dev
  # libraries
  libvips-dev libwebp-dev libpng-dev libglib2.0-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libzip-dev libpugixml-dev libgumbo-dev
  # the font configuration the window loads ahead of its first text (it came with tk8.6-dev before)
  libfontconfig-dev
  # tests: fake services, unit tests, windows under Xvfb with a window manager
  libcpp-httplib-dev libgtest-dev libgmock-dev xvfb xauth x11-utils openbox xdotool
  fonts-noto-cjk ca-certificates openssl
  # fuzz targets: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
  # benchmarks: the Pillow peer of the image pipelines; benchmarks and title tests: openpyxl,
  # the second reader and writer of the title workbooks (the system python3's module)
  python3 python3-pil python3-openpyxl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
echo "install-deps: installing ${missing[*]}"
"${SUDO[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
