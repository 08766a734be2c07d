#!/usr/bin/env bash
# A megabyte pasted through the clipboard into the running program, as a user would with ctrl+v:
# the window must show the digit of the whole text, and copying the entry back out must give the
# very bytes that were pasted. GTK's own entry buffer would keep only the first 65,534 bytes.
# Run on an X server with a window manager (tests/tools/with-x.sh). Usage: paste_session.sh BINARY
set -euo pipefail

binary=$1
work=$(mktemp -d)
clip_pid=
cleanup() {
  [[ -n "$clip_pid" ]] && kill "$clip_pid" 2>/dev/null
  [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

digit_of() {  # digit_of FILE [BYTES]: the rule, spaces skipped, worked out here independently
  head -c "${2:-999999999}" "$1" | od -An -v -tu1 |
    awk '{for (i = 1; i <= NF; i++) if ($i != 32) s = (s + $i - 48) % 9} END {print (s % 9 + 9) % 9 == 0 ? 9 : (s % 9 + 9) % 9}'
}

# A megabyte of text with Cyrillic in it, topped up so that its digit is 7: blue, "неплохо".
text=$work/text
for _ in $(seq 31800); do printf 'Numora считает 12.03.1985 '; done >"$text"
top_up=$(((7 - $(digit_of "$text") + 9) % 9))
printf '%s' "$top_up" >>"$text"
whole=$(digit_of "$text")
first=$(digit_of "$text" 65534)
echo "text: $(wc -c <"$text") bytes, digit $whole; its first 65,534 bytes alone give $first"
[[ $whole == 7 && $first != 7 ]] || { echo "FAIL: the text does not tell the two apart"; exit 1; }

"$binary" &
pid=$!
window=$(xdotool search --sync --onlyvisible --class NumoraXWindow | head -n1)
sleep 0.3
read -r cx cy < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')

xclip -quiet -selection clipboard -i "$text" >/dev/null 2>&1 &  # serves it until another client owns it
clip_pid=$!
sleep 0.2
xdotool mousemove $((cx + 100)) $((cy + 68)) click 1
xdotool key ctrl+v

# Blue text pixels (the digit at x >= 408 on row 61, "неплохо" ending at x = 435 on row 104).
blue_pixels() {  # blue_pixels X Y W H
  import -window root "$work/shot.png"
  convert "$work/shot.png" -crop "$3x$4+$((cx + $1))+$((cy + $2))" +repage -depth 8 txt:- |
    awk '/^[0-9]/ {gsub(/[()]/, "", $2); split($2, p, ","); if (p[3] > 150 && p[1] < 60 && p[2] < 60) n++} END {print n + 0}'
}
shown=no
for _ in $(seq 60); do
  if (($(blue_pixels 400 56 60 28) > 10 && $(blue_pixels 200 100 260 28) > 20)); then
    shown=yes
    break
  fi
  sleep 0.25
done
failures=0
if [[ $shown == yes ]]; then
  echo "ok: the window shows 7 and its verdict in blue"
else
  echo "FAIL: the digit of the whole text (7, blue) is not shown" >&2
  failures=$((failures + 1))
fi

# Copy the entry's text back out through the clipboard and compare it with what was pasted.
# Selecting a megabyte redraws it all, which takes a while; xclip ends once the entry owns the
# clipboard.
xdotool key ctrl+a ctrl+c
for _ in $(seq 300); do
  kill -0 "$clip_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$clip_pid" 2>/dev/null || true
clip_pid=
timeout 20 xclip -selection clipboard -o >"$work/copied"
if cmp -s "$text" "$work/copied"; then
  echo "ok: the entry holds all $(wc -c <"$text") bytes"
else
  echo "FAIL: the entry holds $(wc -c <"$work/copied") bytes, not the $(wc -c <"$text") pasted" >&2
  failures=$((failures + 1))
fi

wmctrl -i -c "$window"
wait "$pid"
pid=
((failures == 0)) && echo "all checks passed"
exit "$failures"
