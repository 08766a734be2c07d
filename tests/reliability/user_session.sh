#!/usr/bin/env bash
# A full user session with the real program, for running under a sanitizer or valgrind: typing Latin
# and Cyrillic text, toggling the check box by mouse and keyboard, pasting from another program,
# opening and closing the About window both ways, and closing the main window by its close box.
# After each step the window must show the digit of the entry's own text.
# Usage: user_session.sh [PREFIX...] BINARY (PREFIX: a command to run the binary under, e.g. valgrind)
set -euo pipefail
source "$(dirname "$0")/lib.sh"

start_program "$@"
checked=$(check_box_state)
check "the check box starts checked" 1 "$checked"

focus_entry
xdotool type --delay 12 "1 2 Numora"
expect_digit_of_entry latin $checked

xdotool type --delay 12 "Эзотерика Я"
expect_digit_of_entry cyrillic $checked

xdotool type --delay 12 " 3.14 "
toggle_check_box
expect_digit_of_entry unchecked-by-mouse $checked
focus_entry
xdotool type --delay 12 " 5 "
toggle_check_box key
expect_digit_of_entry checked-by-keyboard $checked

printf 'вставка из буфера 01.01.2000' >"$scratch/clip"
focus_entry
xdotool key End
paste_file "$scratch/clip"
expect_digit_of_entry pasted $checked
[[ $(cat "$entry_file") == *"вставка из буфера 01.01.2000" ]] || fail "the paste did not arrive in the entry"

# The About window both ways; the calculator keeps its entry and its result.
before="$scratch/before-about.png"
focus_entry
xdotool type --delay 12 "42"
settle
result_picture "$before"
entry_text "$scratch/before-about.entry"
if open_about; then
  close_about_by_button
  if open_about; then
    close_about_by_close_box
    settle
    result_picture "$scratch/after-about.png"
    same_picture "$before" "$scratch/after-about.png" && ok "About window: the calculator's result is unchanged" ||
      fail "About window: the calculator's result changed"
    entry_text "$scratch/after-about.entry"
    check "About window: the entry is unchanged" "$(cat "$scratch/before-about.entry")" \
      "$(cat "$scratch/after-about.entry")"
  fi
fi

# Clearing brings back the start state.
focus_entry
xdotool key ctrl+a BackSpace
expect_digit_of_entry cleared $checked

close_main_window
finish
