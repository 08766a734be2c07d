#!/usr/bin/env bash
# Reads the logs of programs run under the sanitizers and prints every report in them that is not
# a leak of the toolkit's own known to KNOWN (lsan-unnamed.supp): AddressSanitizer's errors,
# UndefinedBehaviorSanitizer's, and every other leak. Ends with 1 if it printed any, else 0.
# Usage: sanitizer_reports.sh KNOWN LOG...
set -euo pipefail

known=$1
shift
awk '
  FNR == NR {
    if ($0 !~ /^[[:space:]]*(#|$)/) { known_pairs[$1 " " $2] = 1 }
    next
  }
  function judge(   i, ours, looped, paired) {
    ours = 0; looped = 0; paired = 0
    for (i = 0; i < frames; i++) {
      if (frame[i] ~ / in (g_main_loop_run|g_main_context_iteration|gtk_main_iteration)/) looped = 1
      if (!looped && frame[i] ~ /numora::|\/NumoraXWindow\+0x/) ours = 1
      if (!looped && i + 1 < frames && (place(frame[i]) " " place(frame[i + 1])) in known_pairs)
        paired = 1
    }
    if (ours || !paired) { printf "%s", block; found = 1 }
  }
  # "#7 0x7f98a3559e51  (/usr/lib/.../libgail.so+0x3be51) (BuildId: ...)" -> "libgail.so+0x3be51"
  function place(line,   m) {
    if (match(line, /\([^() ]*\+0x[0-9a-f]+\)/)) {
      m = substr(line, RSTART + 1, RLENGTH - 2)
      sub(/.*\//, "", m)
      return m
    }
    return ""
  }
  /(Direct|Indirect) leak of / { in_leak = 1; frames = 0; block = FILENAME ":\n" $0 "\n"; next }
  in_leak && /^[[:space:]]*#[0-9]+ / { frame[frames++] = $0; block = block $0 "\n"; next }
  in_leak { judge(); in_leak = 0 }
  /ERROR: AddressSanitizer|runtime error:/ { print FILENAME ": " $0; found = 1 }
  END { if (in_leak) judge(); exit found ? 1 : 0 }
' "$known" "$@"
