#!/usr/bin/env python3
"""Instructions a program runs from exec to the map of its top-level window, counted by callgrind:
deterministic, so a change of a fraction of a percent shows, where timings on a busy machine do
not. The program is started under valgrind, ended by SIGTERM as soon as its window maps (callgrind
then writes its counts), and the totals are printed per thread and together.

  tests/tools/with-x.sh --no-wm python3 benchmarks/startup_callgrind.py PROGRAM... [--keep DIR]

Run it on a display without a window manager, as map_watch is run. With --keep, the callgrind
files stay in DIR for callgrind_annotate (one file per program and thread).
"""

import argparse
import glob
import os
import signal
import subprocess
import tempfile

from Xlib import X, display as xdisplay


def mapped_pid(event, net_wm_pid):
    if event.type != X.MapNotify or event.override:
        return None
    try:
        prop = event.window.get_full_property(net_wm_pid, X.AnyPropertyType)
    except Exception:  # the window went before we looked
        return None
    return prop.value[0] if prop is not None and len(prop.value) == 1 else None


def run_to_map(program, out, options=()):
    """Runs PROGRAM under callgrind until its top-level window maps; the counts go to OUT-<thread>."""
    x = xdisplay.Display()
    root = x.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    net_wm_pid = x.intern_atom("_NET_WM_PID")
    x.sync()
    child = subprocess.Popen(
        ["valgrind", "--tool=callgrind", "--separate-threads=yes", f"--callgrind-out-file={out}",
         *options, program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while mapped_pid(x.next_event(), net_wm_pid) != child.pid:
        pass
    child.send_signal(signal.SIGTERM)
    child.wait()
    x.close()


def count(program, out_dir, tag):
    out = os.path.join(out_dir, f"callgrind.{tag}")
    run_to_map(program, out)
    threads = []
    for path in sorted(glob.glob(out + "-*")):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.startswith(("summary:", "totals:")):
                    threads.append(int(line.split()[1]))
                    break
    return threads


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--keep", help="directory to leave the callgrind files in")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        out_dir = arguments.keep or scratch
        os.makedirs(out_dir, exist_ok=True)
        for index, program in enumerate(arguments.programs):
            threads = count(program, out_dir, index)
            per_thread = " ".join(f"{t / 1e6:.2f}" for t in threads)
            print(f"{program}: {sum(threads) / 1e6:.2f} M instructions; "
                  f"by thread (main first): {per_thread} M")


if __name__ == "__main__":
    main()
