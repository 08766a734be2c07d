# Shared by the out-of-process sessions: checks that count failures, screenshots, window geometry,
# and reading coloured text off a screenshot. Source it after `set -euo pipefail`.

shots=${NUMORA_SHOTS:-$(mktemp -d)}
mkdir -p "$shots"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then echo "ok: $1"; else fail "$1: expected '$2', saw '$3'"; fi
}
# Prints where the screenshots are and ends the session with the verdict.
finish() {
  echo "screenshots: $shots" >&2
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

shot() {  # shot NAME: screenshot of the whole screen
  import -window root "$shots/$1.png"
}
origin() {  # origin WINDOW -> "x y" of its client area on the screen
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}'
}
frame_place() {  # frame_place WINDOW -> "x,y" of its frame's top-left corner
  local x y left top
  read -r x y < <(origin "$1")
  read -r left top < <(xprop -id "$1" _NET_FRAME_EXTENTS | tr -d ',' | awk '{print $3, $5}')
  echo "$((x - left)),$((y - top))"
}

# Text is drawn anti-aliased on black, so a glyph pixel of colour C is C scaled by its coverage.
# Pixels of a rectangle in the client area at (cx, cy) that are C at 60 % coverage or more, as
# "x y" lines in client coordinates.
matching() {  # matching SHOT X Y W H HEX
  convert "$shots/$1.png" -crop "$4x$5+$((cx + $2))+$((cy + $3))" +repage -depth 8 txt:- |
    awk -v r=$((16#${6:0:2})) -v g=$((16#${6:2:2})) -v b=$((16#${6:4:2})) -v x0="$2" -v y0="$3" '
      BEGIN { t[0] = r; t[1] = g; t[2] = b; tmax = t[0] > t[1] ? t[0] : t[1]; tmax = tmax > t[2] ? tmax : t[2] }
      /^[0-9]/ {
        split($1, xy, "[,:]"); gsub(/[()]/, "", $2); split($2, p, ",")
        pmax = p[1] > p[2] ? p[1] : p[2]; pmax = pmax > p[3] ? pmax : p[3]
        a = pmax / tmax; if (a < 0.6 || a > 1.05) next
        for (i = 0; i < 3; i++) if ((p[i + 1] - a * t[i]) ^ 2 > 24 ^ 2) next
        print x0 + xy[1], y0 + xy[2]
      }'
}
count() {  # count SHOT X Y W H HEX: how many pixels match
  matching "$@" | wc -l
}
