#!/usr/bin/env bash
# When the desktop fails the program: no display to start on, and the X server going away while it
# runs. Either way the toolkit says so on stderr and the program ends with a non-zero status of its
# own; it must not die by a signal (a crash, an abort, a core dump) nor hang.
# Usage: with-x.sh --no-wm platform_failures.sh BINARY (the server is killed halfway through)
set -euo pipefail
# shellcheck source=SCRIPTDIR/../tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh"
binary=$1

# expect_clean_failure WHAT STATUS STDERR_FILE PATTERN
expect_clean_failure() {
  if (($2 == 0)); then
    fail "$1: exit status 0"
  elif (($2 >= 124)); then
    fail "$1: ended by a signal or a timeout (status $2)"
  else
    ok "$1: exit status $2"
  fi
  if grep -q "$4" "$3"; then
    ok "$1: the toolkit says so: $(grep -m1 "$4" "$3")"
  else
    fail "$1: no message matching '$4' on stderr:"
    cat "$3" >&2
  fi
  if grep -qi 'segmentation\|core dumped\|Sanitizer' "$3"; then
    fail "$1: crashed:"
    cat "$3" >&2
  fi
}

# ---- No display at all, and a display that does not exist.
status=0
env -u DISPLAY timeout 30 "$binary" 2>"$scratch/no-display" || status=$?
expect_clean_failure "no DISPLAY" "$status" "$scratch/no-display" 'cannot open display'
# A number no server answers to on this machine (no socket, abstract or in /tmp/.X11-unix, and no
# lock file): a fixed one could be somebody's desktop.
unserved=
for ((number = 4095; number > 1024; number--)); do
  if [[ ! -e /tmp/.X11-unix/X$number && ! -e /tmp/.X$number-lock ]] &&
    ! grep -q "/tmp/.X11-unix/X$number\$" /proc/net/unix; then
    unserved=:$number
    break
  fi
done
[[ -n $unserved ]] || fail "no display number left that no server answers to"
status=0
DISPLAY=$unserved timeout 30 "$binary" 2>"$scratch/no-server" || status=$?
expect_clean_failure "DISPLAY of no server" "$status" "$scratch/no-server" \
  "cannot open display: $unserved"

# ---- The X server killed under the running program.
: "${WITH_X_SERVER_PID:?run this under tests/tools/with-x.sh}"
"$binary" 2>"$scratch/server-gone" &
pid=$!
kill_on_exit "$pid"
[[ -n $(main_window "$pid") ]] || fail "the program showed no window"
kill -KILL "$WITH_X_SERVER_PID"
status=0
wait_until_ended "$pid" 30 || fail "X server gone: the program still runs 30 s later"
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" || status=$?
expect_clean_failure "X server gone" "$status" "$scratch/server-gone" 'X server\|X Window System error\|broken'
finish
