#!/usr/bin/env bash
# Cross-builds everything for 64-bit ARM (scripts/build.sh --arch arm64, into build-arm64/) and runs
# the whole suite against that build, each test program under qemu's user-mode emulator, with a
# virtual X display for the windows. A compile flag that changes the arithmetic on arm64 alone
# fails the golden renders here, and a change that breaks the cross build fails the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/build.sh --arch arm64
xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset arm64
