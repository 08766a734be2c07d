#!/usr/bin/env bash
# The About picture is drawn in resources/about.svg; the renderings the executable carries must be
# exactly what these commands render from it (run from the project root):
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
  # Every channel counts, alpha included; no fuzz: the same renderer gives the same pixels.
  status=0
  differing=$(compare -metric AE "$resources/$file" "$work/$file" null: 2>&1) || status=$?
  if ((status > 1)); then
    echo "FAIL: compare could not read $file: $differing" >&2
    failed=1
  elif [[ "$differing" != 0 ]]; then
    echo "FAIL: $file differs from what about.svg renders in $differing pixels; render it again:" >&2
    echo "  rsvg-convert -w ${size%x*} -h ${size#*x} resources/about.svg -o resources/$file" >&2
    failed=1
  else
    echo "ok: $file is what about.svg renders at $size"
  fi
done
exit "$failed"
