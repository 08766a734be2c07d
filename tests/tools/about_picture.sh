#!/usr/bin/env bash
# The About picture is drawn in resources/about.svg; resources/about.png, which the executable
# carries, must be exactly what this command renders from it (run from the project root):
#   rsvg-convert -w 150 -h 100 resources/about.svg -o resources/about.png
# Usage: about_picture.sh RESOURCES_DIR
set -euo pipefail

resources=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 8-bit RGBA is PNG colour type 6 at bit depth 8.
format=$(identify -format '%wx%h depth %[png:IHDR.bit-depth-orig] colour type %[png:IHDR.color-type-orig]' \
  "$resources/about.png")
if [[ "$format" != "150x100 depth 8 colour type 6" ]]; then
  echo "FAIL: about.png is $format, not 150x100 8-bit RGBA" >&2
  exit 1
fi

rsvg-convert -w 150 -h 100 "$resources/about.svg" -o "$work/rendered.png"
# Every channel counts, alpha included; no fuzz: the same renderer gives the same pixels.
status=0
differing=$(compare -metric AE "$resources/about.png" "$work/rendered.png" null: 2>&1) || status=$?
if ((status > 1)); then
  echo "FAIL: compare could not read the pictures: $differing" >&2
  exit 1
fi
if [[ "$differing" != 0 ]]; then
  echo "FAIL: about.png differs from what about.svg renders in $differing pixels; render it again:" >&2
  echo "  rsvg-convert -w 150 -h 100 resources/about.svg -o resources/about.png" >&2
  exit 1
fi
echo "ok: about.png is what about.svg renders"
