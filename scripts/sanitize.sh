#!/usr/bin/env bash
# Runs the suite under the sanitizers: every test under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (build-asan), the concurrency test under ThreadSanitizer (build-tsan,
# which builds nothing else), then the state fuzzer for a bounded time on a copy of its corpus.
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

echo "== State fuzzer, 60 s"
# The fuzzer adds what it finds to its corpus folder; the committed seeds stay as they are.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp fuzz/corpus/* "$corpus/"
artifacts="$root/build-asan/fuzz-artifacts"
mkdir -p "$artifacts"
log="$artifacts/last-run.log"

# By default libFuzzer caps inputs at 4 KB and grows its working limit only slowly from the longest
# seed (a few hundred bytes); long blobs and large counts need room from the start.
if ! build-asan/bin/OrvStateFuzzer "$corpus" -dict=fuzz/state.dict -max_len=65536 -len_control=0 -max_total_time=60 -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
  grep -v '^#' "$log" | tail -n 60
  echo "sanitize: the state fuzzer failed; the input that did it is in $artifacts" >&2
  exit 1
fi
grep '^stat::' "$log"
echo "sanitize: all sanitizer runs clean"
