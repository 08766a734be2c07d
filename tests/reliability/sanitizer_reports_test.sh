#!/usr/bin/env bash
# sanitizer_reports.sh on small logs: a toolkit leak it knows passes, and nothing else does, above
# all the same leak with a frame of ours between the allocation and the main loop.
# Usage: sanitizer_reports_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/../tools/lib.sh
source "$here/../tools/lib.sh"

printf '# a comment, then a pair\n\nlibatk-1.0.so.0+0xf4c1 libgail.so+0x3be51\n' >"$scratch/known"
# A leak as Debian 13 reports it under the entry journey, its BuildIds cut.
cat >"$scratch/toolkit" <<'LOG'
=================================================================
==4242==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 1792 byte(s) in 56 object(s) allocated from:
    #0 0x7f98a5bdf610 in calloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:77
    #1 0x7f98a4c76879 in g_malloc0 (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x65879)
    #2 0x7f98a51545f9 in g_type_create_instance (/lib/x86_64-linux-gnu/libgobject-2.0.so.0+0x3a5f9)
    #3 0x7f98a513aa70 in g_object_new (/lib/x86_64-linux-gnu/libgobject-2.0.so.0+0x20a70)
    #4 0x7f98a55904c1  (/lib/x86_64-linux-gnu/libatk-1.0.so.0+0xf4c1)
    #5 0x7f98a3559e51  (/usr/lib/x86_64-linux-gnu/gtk-2.0/modules/libgail.so+0x3be51)
    #6 0x7f98a35396d9  (/usr/lib/x86_64-linux-gnu/gtk-2.0/modules/libgail.so+0x1b6d9)
    #7 0x7f98a31c55c2  (/lib/x86_64-linux-gnu/libatk-bridge-2.0.so.0+0xe5c2)
    #8 0x7f98a4c7011e in g_main_loop_run (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5f11e)
    #9 0x7f98a57bb86e in gtk_main (/lib/x86_64-linux-gnu/libgtk-x11-2.0.so.0+0x13e86e)
    #10 0x55def3003484 in numora::forms::TApplication::Run() /root/numora/src/forms/application.cpp:44
    #11 0x55def3028f7a in main /root/numora/src/NumoraXWindow.cpp:13

SUMMARY: AddressSanitizer: 1792 byte(s) leaked in 56 allocation(s).
LOG

ours='    #6 0x55def3011111 in numora::forms::RefStateSet(_AtkObject*) /root/numora/src/forms/text_entry_accessible.cpp:771'
asan='==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010'
ubsan='/root/numora/src/rule/rule.cpp:12:5: runtime error: signed integer overflow'
# case: expected status | what | how the toolkit's log is changed (a sed script)
cases=(
  "0|the known toolkit leak alone|"
  "0|a log without reports|/./d"
  "1|the same leak reached through our code, under the main loop|/libatk-bridge/i\\
$ours"
  "1|the leak with its allocating frame at another offset (the library updated)|s/0xf4c1/0xf4c9/"
  "1|the leak with the known frames in the other order|s/libatk-1.0.so.0+0xf4c1/libatk-1.0.so.0+0xffff/; s/libgail.so+0x1b6d9/libatk-1.0.so.0+0xf4c1/"
  "1|an indirect leak of ours|\$a\\
Indirect leak of 8 byte(s) in 1 object(s) allocated from:\\
    #0 0x7f98a5bdf610 in operator new[](unsigned long)\\
    #1 0x55def3022222 in numora::planted::LeakACopy(std::basic_string_view<char>) planted_leak.cpp:16"
  "1|an AddressSanitizer error beside the known leak|1a\\
$asan"
  "1|an UndefinedBehaviorSanitizer error beside the known leak|1a\\
$ubsan"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r expected what _ <<<"$entry"
  # The sed script may span lines: read it whole, from the first | after the description.
  script=${entry#*|*|}
  sed "$script" "$scratch/toolkit" >"$scratch/log"
  status=0
  printed=$(bash "$here/sanitizer_reports.sh" "$scratch/known" "$scratch/log") || status=$?
  check "$what: status" "$expected" "$status"
  if ((expected == 0)); then check "$what: nothing printed" "" "$printed"; fi
done
finish
