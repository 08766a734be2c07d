#!/usr/bin/env bash
# Soak: the real program through many rounds of typing, clearing, check box toggles and (once the Info
# button opens it) About window cycles, with its resident memory read at start, after warm-up and at
# the end. Not a test: it prints figures. Run on an X server with a window manager:
#   tests/tools/with-x.sh benchmarks/soak.sh build/NumoraXWindow [ROUNDS]
# Each round types 100 keys in five bursts, clears the entry after each burst, toggles the check box
# twice and opens and closes the About window twice.
set -euo pipefail
source "$(dirname "$0")/../tests/reliability/lib.sh"

binary=$1
rounds=${2:-100}
warmup=$((rounds / 6 > 0 ? rounds / 6 : 1))

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

start_program "$binary"
rss_start=$(rss_kib)
keys=0
about_cycles=0
about=1
round() {
  focus_entry
  for _ in 1 2 3 4 5; do
    xdotool type --delay 0 '0123456789 Numora 3.14'  # 20 keys
    xdotool key ctrl+a BackSpace
    keys=$((keys + 20))
  done
  toggle_check_box
  toggle_check_box
  if ((about)); then
    for _ in 1 2; do
      if open_about >/dev/null; then
        close_about_by_close_box
        about_cycles=$((about_cycles + 1))
      else
        about=0
        break
      fi
    done
  fi
}
for ((i = 1; i <= warmup; i++)); do round; done
entry_text "$scratch/sync"
rss_warm=$(rss_kib)
started=$(date +%s)
for ((i = warmup + 1; i <= rounds; i++)); do round; done
entry_text "$scratch/sync"
rss_end=$(rss_kib)
elapsed=$(($(date +%s) - started))
((about)) || echo "(the Info button opens no About window yet: no About cycles)"

echo "rounds: $rounds ($warmup of warm-up), keys: $keys, clears: $((rounds * 5)), check box toggles: $((rounds * 2)), About open/close cycles: $about_cycles"
echo "RSS start: ${rss_start} KiB, after warm-up: ${rss_warm} KiB, end: ${rss_end} KiB"
awk -v w="$rss_warm" -v e="$rss_end" -v s="$rss_start" -v t="$elapsed" 'BEGIN {
  printf "end / after warm-up: %.3f (%+d KiB over %d s); after warm-up / start: %.3f\n", e / w, e - w, t, w / s }'
close_main_window
finish
