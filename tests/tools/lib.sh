# shellcheck shell=bash
# What the shell tests share: checks that count failures and one verdict at the end, a scratch
# directory and processes cleaned up however the script ends, waiting for a process to end, and the
# program's main window. Source it after `set -euo pipefail`; it owns the EXIT trap.

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then ok "$1"; else fail "$1: expected '$2', saw '$3'"; fi
}
finish() {  # the script's verdict, as its exit status
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# need PROGRAM...: the test is skipped (exit status 77, CTest's SKIP_RETURN_CODE) with a line naming
# what is missing if a program it needs is not installed: a test that cannot run neither passes nor
# fails.
need() {
  local missing=() program
  for program in "$@"; do
    command -v "$program" >/dev/null || missing+=("$program")
  done
  if ((${#missing[@]} > 0)); then
    echo "SKIPPED: ${missing[*]} not installed (tools/setup.sh test installs it)"
    exit 77
  fi
}

scratch=$(mktemp -d)
stray_pids=()
kill_on_exit() {  # kill_on_exit PID: killed at exit unless it has ended by then
  stray_pids+=("$1")
}
_lib_cleanup() {
  local pid
  for pid in "${stray_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap _lib_cleanup EXIT

# wait_until_ended PID SECONDS: true once PID has ended, false if it still runs after SECONDS.
# Then `wait PID` gives its exit status.
wait_until_ended() {
  local tenths=$(($2 * 10))
  while ((tenths-- > 0)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}

# main_window PID|--class CLASS [SECONDS]: prints the id of the program's visible window once it
# shows; prints nothing if none shows within SECONDS (default 30).
main_window() {
  local by=(--pid "$1") seconds=${2:-30}
  if [[ $1 == --class ]]; then by=(--class "$2"); seconds=${3:-30}; fi
  timeout "$seconds" xdotool search --sync --onlyvisible "${by[@]}" 2>/dev/null | head -n1 || true
}

# run_journeys BINARY ARTIFACTS JOURNEY...: the user journeys of tests/journeys against BINARY,
# each on an X server of its own, their screenshots and the program's log in ARTIFACTS/JOURNEY.
# NUMORA_WRAPPER (valgrind, say) and NUMORA_TIMEOUT_SCALE reach them from the environment.
run_journeys() {
  local binary=$1 artifacts=$2 tests journey
  tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  shift 2
  for journey in "$@"; do
    if "$tests/tools/with-x.sh" "$tests/journeys/run-journey.sh" "$journey" "$binary" \
      "$tests/reference" "$artifacts"; then
      ok "journey $journey"
    else
      fail "journey $journey (its log and screenshots: $artifacts/$journey)"
    fi
  done
}
