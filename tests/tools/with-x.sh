#!/usr/bin/env bash
# Runs a command on a fresh X server of its own (Xvfb) with a real window manager (openbox).
# Usage: with-x.sh [--no-wm] COMMAND [ARGS...]
set -euo pipefail

wm=1
if [[ "${1:-}" == "--no-wm" ]]; then
  wm=0
  shift
fi

work=$(mktemp -d)
cleanup() {
  [[ -n "${wm_pid:-}" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "${x_pid:-}" ]] && kill "$x_pid" 2>/dev/null || true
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
export DISPLAY=":$(head -n1 "$work/display")"
# For tests of the server going away under a running program.
export WITH_X_SERVER_PID=$x_pid

if ((wm)); then
  openbox --sm-disable --config-file /dev/null >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # The window manager owns the WM_S0 selection once it is ready to manage windows.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi

"$@"
