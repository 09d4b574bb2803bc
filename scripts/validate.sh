#!/usr/bin/env bash
# Runs the third-party VST3 checkers on the built bundle, where they are available: Steinberg's
# validator (with its extensive tests) and pluginval at its strictest level, with fixed seeds and one
# random seed that the log names, so that a failure can be repeated. They are looked for in
# $ORV_VALIDATORS_DIR, then on PATH; when one is missing, this says so and skips it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bundle="${1:-$root/build/OrvDelay_artefacts/Release/VST3/ORV DELAY.vst3}"

find_tool() {
  if [ -n "${ORV_VALIDATORS_DIR:-}" ] && [ -x "$ORV_VALIDATORS_DIR/$1" ]; then
    echo "$ORV_VALIDATORS_DIR/$1"
  else
    command -v "$1" || true
  fi
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_logged() { # name, command...
  local name=$1; shift
  if ! "$@" >"$logs/$name.log" 2>&1; then
    tail -n 40 "$logs/$name.log"
    echo "validate: $name failed" >&2
    exit 1
  fi
}

validator=$(find_tool validator)
if [ -n "$validator" ]; then
  run_logged validator "$validator" -e "$bundle"
  echo "validate: Steinberg's validator: $(grep -o '[0-9]* tests passed, [0-9]* tests failed' "$logs/validator.log" | tail -n 1)"
else
  echo "validate: SKIPPED Steinberg's VST3 validator: not found (set ORV_VALIDATORS_DIR or put 'validator' on PATH)"
fi

pluginval=$(find_tool pluginval)
if [ -n "$pluginval" ]; then
  random_seed=$(( (RANDOM << 15) | RANDOM ))
  for seed in 1 2 3 4 5 6 7 8 "$random_seed"; do
    run_logged "pluginval-seed-$seed" xvfb-run -a -s "-screen 0 1280x1024x24" \
      "$pluginval" --strictness-level 10 --random-seed "$seed" --validate "$bundle"
  done
  echo "validate: pluginval, strictness 10: passed with seeds 1 to 8 and the random seed $random_seed"
else
  echo "validate: SKIPPED pluginval: not found (set ORV_VALIDATORS_DIR or put 'pluginval' on PATH)"
fi
