#!/usr/bin/env bash
# Installs what the arm64 cross build needs beside the native set-up (scripts/setup.sh): the arm64
# architecture in dpkg, the aarch64 cross compilers, the user-mode emulator that runs arm64
# programs (JUCE's post-build helpers, test discovery, the tests) and the arm64 variants of the
# libraries the build links. Called by scripts/build.sh --arch arm64 and scripts/release.sh, never
# for the native build. Safe to run again.
set -euo pipefail

packages=(
  crossbuild-essential-arm64 qemu-user-static pkg-config:arm64
  # The arm64 variants of the libraries in scripts/setup.sh's list.
  libfreetype-dev:arm64 libfontconfig-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 zlib1g-dev:arm64
  libx11-dev:arm64 libxext-dev:arm64 libxinerama-dev:arm64 libxrandr-dev:arm64 libxcursor-dev:arm64
  libxrender-dev:arm64 libxcomposite-dev:arm64
  libsndfile1-dev:arm64 liblilv-dev:arm64 lv2-dev:arm64 libgtest-dev:arm64 libbenchmark-dev:arm64
)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "setup-arm64: adding the arm64 architecture to dpkg"
  as_root dpkg --add-architecture arm64
fi

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
echo "setup-arm64: cross toolchain, emulator and arm64 libraries present"
