#!/usr/bin/env bash
# Peak resident memory of the running program after a paste of 1 KiB (the baseline), 10 MiB and
# 100 MiB from another client (xclip), by ctrl+v as a user pastes. Each size in a fresh process;
# VmHWM is read once the whole text has arrived (xclip has served it and the program's memory
# has stopped moving). Needs an X server with a window manager:
#   tests/tools/with-x.sh benchmarks/paste_memory.sh build/NumoraXWindow
set -euo pipefail
binary=$1
work=$(mktemp -d)
pid=
clip=
cleanup() {
  [[ -n "$clip" ]] && kill "$clip" 2>/dev/null
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

status_kib() { awk -v field="$2:" '$1 == field {print $2}' "/proc/$1/status"; }

measure() {  # measure BYTES: prints the peak resident memory in KiB after pasting that much
  local bytes=$1 text=$work/text
  yes 'Numora считает 12.03.1985' | head -c "$bytes" >"$text"
  "$binary" >/dev/null 2>&1 &
  pid=$!
  local window
  window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n1)
  xdotool windowactivate --sync "$window"
  xclip -quiet -loops 1 -selection clipboard -i "$text" >/dev/null 2>&1 &
  clip=$!
  sleep 0.3
  xdotool key ctrl+v
  # xclip leaves once it has served the paste; then the program's memory settles.
  while kill -0 "$clip" 2>/dev/null; do sleep 0.1; done
  clip=
  local last=0 now
  while :; do
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || { echo "the program ended during the paste" >&2; exit 1; }
    now=$(status_kib "$pid" VmRSS)
    [[ $now == "$last" ]] && break
    last=$now
  done
  status_kib "$pid" VmHWM
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

base=$(measure 1024)
printf '%-10s %12s %8s\n' pasted "peak RSS" "ratio"
printf '%-10s %9s KiB %8s\n' "1 KiB" "$base" "1.00"
for size in 10 100; do
  peak=$(measure $((size * 1024 * 1024)))
  printf '%-10s %9s KiB %8s\n' "$size MiB" "$peak" "$(awk -v a="$peak" -v b="$base" 'BEGIN {printf "%.2f", a / b}')"
done
