#!/usr/bin/env bash
# Start-up time and memory of NumoraXWindow against a bare C GTK 2 window of the same size with the
# same kinds of controls, both measured from outside in the same way: map_watch starts the program,
# waits for its top-level window to be mapped, reads VmHWM, and kills it; hyperfine times that.
# Runs on an Xvfb of its own (-noreset, no window manager).
#   benchmarks/startup.sh [BUILD_DIR]      (default: build; NumoraXWindow is built there first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-40}

if [[ "${1:-}" != --on-x ]]; then
  build=$(realpath -m "${1:-$root/build}")
  # hyperfine and the X tools come with `bash tools/setup.sh test`.
  [[ -f "$build/CMakeCache.txt" ]] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j2 --target NumoraXWindow map_watch baseline_window
  exec "$root/tests/tools/with-x.sh" --no-wm "$0" --on-x "$build"
fi

build=$2
watch=$build/benchmarks/map_watch
numora=$build/NumoraXWindow
baseline=$build/benchmarks/baseline_window
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Peak memory at the map, and map_watch's own exec-to-map time: the median of several runs.
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
medians() {  # medians PROGRAM -> "<ms> <KiB>"
  for _ in $(seq 15); do "$watch" "$1"; done >"$out/watch"
  echo "$(cut -d' ' -f1 "$out/watch" | median) $(cut -d' ' -f2 "$out/watch" | median)"
}

hyperfine -N --warmup 5 --runs "$runs" --export-json "$out/times.json" \
  -n baseline "$watch $baseline" -n NumoraXWindow "$watch $numora" >&2

read -r baseline_ms baseline_kib < <(medians "$baseline")
read -r numora_ms numora_kib < <(medians "$numora")
read -r baseline_wall numora_wall baseline_cpu numora_cpu < <(python3 -c '
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
b, n = r["baseline"], r["NumoraXWindow"]
print(b["median"] * 1e3, n["median"] * 1e3, (b["user"] + b["system"]) * 1e3, (n["user"] + n["system"]) * 1e3)
' "$out/times.json")

# On a busy machine the wall times spread widely; the processor time spent up to the map (the
# watcher's share is the same for both) moves much less.
awk -v bw="$baseline_wall" -v nw="$numora_wall" -v bm="$baseline_ms" -v nm="$numora_ms" \
  -v bc="$baseline_cpu" -v nc="$numora_cpu" -v bk="$baseline_kib" -v nk="$numora_kib" 'BEGIN {
  printf "%-38s %12s %14s %7s\n", "", "baseline", "NumoraXWindow", "ratio"
  printf "%-38s %9.1f ms %11.1f ms %7.3f\n", "wall, exec to map (hyperfine median)", bw, nw, nw / bw
  printf "%-38s %9.1f ms %11.1f ms %7.3f\n", "exec to map (map_watch median)", bm, nm, nm / bm
  printf "%-38s %9.1f ms %11.1f ms %7.3f\n", "processor, user + system (hyperfine)", bc, nc, nc / bc
  printf "%-38s %9.1f MB %11.1f MB %7.3f\n", "peak resident at map (VmHWM median)", bk / 1024, nk / 1024, nk / bk
}'
