#!/usr/bin/env bash
# Runs one journey with its own accessibility bus. The D-Bus session must start after DISPLAY is
# set, or the reader can read the program but not act through it: run this on an X server of its
# own (tests/tools/with-x.sh). Usage: run-journey.sh JOURNEY BINARY REFERENCES ARTIFACTS
# NUMORA_WRAPPER (a command to start the program under) and NUMORA_TIMEOUT_SCALE pass through.
set -euo pipefail
[[ -n "${DISPLAY:-}" ]] || { echo "run-journey: no DISPLAY" >&2; exit 2; }
# Debian's python3: pyatspi exists for it alone, whatever else comes first on PATH.
# Nothing is written into the source tree: no bytecode caches.
export PYTHONDONTWRITEBYTECODE=1
exec dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/journeys.py" "$@"
