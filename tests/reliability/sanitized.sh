#!/usr/bin/env bash
# Builds the whole program with AddressSanitizer and UndefinedBehaviorSanitizer in a build directory of
# its own, then runs it through a full user session and the hostile inputs, each on a fresh X server:
# any sanitizer report, or an exit status other than 0, fails. Last, a leak planted in our own code
# must still be reported through the same suppressions.
# Usage: sanitized.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

source_dir=$1
build_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
with_x=$source_dir/tests/tools/with-x.sh

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUMORA_SANITIZE=ON \
  -DNUMORA_BUILD_TESTS=OFF -DNUMORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" --target NumoraXWindow planted_leak -j2

# Full stacks (not the frame-pointer walk, which stops in libraries built without frame pointers),
# so that a suppression sees every frame of a leak and cannot hide one of ours by accident.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=64:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/lsan.supp

status=0
"$with_x" "$here/user_session.sh" "$build_dir/NumoraXWindow" || status=1
NUMORA_REPEAT=300 "$with_x" "$here/hostile_input.sh" "$build_dir/NumoraXWindow" || status=1
"$with_x" --no-wm "$here/platform_failures.sh" "$build_dir/NumoraXWindow" || status=1

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if "$with_x" "$build_dir/planted_leak" 2>"$log"; then
  echo "FAIL: the planted leak went unreported" >&2
  status=1
elif grep -q 'Direct leak of' "$log" && grep -q 'planted_leak.cpp' "$log"; then
  echo "ok: the planted leak is reported through the suppressions"
else
  echo "FAIL: the planted leak run failed without reporting the leak:" >&2
  cat "$log" >&2
  status=1
fi
exit "$status"
