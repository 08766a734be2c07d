#!/usr/bin/env bash
# The whole program built with AddressSanitizer and UndefinedBehaviorSanitizer in a build directory of
# its own, run through the user journeys, the hostile inputs among them, and the platform failures,
# each on a fresh X server: a sanitizer report ends the program with a status other than 0, which
# fails its journey. A leak planted in our own code must still be reported through the same
# suppressions, known by its function's name (kept in the symbol table in every build type).
# Usage: sanitized.sh SOURCE_DIR BUILD_DIR [PART [NAME]]
#   PART: build; journey NAME; in-process NAME (entry_differential_test,
#   text_entry_accessible_test); peers; platform-failures; planted-leak. Without a PART: all of
#   them, one after the other.
#   CTest runs the build once (the fixture of the rest), then each other part as a test of its own.
set -euo pipefail

source_dir=$1
build_dir=$2
part=${3:-all}
name=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/../tools/lib.sh
source "$here/../tools/lib.sh"
with_x=$here/../tools/with-x.sh

build() {
  # -O1, as the sanitizers' own documentation advises, and line tables alone (-g1): their reports
  # name every frame's function, file and line, and the build takes a third less time.
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUMORA_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DNUMORA_BUILD_TESTS=ON -DNUMORA_BUILD_BENCHMARKS=OFF >/dev/null
  # Niced: the tests running beside it wait on windows with deadlines, the compiler on nothing.
  nice -n 10 cmake --build "$build_dir" --target NumoraXWindow planted_leak \
    entry_differential_test text_entry_accessible_test -j"$(nproc)"
}

# Full stacks (not the frame-pointer walk, which stops in libraries built without frame pointers),
# so that a suppression sees every frame of a leak and cannot hide one of ours by accident.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=64:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/lsan.supp
# Under the journeys, leaks that lsan.supp leaves are reported in the program's log but not in its
# exit status; judge_reports then reads every sanitizer report in the logs: the toolkit's leaks in
# frames no suppression can name (lsan-unnamed.supp) pass, anything else fails. The exit status
# option is common to the sanitizers, so the logs are read for their errors as well.
leaks_in_logs=$LSAN_OPTIONS:exitcode=0
judge_reports() {  # judge_reports ARTIFACTS
  if ! bash "$here/sanitizer_reports.sh" "$here/lsan-unnamed.supp" "$1"/*.log >&2; then
    fail "sanitizer reports in $1/*.log (above)"
  fi
}
# judged_journey NAME: the journey NAME run afresh, its leaks left to its logs, the logs judged.
judged_journey() {
  local artifacts=$build_dir/journeys/$1
  rm -f "$artifacts"/*.log
  LSAN_OPTIONS=$leaks_in_logs run_journeys "$build_dir/NumoraXWindow" "$build_dir/journeys" "$1"
  judge_reports "$artifacts"
}

# Every key costs several times more under the sanitizers: key repeat asks for fewer keys. The
# entry's own journey drives our widget through every path it has, ten megabytes included.
journey() {
  NUMORA_REPEAT=300 NUMORA_TIMEOUT_SCALE=4 judged_journey "$1"
}

# In process, under the sanitizers: our entry against the toolkit's on the seeded random
# sequences (every path of the editing core), and its accessible object called with hostile
# arguments (offsets past the text, reversed, 2^31-1; ten megabytes' ranges).
in_process() {
  local binary=$1 what filter
  case $binary in
    entry_differential_test)
      what="the entry matches the toolkit's on random sequences" filter='*Random*' ;;
    text_entry_accessible_test)
      what="the entry's accessible object holds against hostile arguments"
      filter='*Hostile*:*TenMegabytes*' ;;
    *) fail "no in-process part $binary"; return ;;
  esac
  if "$with_x" "$build_dir/tests/$binary" --gtest_filter="$filter" >"$scratch/$binary.log" 2>&1; then
    ok "$what, under the sanitizers"
  else
    cat "$scratch/$binary.log" >&2
    fail "$what, under the sanitizers"
  fi
}

# Windows destroyed and withdrawn by other programs.
peers() {
  NUMORA_PEER_ROWS=destruction NUMORA_TIMEOUT_SCALE=4 judged_journey hostile-peers
}

platform_failures() {
  "$with_x" --no-wm "$here/platform_failures.sh" "$build_dir/NumoraXWindow" || fail "platform failures"
}

planted_leak() {
  local log=$scratch/planted-leak.log
  if "$with_x" "$build_dir/planted_leak" 2>"$log"; then
    fail "the planted leak went unreported"
  elif grep -q 'Direct leak of 8 byte' "$log" && grep -q 'numora::planted::LeakACopy' "$log"; then
    ok "the planted leak is reported through the suppressions"
  else
    fail "the planted leak run failed without reporting the leak:"
    cat "$log" >&2
  fi
}

case $part in
  build) build ;;
  journey) journey "$name" ;;
  in-process) in_process "$name" ;;
  peers) peers ;;
  platform-failures) platform_failures ;;
  planted-leak) planted_leak ;;
  all)
    build
    for name in typing check-box about hostile-input entry; do journey "$name"; done
    in_process entry_differential_test
    in_process text_entry_accessible_test
    peers
    platform_failures
    planted_leak
    ;;
  *) echo "usage: $0 SOURCE_DIR BUILD_DIR [PART [NAME]]" >&2; exit 2 ;;
esac
finish
