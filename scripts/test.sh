#!/usr/bin/env bash
# Sets up and builds everything, then runs the whole test suite. Tests that open real windows get a
# virtual X display. Then the third-party validators check the bundle (scripts/validate.sh), and
# the suite runs again under the sanitizers, with a bounded fuzzing run (scripts/sanitize.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/build.sh
xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset release

bash scripts/validate.sh

bash scripts/sanitize.sh
