#!/usr/bin/env bash
# Builds one of the fuzzers (fuzz/) with clang in a build directory of its own and runs it for a
# bounded time on its seed corpus (fuzz/corpus/NAME). Any difference from its reference or model,
# or any sanitizer report (the fuzzers are built with AddressSanitizer and UndefinedBehaviorSanitizer),
# fails.
# Usage: fuzz.sh SOURCE_DIR BUILD_DIR FUZZER CORPUS SECONDS MAX_LEN
set -euo pipefail

source_dir=$1
build_dir=$2
fuzzer=$3
seeds=$4
seconds=$5
max_len=$6
# shellcheck source=SCRIPTDIR/../tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh"
need clang clang++

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DNUMORA_FUZZ=ON -DNUMORA_BUILD_TESTS=OFF -DNUMORA_BUILD_BENCHMARKS=OFF >/dev/null
# Niced: the tests running beside it wait on windows with deadlines, the compiler on nothing.
nice -n 10 cmake --build "$build_dir" --target "$fuzzer" -j"$(nproc)"

# Leaks are looked for after every input; what the toolkit's libraries keep for the life of the
# process is theirs (see lsan.supp).
export LSAN_OPTIONS=suppressions=$source_dir/tests/reliability/lsan.supp

# New inputs go to a scratch directory; the committed seeds stay as they are.
corpus=$scratch
cd "$build_dir"
# A run of a fixed length, at the lowest priority: it takes what the tests beside it leave.
nice -n 19 "./fuzz/$fuzzer" -max_len="$max_len" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build_dir/$fuzzer-" "$corpus" "$source_dir/fuzz/corpus/$seeds"
