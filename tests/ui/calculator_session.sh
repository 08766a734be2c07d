#!/usr/bin/env bash
# A user's session with the calculator window, from outside the process: start the program, type,
# click the check box, read the result off the screen, close the window by its close box.
# Run on an X server with a window manager (tests/tools/with-x.sh). Usage: calculator_session.sh BINARY
set -euo pipefail

source "$(dirname "$0")/session_lib.sh"
binary=$1

"$binary" &
pid=$!
window=$(xdotool search --sync --onlyvisible --class NumoraXWindow | head -n1)
sleep 0.3  # let the first frame be drawn

read -r cx cy < <(origin "$window")
check "frame position" "242,167" "$(frame_place "$window")"
check "client size" "482x216" "$(xwininfo -id "$window" | awk '/Width/{w=$NF} /Height/{h=$NF} END{print w "x" h}')"
check "title" '"Эзотерический калькулятор Numora для Linux"' "$(xprop -id "$window" _NET_WM_NAME | sed 's/^[^=]*= //')"
check "window icon" "Icon (16 x 16):" "$(xprop -id "$window" _NET_WM_ICON | head -n1 | grep -o 'Icon (.*):')"
allowed=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
[[ "$allowed" == *MINIMIZE* ]] || fail "window cannot be minimised: $allowed"
[[ "$allowed" != *MAXIMIZE* && "$allowed" != *RESIZE* ]] || fail "window can be resized: $allowed"

rightmost() {  # rightmost SHOT X Y W H HEX: the largest x among matching pixels
  matching "$@" | awk '$1 > m {m = $1} END {print m + 0}'
}
# Result area: NumLabel grows right from x = 408 on row 61; Mnenie ends at x = 435 on row 104.
expect_result() {  # expect_result SHOT HEX DIGIT_SHOWN(yes|no) VERDICT_SHOWN(yes|no)
  local digit verdict before=$failures
  digit=$(count "$1" 400 56 60 28 "$2")
  verdict=$(count "$1" 200 100 260 28 "$2")
  if [[ $3 == yes ]]; then
    ((digit > 10)) || fail "$1: the digit is not drawn in #$2 ($digit pixels)"
    local start
    start=$(matching "$1" 400 56 60 28 "$2" | awk 'NR == 1 || $1 < m {m = $1} END {print m}')
    ((start >= 408 && start <= 411)) || fail "$1: the digit starts at x = $start, not at 408"
  else
    ((digit == 0)) || fail "$1: a digit is drawn ($digit pixels of #$2)"
  fi
  if [[ $4 == yes ]]; then
    ((verdict > 20)) || fail "$1: the verdict is not drawn in #$2 ($verdict pixels)"
    local edge
    edge=$(rightmost "$1" 200 100 260 28 "$2")
    ((edge >= 431 && edge <= 434)) || fail "$1: the verdict ends at x = $edge, not at 435"
  else
    ((verdict == 0)) || fail "$1: a verdict is drawn ($verdict pixels of #$2)"
  fi
  ((failures > before)) || echo "ok: $1 shows #$2 (digit $digit px, verdict $verdict px)"
}
type_text() {  # type_text TEXT: as typed on the keyboard, then let the window redraw
  sleep 0.1  # xdotool remaps a spare key for Cyrillic; a key combo right before can swallow it
  xdotool type --delay 12 "$1"
  sleep 0.25
}

shot start
expect_result start C0C0C0 no yes  # "нет комментария" in silver; NumLabel still empty

type_text "1 2"
shot typed-1-space-2
expect_result typed-1-space-2 00FF00 yes yes  # 3, "великолепно"

# Click the check box: spaces now count, 1 2 gives 5 with no verdict.
xdotool mousemove $((cx + 50)) $((cy + 26)) click 1
sleep 0.2
shot unchecked
expect_result unchecked C0C0C0 yes no

xdotool mousemove $((cx + 50)) $((cy + 26)) click 1
xdotool mousemove $((cx + 100)) $((cy + 68)) click 1  # back into the entry
xdotool key ctrl+a BackSpace
type_text "7"
shot typed-7
expect_result typed-7 0000FF yes yes  # "неплохо"
type_text "2"
shot typed-72
expect_result typed-72 FF0000 yes yes  # "опасно"
xdotool key ctrl+a BackSpace
type_text "Я"
shot typed-ya
expect_result typed-ya C0C0C0 yes no  # 8, no verdict
xdotool key BackSpace
sleep 0.25
shot cleared
expect_result cleared C0C0C0 no yes  # a space in NumLabel draws nothing; "нет комментария" again
type_text "4"
shot typed-4
expect_result typed-4 FFFF00 yes yes  # "осторожно"

# The close box: the window manager asks the window to close, and the program ends with 0.
wmctrl -i -c "$window"
status=0
wait "$pid" || status=$?
check "exit status after the close box" 0 "$status"

finish
