#!/usr/bin/env bash
# Hostile input to the real program, from outside, as a desktop could deliver it: a paste of several
# megabytes, every byte value a clipboard can carry into an entry, a clipboard offering text that is not
# valid UTF-8, key repeat at full rate, and the About window opened and closed as fast as the window
# manager allows. After each, the program must still answer, its window must show the digit the rule
# gives the entry's actual text, and the entry must hold what the user put there.
# Usage: hostile_input.sh BINARY
set -euo pipefail
source "$(dirname "$0")/lib.sh"

start_program "$1"
checked=$(check_box_state)
result_picture "$scratch/start.png"

# ---- A paste of several megabytes: digits, Latin, Cyrillic and spaces, valid UTF-8, one line.
big=$scratch/big
for _ in $(seq 8); do printf '0123456789 Numora Эзотерический калькулятор '; done >"$scratch/line"
cp "$scratch/line" "$big"
while (($(stat -c %s "$big") < 4 * 1024 * 1024)); do
  cat "$big" "$big" >"$big.next" && mv "$big.next" "$big"
done
paste_file "$big"
expect_digit_of_entry big-paste "$checked"
# The entry must hold exactly the paste: nothing cut, nothing changed.
if cmp -s "$big" "$entry_file"; then
  ok "big paste: the entry holds all $(stat -c %s "$big") bytes pasted"
else
  fail "big paste: the entry holds $(stat -c %s "$entry_file") bytes that are not the $(stat -c %s "$big") bytes pasted"
fi

# ---- Every byte value a text clipboard can carry: the control characters 1..31 and 127, all of
# ASCII, every UTF-8 lead byte (C2..F4) and every continuation byte (80..BF). NUL cannot be part of a
# text. The entry takes them all as they are, CR and LF included.
bytes=$scratch/bytes
{
  for b in $(seq 1 127); do printf "\\x$(printf %02x "$b")"; done
  for b in $(seq $((16#80)) $((16#bf))); do printf "\\xc2\\x$(printf %02x "$b")"; done
  for b in $(seq $((16#c3)) $((16#df))); do printf "\\x$(printf %02x "$b")\\x80"; done
  printf '\xe0\xa0\x80'
  for b in $(seq $((16#e1)) $((16#ef))); do printf "\\x$(printf %02x "$b")\\x80\\x80"; done
  printf '\xf0\x90\x80\x80'
  for b in $(seq $((16#f1)) $((16#f4))); do printf "\\x$(printf %02x "$b")\\x80\\x80\\x80"; done
} >"$bytes"
iconv -f UTF-8 -t UTF-8 "$bytes" >/dev/null || fail "the byte sample is not valid UTF-8 (a fault of this test)"
focus_entry
xdotool key ctrl+a BackSpace
# Clearing megabytes takes a slow (sanitized) build a while; the copy waits until it is done, so
# the paste below is not offered and withdrawn while the program is still busy.
entry_text "$scratch/cleared"
check "every byte: the big paste is cleared first" "" "$(cat "$scratch/cleared")"
paste_file "$bytes"
expect_digit_of_entry every-byte "$checked"
if cmp -s "$bytes" "$entry_file"; then
  ok "every byte: the entry holds exactly the $(stat -c %s "$entry_file") bytes pasted"
else
  fail "every byte: the entry's text differs from the paste: $(cmp "$bytes" "$entry_file" 2>&1)"
fi

# ---- A clipboard offering bytes that are not UTF-8 as UTF8_STRING. GTK refuses such text; the entry
# must keep what it had, and the window its result.
focus_entry
xdotool key ctrl+a BackSpace
xdotool type --delay 12 "2024"
printf '12 \xff\xfe\xc0\x80 \xed\xa0\x80 abc \xd0' >"$scratch/invalid"
paste_file "$scratch/invalid"
expect_digit_of_entry invalid-utf8 "$checked"
entry=$(cat "$entry_file")
if [[ $entry == 2024 ]]; then
  ok "invalid UTF-8: refused, the entry still holds 2024"
elif iconv -f UTF-8 -t UTF-8 "$entry_file" >/dev/null 2>&1 && [[ $entry == 2024* ]]; then
  ok "invalid UTF-8: taken in as valid UTF-8 ($(printf '%q' "$entry"))"
else
  fail "invalid UTF-8: the entry now holds $(printf '%q' "$entry")"
fi
# The same bytes offered as Latin-1 (STRING) are all valid: GTK converts them to UTF-8.
focus_entry
xdotool key ctrl+a BackSpace
xclip -quiet -selection clipboard -loops 1 -t STRING -i "$scratch/invalid" 2>/dev/null &
owner=$!
sleep 0.2
focus_entry
xdotool key ctrl+v
for _ in $(seq 100); do kill -0 "$owner" 2>/dev/null || break; sleep 0.1; done
kill "$owner" 2>/dev/null || true
wait "$owner" 2>/dev/null || true
expect_digit_of_entry latin1 "$checked"
if cmp -s <(iconv -f LATIN1 -t UTF-8 "$scratch/invalid") "$entry_file"; then
  ok "Latin-1: the entry holds the text converted to UTF-8"
else
  fail "Latin-1: the entry holds $(od -An -c "$entry_file" | head -n 2)"
fi

# ---- Key repeat at full rate: every key press arrives, none is doubled. Each key lays the whole line
# out again, so a build that runs many times slower (a sanitizer's) asks for fewer (NUMORA_REPEAT).
repeat=${NUMORA_REPEAT:-2000}
focus_entry
xdotool key ctrl+a BackSpace
xdotool key --delay 0 --repeat "$repeat" --repeat-delay 0 a
expect_digit_of_entry key-repeat "$checked"
check "key repeat: the entry holds every key" "$(printf 'a%.0s' $(seq "$repeat"))" "$(cat "$entry_file")"
# expect_digit_of_entry left the one digit in place of the text; bring the keys back first.
xdotool key --delay 0 --repeat $((repeat - 1)) --repeat-delay 0 a
# (Only keys of the keyboard map: for other keysyms xdotool remaps a key per press, which at this
# rate loses presses and leaves the window manager deaf to close requests.)
xdotool key --delay 0 --repeat "$repeat" --repeat-delay 0 BackSpace
entry_text "$scratch/repeat-cleared"
check "key repeat: every key deleted" "" "$(cat "$scratch/repeat-cleared")"
settle
result_picture "$scratch/repeat-cleared.png"
same_picture "$scratch/start.png" "$scratch/repeat-cleared.png" &&
  ok "key repeat: deleting at full rate ends at the start result" ||
  fail "key repeat: after deleting every key at full rate the window does not show the start result"

# ---- The About window, opened and closed as fast as the window manager allows.
focus_entry
xdotool type --delay 12 "42"
settle
result_picture "$scratch/before-about.png"
cycles=0
if open_about; then
  close_about_by_button
  for i in $(seq 50); do
    open_about || break
    if ((i % 2)); then close_about_by_close_box || break; else close_about_by_button || break; fi
    cycles=$((cycles + 1))
  done
  check "About window: opened and closed at full speed" 50 "$cycles"
  settle
  result_picture "$scratch/after-about.png"
  same_picture "$scratch/before-about.png" "$scratch/after-about.png" &&
    ok "About window: the calculator's result is unchanged" ||
    fail "About window: the calculator's result changed"
  entry_text "$scratch/after-about"
  check "About window: the entry is unchanged" 42 "$(cat "$scratch/after-about")"
fi

alive && ok "the program is still running" || fail "the program died"
close_main_window
finish
