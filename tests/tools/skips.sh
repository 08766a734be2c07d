#!/usr/bin/env bash
# A test that cannot run on this machine is skipped, never passed and never run against anything
# of the user's: no Xvfb (with-x.sh), a program a journey needs missing (journeys.py), no PID
# namespace for Orca or no Orca at all (the screen-reader journey). Each exits 77, CTest's
# SKIP_RETURN_CODE, with one line saying why. Usage: skips.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/lib.sh
source "$here/lib.sh"
journeys=$here/../journeys

# skipped WHAT PATTERN COMMAND...: COMMAND ends with 77 and says SKIPPED and PATTERN in one line.
skipped() {
  local what=$1 pattern=$2 status=0 output
  shift 2
  output=$("$@" 2>&1) || status=$?
  check "$what: exit status" 77 "$status"
  if grep -q "SKIPPED.*$pattern" <<<"$output"; then
    ok "$what: $(grep -m1 SKIPPED <<<"$output")"
  else
    fail "$what: no line 'SKIPPED ... $pattern' in: $output"
  fi
}

# A PATH with bash alone: no X server, no desktop tools.
mkdir "$scratch/bare"
ln -s "$(command -v bash)" "$scratch/bare/bash"
skipped "no Xvfb" "Xvfb not installed" env PATH="$scratch/bare" "$here/with-x.sh" true

skipped "a journey without its tools" "xdotool.* not installed" env PATH="$scratch/bare" \
  /usr/bin/python3 -B "$journeys/journeys.py" typing /nonexistent "$scratch" "$scratch/artifacts"
[[ ! -e "$scratch/artifacts" ]] || fail "a skipped journey left artifacts: it ran"

# The reader's namespace, asked for as the screen-reader journey asks: once with an unshare that
# cannot make one (as where user namespaces are off), once with no Orca installed.
mkdir "$scratch/refusing"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' \
  >"$scratch/refusing/unshare"
chmod +x "$scratch/refusing/unshare"
# namespace ORCA DIRECTORY: ScreenReader.namespace() with Orca at ORCA (as installed if empty) and
# DIRECTORY first on PATH; a skip ends it with 77 and the reason.
# shellcheck disable=SC2317 # called through skipped's "$@"
namespace() {
  PATH="$2:$PATH" /usr/bin/python3 -B - "$journeys" "$1" <<'PYTHON'
import sys
from pathlib import Path
sys.path.insert(0, sys.argv[1])
from desktop import SKIPPED, JourneySkipped
from journeys_reader import ScreenReader
if sys.argv[2]:
    ScreenReader.ORCA = Path(sys.argv[2])
try:
    print(ScreenReader.namespace())
except JourneySkipped as why:
    print(f"SKIPPED: {why}")
    sys.exit(SKIPPED)
PYTHON
}
skipped "no PID namespace for Orca" "no PID namespace.*not permitted" \
  namespace "" "$scratch/refusing"
skipped "no Orca" "no screen reader" namespace /nonexistent/orca "$scratch"
finish
