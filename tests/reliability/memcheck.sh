#!/usr/bin/env bash
# The user journeys with the program under valgrind's memcheck: any invalid access, use of
# uninitialised memory, or block definitely or indirectly lost (beyond the toolkit's own, suppressed
# in memcheck.supp) makes the program exit with 99 instead of 0, and its journey fails. Then a leak
# planted in our own code (planted_leak) must still be reported through the same suppressions.
# Holds in every build type: the planted leak is known by its function's name, which the symbol
# table keeps without debug information, and by its size.
# Usage: memcheck.sh BINARY PLANTED_LEAK ARTIFACTS [PART [NAME]]
#   PART: journey NAME; peers; planted-leak. Without a PART: all of them, one after the other
#   (CTest runs each as a test of its own). Each part's valgrind logs go to ARTIFACTS/PART[-NAME].
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/../tools/lib.sh
source "$here/../tools/lib.sh"
need valgrind
binary=$1
planted_leak=$2
artifacts=$3
part=${4:-all}
name=${5:-}

# shellcheck disable=SC2054 # the commas belong to valgrind's options
memcheck=(valgrind --leak-check=full --show-leak-kinds=definite,indirect
  --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --num-callers=40
  --suppressions="$here/memcheck.supp")
# GLib's slice allocator hides frees from valgrind; plain malloc shows every block.
export G_SLICE=always-malloc G_DEBUG=gc-friendly
# Under memcheck the program runs some twenty times slower; the journeys wait that much longer.
export NUMORA_TIMEOUT_SCALE=20

# lost_bytes KIND LOG: the figure of "KIND lost: N bytes" in valgrind's leak summary (0 if none).
lost_bytes() {
  awk -v kind="$1" '$2 == kind && $3 == "lost:" { gsub(",", "", $4); n = $4 } END { print n + 0 }' "$2"
}

# under_memcheck DIRECTORY JOURNEY: the journey with the program under memcheck, its logs and
# valgrind's in DIRECTORY; then what valgrind found, log by log.
under_memcheck() {
  local directory=$1 journey=$2 log
  mkdir -p "$directory"
  rm -f "$directory"/valgrind-*.log
  NUMORA_WRAPPER="${memcheck[*]} --log-file=$directory/valgrind-%p.log" \
    run_journeys "$binary" "$directory" "$journey"
  for log in "$directory"/valgrind-*.log; do
    [[ -e "$log" ]] || { fail "no valgrind log in $directory"; break; }
    echo "$(basename "$log"): definitely lost $(lost_bytes definitely "$log") bytes, indirectly" \
      "lost $(lost_bytes indirectly "$log") bytes, $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log")"
  done
}

# Windows destroyed and withdrawn by other programs: nothing of ours may be read once freed.
peers() {
  NUMORA_PEER_ROWS=destruction under_memcheck "$artifacts/peers" hostile-peers
}

planted() {
  local planted_log=$artifacts/valgrind-planted-leak.log status=0 lost
  mkdir -p "$artifacts"
  "$here/../tools/with-x.sh" "${memcheck[@]}" --log-file="$planted_log" "$planted_leak" || status=$?
  # "leak me" and its terminating NUL: eight bytes, lost in LeakACopy.
  lost=$(lost_bytes definitely "$planted_log")
  if ((status == 99 && lost >= 8)) && grep -q 'numora::planted::LeakACopy' "$planted_log"; then
    ok "the planted leak is reported through the suppressions ($lost bytes definitely lost)"
  else
    fail "the planted leak went unreported: exit status $status, $lost bytes definitely lost:"
    cat "$planted_log" >&2
  fi
}

case $part in
  journey) under_memcheck "$artifacts/journey-$name" "$name" ;;
  peers) peers ;;
  planted-leak) planted ;;
  all)
    for name in typing check-box about; do under_memcheck "$artifacts/journey-$name" "$name"; done
    peers
    planted
    ;;
  *) echo "usage: $0 BINARY PLANTED_LEAK ARTIFACTS [PART [NAME]]" >&2; exit 2 ;;
esac
finish
