#!/usr/bin/env bash
# The full user session with the program under valgrind's memcheck: any invalid access, use of
# uninitialised memory, or block definitely or indirectly lost (beyond the toolkit's own, suppressed
# in memcheck.supp) makes the program exit with 99 instead of 0, and the session fails.
# Then a leak planted in our own code (planted_leak) must still be reported through the suppressions.
# Usage: memcheck.sh BINARY PLANTED_LEAK (on an X server with a window manager: tests/tools/with-x.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# GLib's slice allocator hides frees from valgrind; plain malloc shows every block.
export G_SLICE=always-malloc G_DEBUG=gc-friendly
status=0
"$here/user_session.sh" valgrind --log-file="$log" --leak-check=full \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --error-exitcode=99 --num-callers=40 --suppressions="$here/memcheck.supp" "$1" || status=$?
grep -E 'definitely lost|indirectly lost|ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== *//'
if ((status != 0)); then
  cat "$log" >&2
fi

planted=0
valgrind --log-file="$log" --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --num-callers=40 \
  --suppressions="$here/memcheck.supp" "$2" || planted=$?
if ((planted == 99)) && grep -q 'definitely lost' "$log" && grep -q 'planted_leak.cpp' "$log"; then
  echo "ok: the planted leak is reported through the suppressions"
else
  echo "FAIL: the planted leak went unreported (exit status $planted):" >&2
  cat "$log" >&2
  status=1
fi
exit "$status"
