#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh), configures the release build in build/ and builds the
# given targets, or everything when none are named.
#
# --arch arm64 cross-compiles for 64-bit ARM Linux into build-arm64/ instead (preset arm64), after
# installing the cross toolchain, the emulator and the arm64 libraries (scripts/setup-arm64.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

preset=release
if [ "${1:-}" = --arch ]; then
  case "${2:-}" in
    amd64) preset=release ;;
    arm64) preset=arm64 ;;
    *) echo "build: --arch takes amd64 or arm64" >&2; exit 2 ;;
  esac
  shift 2
fi

bash scripts/setup.sh
if [ "$preset" = arm64 ]; then bash scripts/setup-arm64.sh; fi
export CCACHE_BASEDIR="$root"
cmake --preset "$preset" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build --preset "$preset" --target "$@"
else
  cmake --build --preset "$preset"
fi
