#!/usr/bin/env bash
# Runs a command on a fresh X server of its own (Xvfb) with a real window manager (openbox), once
# both are ready; fails if either does not start. The command learns the server's pid from
# WITH_X_SERVER_PID. Ends with the command's exit status, the server and the window manager with it.
# Usage: with-x.sh [--no-wm] COMMAND [ARGS...]
set -euo pipefail

wm=1
if [[ "${1:-}" == "--no-wm" ]]; then
  wm=0
  shift
fi

work=$(mktemp -d)
cleanup() {
  if [[ -n "${wm_pid:-}" ]]; then kill "$wm_pid" 2>/dev/null || true; fi
  if [[ -n "${x_pid:-}" ]]; then kill "$x_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd lets the server pick a free display number, so runs never collide.
exec {fd}>"$work/display"
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
x_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
exec {fd}>&-
[[ -s "$work/display" ]] || { echo "with-x: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
# For tests of the server going away under a running program.
export WITH_X_SERVER_PID=$x_pid

if ((wm)); then
  # An empty configuration, not /dev/null: that one is a syntax error, which openbox reports in a
  # dialog of its own that it may show over the windows under test at any time.
  printf '<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n' >"$work/rc.xml"
  openbox --sm-disable --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # A window manager that follows the EWMH names itself on the root window
  # (_NET_SUPPORTING_WM_CHECK) once it manages windows; tests that start before that see windows
  # without frames, places or close boxes, so no window manager within 10 s is a failure.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "with-x: the window manager (openbox) did not start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
  fi
fi

"$@"
