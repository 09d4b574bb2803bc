#!/usr/bin/env bash
# Runs the suite under the sanitizers: every test under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (build-asan), the concurrency tests under ThreadSanitizer (build-tsan,
# which builds nothing else), then the two state fuzzers for a bounded time each on a copy of their
# corpus.
# Fails on the first report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
export CCACHE_BASEDIR="$root"

# Leak checking covers the bundle tests too: the asan build instruments the bundle as well as the
# host that loads it, so everything the plug-in allocates is seen.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
cmake --preset asan >/dev/null
cmake --build --preset asan
xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset asan

echo "== ThreadSanitizer: audio, automation, programs, state and editor at once"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
build-tsan/bin/OrvConcurrencyTests
build-tsan/bin/OrvLv2ConcurrencyTests

# The fuzzers add what they find to their corpus folder; the committed seeds stay as they are.
# By default libFuzzer caps inputs at 4 KB and grows its working limit only slowly from the longest
# seed (a few hundred bytes); long blobs and large counts need room from the start.
artifacts="$root/build-asan/fuzz-artifacts"
mkdir -p "$artifacts"
corpora=$(mktemp -d)
trap 'rm -rf "$corpora"' EXIT

fuzz() { # program, seed folder, seconds
  local name=$1 seeds=$2 seconds=$3
  local corpus="$corpora/$name" log="$artifacts/$name.log"
  mkdir -p "$corpus" && cp "$seeds"/* "$corpus/"
  if ! "build-asan/bin/$name" "$corpus" -dict=fuzz/state.dict -max_len=65536 -len_control=0 -max_total_time="$seconds" \
         -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" >"$log" 2>&1; then
    grep -v '^#' "$log" | tail -n 60
    echo "sanitize: $name failed; the input that did it is in $artifacts" >&2
    exit 1
  fi
  grep '^stat::' "$log"
  echo "$name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') inputs in $seconds s, no finding"
}

echo "== State fuzzer, 60 s: the processor's own state loading"
fuzz OrvStateFuzzer fuzz/corpus 60

echo "== Bundle state fuzzer, 60 s: both bundles' state entry points, as hosts call them"
fuzz OrvBundleStateFuzzer fuzz/bundle-corpus 60

echo "sanitize: all sanitizer runs clean"
