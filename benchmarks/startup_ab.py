#!/usr/bin/env python3
"""Start-up of several builds side by side, runs interleaved so that the machine's load drifts
alike for all of them (startup.sh times one program after the other, which a busy machine skews).

Each run is `map_watch PROGRAM` (exec to the map of the top-level window, VmHWM read there); its
processor time (user + system of map_watch and the program, from the children's rusage) and wall
time are taken here. Prints the medians and their ratios to the first program.

  tests/tools/with-x.sh --no-wm python3 benchmarks/startup_ab.py MAP_WATCH PROGRAM... [--runs N]

For example, after `bash benchmarks/startup.sh` has built map_watch and baseline_window:
  tests/tools/with-x.sh --no-wm python3 benchmarks/startup_ab.py build/benchmarks/map_watch \\
      build/benchmarks/baseline_window OLD_BUILD/NumoraXWindow build/NumoraXWindow
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("map_watch")
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--runs", type=int, default=60)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        measure(arguments, scratch)


def measure(arguments, scratch):
    # Each program runs from a fresh copy: how a file came into the page cache (a linker's writes
    # can leave it in large folios, which the kernel maps whole) changes its resident pages by
    # more than the differences measured here, so every program gets there the same way.
    copies = {}
    for index, program in enumerate(arguments.programs):
        copies[program] = os.path.join(scratch, f"{index}-{os.path.basename(program)}")
        shutil.copy2(program, copies[program])
    programs = arguments.programs
    cpu = {p: [] for p in programs}
    wall = {p: [] for p in programs}
    peak = {p: [] for p in programs}
    for run in range(arguments.runs):
        # Alternate the order too, so that no program always follows the same one.
        for program in programs if run % 2 == 0 else programs[::-1]:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.monotonic()
            out = subprocess.run([arguments.map_watch, copies[program]], check=True,
                                 capture_output=True, text=True).stdout.split()
            wall[program].append((time.monotonic() - start) * 1000)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu[program].append((after.ru_utime + after.ru_stime - before.ru_utime
                                 - before.ru_stime) * 1000)
            peak[program].append(int(out[1]))
    first = programs[0]
    print(f"{'':40} {'processor':>16} {'wall':>16} {'VmHWM':>20}")
    for program in programs:
        row = [program[-40:].rjust(40)]
        for values, unit in ((cpu, "ms"), (wall, "ms"), (peak, "KiB")):
            median = statistics.median(values[program])
            ratio = median / statistics.median(values[first])
            row.append(f"{median:8.1f} {unit} {ratio:5.3f}".rjust(16 if unit == "ms" else 20))
        print(" ".join(row))


if __name__ == "__main__":
    main()
