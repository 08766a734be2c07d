#!/usr/bin/env bash
# Builds the whole program with AddressSanitizer and UndefinedBehaviorSanitizer in a build directory of
# its own, then runs it through the user journeys, the hostile inputs among them, and the platform
# failures, each on a fresh X server: a sanitizer report ends the program with a status other than
# 0, which fails its journey. Last, a leak planted in our own code must still be reported through the
# same suppressions, known by its function's name (kept in the symbol table in every build type).
# Usage: sanitized.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

source_dir=$1
build_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/../tools/lib.sh
source "$here/../tools/lib.sh"
with_x=$here/../tools/with-x.sh

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUMORA_SANITIZE=ON \
  -DNUMORA_BUILD_TESTS=ON -DNUMORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" --target NumoraXWindow planted_leak entry_differential_test \
  entry_accessible_test -j2

# Full stacks (not the frame-pointer walk, which stops in libraries built without frame pointers),
# so that a suppression sees every frame of a leak and cannot hide one of ours by accident.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=64:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/lsan.supp

# Every key costs several times more under the sanitizers: key repeat asks for fewer keys. The
# entry's own journey drives our widget through every path it has, ten megabytes included.
NUMORA_REPEAT=300 NUMORA_TIMEOUT_SCALE=4 \
  run_journeys "$build_dir/NumoraXWindow" "$build_dir/journeys" typing check-box about hostile-input \
  entry
# In process, under the sanitizers: our entry against the toolkit's on the seeded random
# sequences (every path of the editing core), and its accessible object called with hostile
# arguments (offsets past the text, reversed, 2^31-1; ten megabytes' ranges).
in_process() {
  local what=$1 binary=$2 filter=$3
  if "$with_x" "$build_dir/tests/$binary" --gtest_filter="$filter" >"$scratch/$binary.log" 2>&1; then
    ok "$what, under the sanitizers"
  else
    cat "$scratch/$binary.log" >&2
    fail "$what, under the sanitizers"
  fi
}
in_process "the entry matches the toolkit's on random sequences" entry_differential_test '*Random*'
in_process "the entry's accessible object holds against hostile arguments" entry_accessible_test \
  '*Hostile*:*TenMegabytes*'
# Windows destroyed and withdrawn by other programs.
NUMORA_PEER_ROWS=destruction NUMORA_TIMEOUT_SCALE=4 \
  run_journeys "$build_dir/NumoraXWindow" "$build_dir/journeys" hostile-peers
"$with_x" --no-wm "$here/platform_failures.sh" "$build_dir/NumoraXWindow" || fail "platform failures"

log=$scratch/planted-leak.log
if "$with_x" "$build_dir/planted_leak" 2>"$log"; then
  fail "the planted leak went unreported"
elif grep -q 'Direct leak of 8 byte' "$log" && grep -q 'numora::planted::LeakACopy' "$log"; then
  ok "the planted leak is reported through the suppressions"
else
  fail "the planted leak run failed without reporting the leak:"
  cat "$log" >&2
fi
finish
