#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh), configures the release build in build/ and builds the
# given targets, or everything when none are named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
export CCACHE_BASEDIR="$root"
cmake --preset release >/dev/null
if [ $# -gt 0 ]; then
  cmake --build --preset release --target "$@"
else
  cmake --build --preset release
fi
