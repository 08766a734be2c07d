#!/usr/bin/python3
"""User journeys through Numora on a real desktop: typed into and clicked through XTEST, read
through the accessibility tree as a screen reader reads it, and compared with reviewed screenshots.

Usage: journeys.py JOURNEY BINARY REFERENCES ARTIFACTS
  JOURNEY     a journey's name: typing | check-box | about | ..., and those of journeys_*.py
  BINARY      the program to start
  REFERENCES  directory of the reviewed screenshots (tests/reference)
  ARTIFACTS   where screenshots of failures and the program's log go
Run it on an X server with a window manager and a D-Bus session (see run-journey.sh). Ends with
0 (passed), 1 (failed) or 77 (skipped: the machine lacks what the journey needs; it says what).

       journeys.py --list
  prints the journeys CTest runs, one a line: NAME TIMEOUT [LABEL,...|- [SERVER_OPTION,...]]
  (needs no display); SERVER_OPTIONs are tests/tools/with-x.sh's.
"""

import importlib
import shutil
import sys
from pathlib import Path

from desktop import (DESKTOP_TOOLS, JOURNEYS, SKIPPED, TEST_RUNS, TOOLS, Announcements, Journey,
                     JourneyFailed, JourneySkipped, References)


def load_journey_modules():
    """Journeys kept in modules of their own (journeys_*.py) register themselves on import."""
    for module in sorted(Path(__file__).parent.glob("journeys_*.py")):
        importlib.import_module(module.stem)


def list_test_runs():
    for name, (timeout, labels, server) in sorted(TEST_RUNS.items()):
        fields = [name, str(timeout)]
        if labels or server:
            fields.append(",".join(labels) or "-")
        if server:
            fields.append(",".join(server))
        print(" ".join(fields))
    return 0


def skipped(name, why):
    print(f"[{name}] SKIPPED: {why}", flush=True)
    return SKIPPED


def main(arguments):
    load_journey_modules()
    if arguments == ["--list"]:
        return list_test_runs()
    if len(arguments) != 4 or arguments[0] not in JOURNEYS:
        print(__doc__, file=sys.stderr)
        return 2
    name, binary, reference_dir, artifact_dir = arguments
    missing = [tool for tool in (*DESKTOP_TOOLS, *TOOLS[name]) if shutil.which(tool) is None]
    if missing:
        return skipped(name, f"{', '.join(missing)} not installed (tools/setup.sh test installs "
                       "them)")
    journey = Journey(name, artifact_dir)
    references = References(reference_dir, journey.artifacts)
    announcements = Announcements()
    try:
        JOURNEYS[name](binary, journey, references, announcements)
    except JourneyFailed:
        pass
    except JourneySkipped as why:
        return skipped(name, str(why))
    finally:
        if journey.program is not None:
            journey.program.stop()
    print(f"[{name}] {'FAILED' if journey.failed else 'passed'}; its log and screenshots: "
          f"{journey.artifacts}", flush=True)
    return 1 if journey.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
