# Shared by the reliability sessions: drive the real program from outside, as a person would, and
# read back both what the entry holds and what the window shows. Source it; needs DISPLAY, a window
# manager, xdotool, wmctrl, xclip and ImageMagick.

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then ok "$1"; else fail "$1: expected '$2', saw '$3'"; fi
}
finish() {  # the script's verdict
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# start_program [PREFIX...] BINARY: sets pid, window, cx, cy (the client area's place on the screen).
# The program's stderr goes to $scratch/stderr. PREFIX is a command to run it under (valgrind).
start_program() {
  "$@" 2>"$scratch/stderr" &
  pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --class NumoraXWindow | head -n1)
  [[ -n "$window" ]] || { fail "the calculator window did not appear"; cat "$scratch/stderr" >&2; exit 1; }
  read -r cx cy < <(xwininfo -id "$window" |
    awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')
  settle
}

# Lets the program catch up: a clipboard round trip through it only completes once it has handled
# every event sent before. Far longer than any frame, so a slow machine does not fail it; a hung
# program does.
settle() {
  sleep 0.2
}

alive() {
  kill -0 "$pid" 2>/dev/null
}

click() {  # click X Y, in client coordinates of the calculator window
  xdotool mousemove $((cx + $1)) $((cy + $2)) click 1
}
focus_entry() {
  click 300 68
}
# 1 when the check box shows its check mark (dark pixels inside its white square), else 0.
check_box_state() {
  import -window root -crop "8x8+$((cx + 44))+$((cy + 22))" +repage "$scratch/box.png"
  convert "$scratch/box.png" -colorspace gray -threshold 50% -format '%[fx:mean < 0.97 ? 1 : 0]' info:
}
# toggle_check_box [key]: by a click on it, or with the keyboard (Tab from the entry, then space).
# Sets checked to the state the window then shows, which must be the other one.
toggle_check_box() {
  local before
  before=$(check_box_state)
  if [[ ${1:-} == key ]]; then
    focus_entry
    xdotool key Tab space
  else
    click 50 26
  fi
  for _ in $(seq 20); do
    settle
    checked=$(check_box_state)
    [[ $checked != "$before" ]] && return 0
  done
  fail "the check box did not change (${1:-click})"
}

# entry_text FILE: the entry's exact text, selected and copied by the program itself, then read off
# the clipboard. A marker key typed at the end first makes sure there is always something to copy, so
# the copy shows that the program has handled every key sent before it; the marker is then deleted.
# A sentinel put on the clipboard first is what gets read if the program never copies.
not_copied='nothing was copied'
entry_text() {
  printf '%s' "$not_copied" | xclip -quiet -selection clipboard 2>/dev/null &
  local sentinel=$!
  for _ in $(seq 100); do
    [[ $(timeout 5 xclip -selection clipboard -o 2>/dev/null) == "$not_copied" ]] && break
    sleep 0.05
  done
  focus_entry
  xdotool key End x ctrl+a ctrl+c
  # The sentinel's owner leaves when the program takes the clipboard over. A program that has not
  # done so after three minutes is taken for hung.
  for _ in $(seq 1800); do
    kill -0 "$sentinel" 2>/dev/null || break
    sleep 0.1
  done
  kill "$sentinel" 2>/dev/null || true
  wait "$sentinel" 2>/dev/null || true
  if timeout 60 xclip -selection clipboard -o -t UTF8_STRING >"$1.copied" 2>/dev/null &&
    [[ $(tail -c 1 "$1.copied") == x ]]; then
    head -c -1 "$1.copied" >"$1"
  else
    fail "the entry's text could not be copied (the program did not answer): $(wc -c <"$1.copied") bytes read, ending $(tail -c 8 "$1.copied" | od -An -c)"
    printf '%s' "$not_copied" >"$1"
  fi
  rm -f "$1.copied"
  xdotool key End BackSpace
  settle
}

# paste FILE: the file's bytes offered on the clipboard (as UTF8_STRING by xclip), pasted with ctrl+v.
paste_file() {
  xclip -quiet -selection clipboard -loops 1 -i "$1" 2>/dev/null &
  local owner=$!
  sleep 0.2
  focus_entry
  xdotool key ctrl+v
  # xclip leaves once the program has taken the text; give up on it if the program never asks.
  for _ in $(seq 300); do
    kill -0 "$owner" 2>/dev/null || break
    sleep 0.1
  done
  kill "$owner" 2>/dev/null || true
  wait "$owner" 2>/dev/null || true
}

# The digit the rule gives a text, written out plainly from the rule: bytes minus 48, spaces skipped
# when the check box is checked, nines cast out; empty text has no digit (prints "none").
expected_digit() {  # expected_digit FILE CHECKED(1|0)
  od -An -v -tu1 "$1" | awk -v skip="$2" '
    { for (i = 1; i <= NF; i++) { n++; if (!(skip && $i == 32)) s += $i - 48 } }
    END { if (n == 0) { print "none"; exit } while (s < 1) s += 9; while (s > 9) s -= 9; print s }'
}

# The result area (NumLabel and Mnenie) as a picture, with the entry's corner blanked out so that
# its blinking cursor does not count.
result_picture() {  # result_picture OUT.png
  import -window root -crop "282x80+$((cx + 200))+$((cy + 50))" +repage "$1"
  mogrify -fill black -draw "rectangle 0,0 156,34" "$1"
}
same_picture() {  # same_picture A B: exit 0 when no pixel differs
  [[ $(compare -metric AE "$1" "$2" null: 2>&1) == 0 ]]
}

# expect_digit_of_entry NAME CHECKED: the shown result is the one the rule gives the entry's own text.
# The entry is read back, the digit worked out from its bytes, and the window's result area compared
# pixel for pixel with the result shown for that digit typed alone (a one-byte text). Leaves the entry
# holding that one digit. Sets entry_file to the text read back.
expect_digit_of_entry() {
  local name=$1 checked=$2 digit
  entry_file="$scratch/$name.entry"
  # Reading the entry back first also waits for the program to have handled every earlier key.
  entry_text "$entry_file"
  settle
  result_picture "$scratch/$name.shown.png"
  digit=$(expected_digit "$entry_file" "$checked")
  if [[ $digit == none ]]; then
    xdotool key ctrl+a BackSpace
  else
    xdotool key ctrl+a "$digit"
  fi
  settle
  result_picture "$scratch/$name.reference.png"
  if same_picture "$scratch/$name.shown.png" "$scratch/$name.reference.png"; then
    ok "$name: the window shows the digit of the entry's $(stat -c %s "$entry_file")-byte text ($digit)"
  else
    fail "$name: the window does not show digit $digit of the entry's text"
    if [[ -n "${NUMORA_SHOTS:-}" ]]; then cp "$scratch/$name".*.png "$NUMORA_SHOTS/"; fi
    echo "  entry: $(head -c 200 "$entry_file" | od -c | head -n 3)" >&2
  fi
}

# The About window the Info button opens.
about_window() {  # prints the id of the visible About window, if any
  xdotool search --onlyvisible --name '^О программе$' 2>/dev/null | head -n1
}
open_about() {  # open_about: click "Инфо..." and wait for the About window; sets about
  click 100 156
  about=""
  for _ in $(seq 50); do
    about=$(about_window)
    [[ -n "$about" ]] && return 0
    sleep 0.05
  done
  fail "the Info button opened no window titled \"О программе\""
  return 1
}
wait_about_closed() {
  for _ in $(seq 100); do
    [[ -z "$(about_window)" ]] && return 0
    sleep 0.05
  done
  fail "the About window did not close"
  return 1
}
close_about_by_button() {  # "Замечательно!" sits at 128,304 (240 x 32) in the About window
  local ax ay
  read -r ax ay < <(xwininfo -id "$about" |
    awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')
  xdotool mousemove $((ax + 248)) $((ay + 320)) click 1
  wait_about_closed
}
close_about_by_close_box() {
  wmctrl -i -c "$about"
  wait_about_closed
}

# close_main_window: by its close box; the program must end by itself with status 0.
close_main_window() {
  wmctrl -i -c "$window"
  local status=0
  for _ in $(seq 600); do
    alive || break
    sleep 0.1
  done
  if alive; then
    fail "the program did not end after its window was closed"
    kill -KILL "$pid"
  fi
  wait "$pid" || status=$?
  check "exit status after the close box" 0 "$status"
  if grep -q 'Sanitizer\|runtime error\|LeakSanitizer' "$scratch/stderr"; then
    fail "a sanitizer reported a fault:"
    cat "$scratch/stderr" >&2
  fi
}
