#!/usr/bin/env bash
# A user's session with the About window, from outside the process: click "Инфо...", look at the
# window, try to use the calculator behind it, close it by its button, open it again, close it by
# its close box, and check the calculator is as it was. Run on an X server with a window manager
# (tests/tools/with-x.sh). Usage: about_session.sh BINARY
set -euo pipefail

source "$(dirname "$0")/session_lib.sh"
binary=$1
map_state() {
  xwininfo -id "$1" | awk '/Map State/{print $NF}'
}
wait_unmapped() {  # wait_unmapped WINDOW: true once the window is hidden
  for _ in $(seq 50); do
    [[ $(map_state "$1") == IsUnMapped ]] && return 0
    sleep 0.05
  done
  return 1
}
# A client-area rectangle of a screenshot, with rectangles (in the same coordinates) painted over.
crop() {  # crop SHOT ORIGIN_X ORIGIN_Y W H OUT [MASK...]
  local shot=$1 x=$2 y=$3 w=$4 h=$5 out=$6
  shift 6
  local draw=()
  for mask in "$@"; do draw+=(-draw "rectangle $mask"); done
  convert "$shots/$shot.png" -crop "${w}x${h}+${x}+${y}" +repage -fill magenta "${draw[@]}" "$out"
}
differing() {  # differing A B -> the number of pixels that differ
  compare -metric AE "$1" "$2" null: 2>&1 || true
}
# Dark (text) pixels of a client rectangle, as "x y" lines in client coordinates.
dark() {  # dark SHOT ORIGIN_X ORIGIN_Y X Y W H
  convert "$shots/$1.png" -crop "$6x$7+$(($2 + $4))+$(($3 + $5))" +repage -depth 8 txt:- |
    awk -v x0="$4" -v y0="$5" '/^[0-9]/ {
      split($1, xy, "[,:]"); gsub(/[()]/, "", $2); split($2, p, ",")
      if (p[1] < 100 && p[2] < 100 && p[3] < 100) print x0 + xy[1], y0 + xy[2] }'
}
pixel() {  # pixel SHOT X Y -> "r,g,b" of a screen pixel
  convert "$shots/$1.png" -format '%[fx:int(255*p{'"$2,$3"'}.r)],%[fx:int(255*p{'"$2,$3"'}.g)],%[fx:int(255*p{'"$2,$3"'}.b)]' info:
}
"$binary" &
pid=$!
calculator=$(xdotool search --sync --onlyvisible --class NumoraXWindow | head -n1)
sleep 0.3
read -r cx cy < <(origin "$calculator")
check "the About window is hidden at start" "" \
  "$(xdotool search --onlyvisible --name '^О программе$' 2>/dev/null || true)"
shot before
# The calculator's client area with its entry (the caret blinks there) and its button painted
# over: a clicked button keeps the focus and draws its ring.
calculator_view() {  # calculator_view SHOT OUT
  crop "$1" "$cx" "$cy" 482 216 "$2" "40,56 351,79" "40,136 159,175"
}
calculator_view before "$shots/calculator-before.png"

open_about() {
  xdotool mousemove $((cx + 100)) $((cy + 156)) click 1  # "Инфо..."
  xdotool search --sync --onlyvisible --name '^О программе$' | head -n1
}
about=$(open_about)
sleep 0.3
read -r ax ay < <(origin "$about")
check "title" '"О программе"' "$(xprop -id "$about" _NET_WM_NAME | sed 's/^[^=]*= //')"
check "frame position" "312,158" "$(frame_place "$about")"
check "client size" "474x353" "$(xwininfo -id "$about" | awk '/Width/{w=$NF} /Height/{h=$NF} END{print w "x" h}')"
check "transient for the calculator" "$(printf '0x%x' "$calculator")" \
  "$(xprop -id "$about" WM_TRANSIENT_FOR | awk '{print $NF}')"
[[ $(xprop -id "$about" _NET_WM_STATE) == *_NET_WM_STATE_MODAL* ]] || fail "not modal for the window manager"
[[ $(xprop -id "$about" _NET_WM_WINDOW_TYPE) == *_NET_WM_WINDOW_TYPE_DIALOG* ]] || fail "not a dialog"
allowed=$(xprop -id "$about" _NET_WM_ALLOWED_ACTIONS)
[[ "$allowed" != *MAXIMIZE* && "$allowed" != *RESIZE* ]] || fail "window can be resized: $allowed"

shot about-1
# The picture: the face is yellow, the picture's transparent corner shows the window's own grey.
face=$(pixel about-1 $((ax + 31 + 34)) $((ay + 22 + 40)))
IFS=, read -r r g b <<<"$face"
if ((r > 230 && g > 190 && b < 110)); then
  echo "ok: the face is yellow ($face)"
else
  fail "the face is $face"
fi
check "the picture's corner is the window's background" "$(pixel about-1 $((ax + 5)) $((ay + 5)))" \
  "$(pixel about-1 $((ax + 31)) $((ay + 22)))"
# Texts: "Numora" big, the version ending at x = 445, the two centred lines centred.
# "Numora" has no descenders: its ink is as tall as its capital, about 0.73 of the 33 px.
title=$(dark about-1 "$ax" "$ay" 260 20 170 48 |
  awk 'NR == 1 {lo = hi = $2} $2 < lo {lo = $2} $2 > hi {hi = $2} END {print hi - lo + 1}')
if ((title >= 22 && title <= 27)); then
  echo "ok: the title's letters are $title px tall"
else
  fail "the title's letters are $title px tall, not about 24"
fi
edge=$(dark about-1 "$ax" "$ay" 300 150 170 22 | awk '$1 > m {m = $1} END {print m + 0}')
if ((edge >= 440 && edge <= 444)); then
  echo "ok: the version ends at x = $edge"
else
  fail "the version ends at x = $edge, not at 445"
fi
for row in "Label3 112 126 227 22" "Label6 104 190 237 22"; do
  read -r name x y w h <<<"$row"
  centre=$(dark about-1 "$ax" "$ay" "$x" "$y" "$w" "$h" |
    awk 'NR == 1 {lo = hi = $1} $1 < lo {lo = $1} $1 > hi {hi = $1} END {print int((lo + hi) / 2)}')
  want=$((x + w / 2))
  if ((centre >= want - 2 && centre <= want + 2)); then
    echo "ok: $name is centred ($centre)"
  else
    fail "$name is centred at $centre, not $want"
  fi
done
about_view() {  # about_view SHOT OUT: the About window's client area, entry and button painted over
  crop "$1" "$ax" "$ay" 474 353 "$2" "56,256 452,279" "128,304 367,335"
}
about_view about-1 "$shots/about-1-view.png"

# Behind a modal window the calculator takes nothing: a click into its entry (on the strip the
# About window leaves uncovered) and a keystroke change nothing.
xdotool mousemove $((cx + 50)) $((cy + 68)) click 1
sleep 0.1
xdotool type --delay 12 "7"
sleep 0.25
# Nor can it be closed under the About window: the program would otherwise end the About
# window's loop, not its own.
wmctrl -i -c "$calculator"
sleep 0.3
if kill -0 "$pid" 2>/dev/null; then
  echo "ok: still running after closing the calculator under the About window"
else
  fail "the program ended while the About window was showing"
fi
check "the About window stays" IsViewable "$(map_state "$about")"
shot typed-while-modal

xdotool mousemove $((ax + 248)) $((ay + 320)) click 1  # "Замечательно!"
if wait_unmapped "$about"; then
  echo "ok: closed by its button"
else
  fail "the button did not close the window"
fi
sleep 0.3
shot closed-by-button
calculator_view closed-by-button "$shots/calculator-after-button.png"
check "calculator unchanged after the button" 0 \
  "$(differing "$shots/calculator-before.png" "$shots/calculator-after-button.png")"

check "the same window opens again" "$about" "$(open_about)"
sleep 0.3
check "at the same place" "312,158" "$(frame_place "$about")"
shot about-2
about_view about-2 "$shots/about-2-view.png"
check "with the same contents" 0 \
  "$(differing "$shots/about-1-view.png" "$shots/about-2-view.png")"

wmctrl -i -c "$about"  # the window manager's WM_DELETE_WINDOW, as the close box sends it
if wait_unmapped "$about"; then
  echo "ok: closed by its close box"
else
  fail "the close box did not close the window"
fi
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "the close box ended the program"
shot closed-by-close-box
calculator_view closed-by-close-box "$shots/calculator-after-close-box.png"
check "calculator unchanged after the close box" 0 \
  "$(differing "$shots/calculator-before.png" "$shots/calculator-after-close-box.png")"

# The entry is still empty: typing 2 gives 2 in silver; had the 7 gone in, 72 would give red.
xdotool mousemove $((cx + 100)) $((cy + 68)) click 1
sleep 0.1
xdotool type --delay 12 "2"
sleep 0.25
shot typed-2
red=$(count typed-2 200 56 282 72 FF0000)
silver=$(count typed-2 200 56 282 72 C0C0C0)
if ((red == 0 && silver > 20)); then
  echo "ok: the entry held nothing before the 2 (silver $silver px)"
else
  fail "after typing 2: $red red and $silver silver pixels"
fi

wmctrl -i -c "$calculator"
status=0
wait "$pid" || status=$?
check "exit status after closing the calculator" 0 "$status"

finish
