#!/usr/bin/env bash
# Start-up time and memory of NumoraXWindow against a bare C GTK 2 window of the same size with the
# same kinds of controls, and against the same bare window showing the calculator's title, texts
# and icon; all measured from outside in the same way: map_watch starts the program, waits for its
# top-level window to be mapped, reads VmHWM, and kills it; hyperfine times that.
# Runs on an Xvfb of its own (-noreset, no window manager).
#   benchmarks/startup.sh [BUILD_DIR]      (default: build; NumoraXWindow is built there first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-40}

if [[ "${1:-}" != --on-x ]]; then
  build=$(realpath -m "${1:-$root/build}")
  # hyperfine and the X tools come with `bash tools/setup.sh test`.
  [[ -f "$build/CMakeCache.txt" ]] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j2 --target NumoraXWindow map_watch baseline_window \
    baseline_content_window
  exec "$root/tests/tools/with-x.sh" --no-wm "$0" --on-x "$build"
fi

build=$2
watch=$build/benchmarks/map_watch
numora=$build/NumoraXWindow
baseline=$build/benchmarks/baseline_window
content=$build/benchmarks/baseline_content_window
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Each program runs from a fresh copy, so that all come into the page cache the same way (a
# linker's writes can leave a file in large folios, which the kernel maps whole).
cp "$numora" "$out/NumoraXWindow" && numora=$out/NumoraXWindow
cp "$baseline" "$out/baseline_window" && baseline=$out/baseline_window
cp "$content" "$out/baseline_content_window" && content=$out/baseline_content_window

# Peak memory at the map, and map_watch's own exec-to-map time: the median of several runs.
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
medians() {  # medians PROGRAM -> "<ms> <KiB>"
  for _ in $(seq 15); do "$watch" "$1"; done >"$out/watch"
  echo "$(cut -d' ' -f1 "$out/watch" | median) $(cut -d' ' -f2 "$out/watch" | median)"
}

hyperfine -N --warmup 5 --runs "$runs" --export-json "$out/times.json" \
  -n baseline "$watch $baseline" -n content "$watch $content" \
  -n NumoraXWindow "$watch $numora" >&2

read -r baseline_ms baseline_kib < <(medians "$baseline")
read -r content_ms content_kib < <(medians "$content")
read -r numora_ms numora_kib < <(medians "$numora")
read -r baseline_wall content_wall numora_wall baseline_cpu content_cpu numora_cpu < <(python3 -c '
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
b, c, n = r["baseline"], r["content"], r["NumoraXWindow"]
print(*(x["median"] * 1e3 for x in (b, c, n)), *((x["user"] + x["system"]) * 1e3 for x in (b, c, n)))
' "$out/times.json")

# On a busy machine the wall times spread widely; the processor time spent up to the map (the
# watcher's share is the same for both) moves much less.
awk -v bw="$baseline_wall" -v cw="$content_wall" -v nw="$numora_wall" \
  -v bm="$baseline_ms" -v cm="$content_ms" -v nm="$numora_ms" \
  -v bc="$baseline_cpu" -v cc="$content_cpu" -v nc="$numora_cpu" \
  -v bk="$baseline_kib" -v ck="$content_kib" -v nk="$numora_kib" 'BEGIN {
  printf "%-38s %10s %10s %10s %8s %8s\n", "", "baseline", "content", "Numora", "÷ base", "÷ cont."
  printf "%-38s %7.1f ms %7.1f ms %7.1f ms %8.3f %8.3f\n", "wall, exec to map (hyperfine median)",
    bw, cw, nw, nw / bw, nw / cw
  printf "%-38s %7.1f ms %7.1f ms %7.1f ms %8.3f %8.3f\n", "exec to map (map_watch median)",
    bm, cm, nm, nm / bm, nm / cm
  printf "%-38s %7.1f ms %7.1f ms %7.1f ms %8.3f %8.3f\n", "processor, user + system (hyperfine)",
    bc, cc, nc, nc / bc, nc / cc
  printf "%-38s %7.1f MB %7.1f MB %7.1f MB %8.3f %8.3f\n", "peak resident at map (VmHWM median)",
    bk / 1024, ck / 1024, nk / 1024, nk / bk, nk / ck
}'
