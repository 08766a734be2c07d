#!/usr/bin/env bash
# The About picture is drawn in resources/about.svg; the renderings the executable carries must be
# what these commands render from it (run from the project root), to an edge pixel or two:
#   rsvg-convert -w 150 -h 100 resources/about.svg -o resources/about.png
#   rsvg-convert -w 300 -h 200 resources/about.svg -o resources/about@2x.png
#   rsvg-convert -w 450 -h 300 resources/about.svg -o resources/about@3x.png
# Usage: about_picture.sh RESOURCES_DIR
set -euo pipefail

resources=$1
# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname "$0")/lib.sh"
need rsvg-convert identify compare
work=$scratch

# What two librsvg releases may leave between a rendering and its source (see below).
max_pixels=8
max_peak=16
failed=0
for rendering in about.png:150x100 about@2x.png:300x200 about@3x.png:450x300; do
  file=${rendering%%:*}
  size=${rendering#*:}
  # 8-bit RGBA is PNG colour type 6 at bit depth 8.
  format=$(identify -format '%wx%h depth %[png:IHDR.bit-depth-orig] colour type %[png:IHDR.color-type-orig]' \
    "$resources/$file")
  if [[ "$format" != "$size depth 8 colour type 6" ]]; then
    echo "FAIL: $file is $format, not $size 8-bit RGBA" >&2
    failed=1
    continue
  fi
  rsvg-convert -w "${size%x*}" -h "${size#*x}" "$resources/about.svg" -o "$work/$file"
  # Every channel counts, alpha included. librsvg's releases antialias a few edge pixels apart
  # (2.54 on Debian 12 renders these files exactly; 2.60 on Debian 13 differs in 1 to 3 pixels of
  # each, by at most 12 of 255 in one channel), so that much is allowed and no more: a changed
  # shape moves pixels by far more, a changed colour changes far more pixels.
  status=0
  differing=$(compare -metric AE "$resources/$file" "$work/$file" null: 2>&1) || status=$?
  peak=$(compare -metric PAE "$resources/$file" "$work/$file" null: 2>&1) || true
  peak=$(sed -n 's/.*(\(.*\)).*/\1/p' <<<"$peak")
  if ((status > 1)) || [[ -z "$peak" ]]; then
    echo "FAIL: compare could not read $file: $differing" >&2
    failed=1
  elif ((differing > max_pixels)) || awk -v p="$peak" -v m="$max_peak" 'BEGIN { exit !(p * 255 > m) }'; then
    echo "FAIL: $file differs from what about.svg renders in $differing pixels, by up to" \
      "$(awk -v p="$peak" 'BEGIN { printf "%.0f", p * 255 }') of 255; render it again:" >&2
    echo "  rsvg-convert -w ${size%x*} -h ${size#*x} resources/about.svg -o resources/$file" >&2
    failed=1
  else
    echo "ok: $file is what about.svg renders at $size ($differing pixels apart)"
  fi
done
exit "$failed"
