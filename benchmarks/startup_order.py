#!/usr/bin/env python3
"""Writes src/startup_path.ld: the program's functions that run from exec to the first map of its
window, gathered by the linker into one stretch of the executable.

The kernel maps a program's file pages 64 KiB around each page it first touches, so start-up code
scattered over the whole text makes all of it resident, though a quarter of it runs. Listed here,
the start-up path is laid out together and the rest stays on disk until it is needed.

  cmake --build build --target NumoraXWindow
  tests/tools/with-x.sh --no-wm python3 benchmarks/startup_order.py build/NumoraXWindow

Run it again after changing what start-up does, and commit the list. A stale list costs a few
pages at start, never correctness: a function it misses is laid out with the rest.
"""

import argparse
import collections
import glob
import os
import re
import subprocess
import tempfile

from startup_callgrind import run_to_map

HEADER = """\
/* The functions that run from exec to the first map of the window, laid out together so that
 * start-up touches few pages of the executable (the kernel maps 64 KiB around each page touched).
 * Written by benchmarks/startup_order.py; regenerate it after changing what start-up does. A
 * function missing here is only laid out with the rest. */
SECTIONS
{
  .text.startup_path :
  {
    /* the C runtime's entry and libgcc's processor feature probe, in plain .text sections */
    *crt1.o(.text)
    *libgcc.a:cpuinfo.o(.text)
    *(.text.startup .text.startup.*)
"""

FOOTER = """\
  }
}
INSERT BEFORE .text;
"""


def executed_functions(program):
    """The mangled names of the functions that ran in PROGRAM's own object up to the map."""
    binary = os.path.realpath(program)
    names = set()
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind")
        run_to_map(program, out, ["--demangle=no"])
        for path in glob.glob(out + "-*"):
            objects, functions = {}, {}
            current = None
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    match = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
                    if not match:
                        continue
                    kind, number, name = match.groups()
                    table = objects if kind.endswith("ob") else functions
                    if name is not None:
                        table[number] = name
                    if kind == "ob":
                        current = objects[number]
                    elif kind == "fn" and current == binary:
                        names.add(functions[number])
    return names


def sections(program, names):
    """The input sections holding NAMES, aliases included (a C1 constructor is its C2 section)."""
    at = collections.defaultdict(set)
    address = {}
    symbols = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True,
                             check=True).stdout
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            at[fields[0]].add(fields[2])
            address[fields[2]] = fields[0]
    result = set()
    for name in names:
        if name not in address:
            continue  # "(below main)", or a stub without a symbol of its own
        for alias in at[address[name]]:
            if alias.startswith("_GLOBAL__sub_I") or alias in ("main", "_start", "_init"):
                continue  # already in .text.startup, or in the C runtime's sections
            if alias.endswith(".cold"):
                result.add(".text.unlikely." + alias[:-len(".cold")])
            else:
                result.add(".text." + alias)
    return sorted(result)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", help="a built NumoraXWindow")
    parser.add_argument("--output", default=os.path.normpath(
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "startup_path.ld")))
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()
    # The union of a few runs: a run's counts now and then come back cut short.
    executed = set()
    for _ in range(arguments.runs):
        executed |= executed_functions(arguments.program)
    names = sections(arguments.program, executed)
    if not names:
        raise SystemExit(f"no function of {arguments.program} ran before its window mapped: "
                         "was it built with -ffunction-sections, and did it start?")
    with open(arguments.output, "w", encoding="utf-8") as f:
        f.write(HEADER)
        for name in names:
            f.write(f"    *({name})\n")
        f.write(FOOTER)
    print(f"{arguments.output}: {len(names)} sections")


if __name__ == "__main__":
    main()
