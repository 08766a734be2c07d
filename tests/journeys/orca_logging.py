#!/usr/bin/python3
"""Orca with its debug log written line by line, so that a journey reads what it said as it says
it (Orca itself writes the file buffered). Usage: orca_logging.py LOG [orca's options]"""

import builtins
import runpy
import sys

LOG = sys.argv[1]
_open = builtins.open


def _line_buffered(file, mode="r", *args, **kwargs):
    if file == LOG and "w" in mode:
        kwargs["buffering"] = 1
    return _open(file, mode, *args, **kwargs)


builtins.open = _line_buffered
sys.argv = ["/usr/bin/orca", "--debug-file", LOG, *sys.argv[2:]]
runpy.run_path("/usr/bin/orca", run_name="__main__")
