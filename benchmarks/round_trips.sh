#!/usr/bin/env bash
# Round trips to the X server: how many replies NumoraXWindow waits for until its window is
# mapped, until it has settled after that, on the first key typed and on the second, against the
# bare C GTK 2 window (baseline_window, its entry focused as the calculator's is). Over a remote
# link every reply costs a round trip, so these counts are what start-up and the first key cost
# there. Counted by xtrace (Debian's package `xtrace`), which relays the program's connection and
# logs every request, reply and event. Runs on an Xvfb of its own with a window manager.
#   benchmarks/round_trips.sh [BUILD_DIR [PROGRAM...]]
# BUILD_DIR: default build, where the programs are built; PROGRAMs: others counted alike after
# them (another build's NumoraXWindow, say).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ "${1:-}" != --on-x ]]; then
  build=$(realpath -m "${1:-$root/build}")
  [[ -f "$build/CMakeCache.txt" ]] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j2 --target NumoraXWindow baseline_window
  shift || true
  exec "$root/tests/tools/with-x.sh" "$0" --on-x "$build" "$@"
fi

build=$2
shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# A display number no server or relay holds on this machine, for xtrace to offer.
free_display() {
  local n
  for n in $(seq 400 999); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { echo "$n"; return; }
  done
  echo "round_trips: no free display number" >&2
  exit 1
}

# trace PROGRAM LOG: the program through xtrace, typed into twice once it has settled.
trace() {
  local program=$1 log=$2 fake relay pid
  # A key first: the first key XTEST sends on a server switches its keyboard, which has every
  # client read the map again; a person's first key does not.
  xdotool key shift
  fake=$(free_display)
  xtrace -n -k -d "$DISPLAY" -D ":$fake" -o "$log" >/dev/null 2>&1 &
  relay=$!
  for _ in $(seq 100); do
    [[ -e /tmp/.X11-unix/X$fake ]] && break
    sleep 0.05
  done
  DISPLAY=":$fake" "$program" >/dev/null 2>&1 &
  pid=$!
  xdotool search --sync --onlyvisible --pid "$pid" >/dev/null
  sleep 2  # whatever it does once shown
  xdotool key a
  sleep 1
  xdotool key b
  sleep 1
  kill "$pid"
  wait "$pid" || true
  kill "$relay"
  wait "$relay" || true
}

# Replies before the top-level window's map, from there until the first key, on the first key
# and on the second.
count() {
  awk 'BEGIN { phase = 0 }
       /Event MapNotify/ && phase == 0 { phase = 1 }
       /Event KeyPress/ { phase = phase < 2 ? 2 : phase + 1 }
       /Reply to/ { replies[phase]++ }
       END { printf "%d %d %d %d\n", replies[0], replies[1], replies[2], replies[3] }' "$1"
}

printf '%-16s %8s %14s %10s %11s\n' program "to map" "map to settled" "first key" "second key"
index=0
for program in "$build/benchmarks/baseline_window" "$build/NumoraXWindow" "$@"; do
  index=$((index + 1))
  trace "$(realpath "$program")" "$out/$index.log"
  read -r map settled first second < <(count "$out/$index.log")
  printf '%-16s %8d %14d %10d %11d\n' "$(basename "$program")" "$map" "$settled" "$first" \
    "$second"
done
