#!/usr/bin/env bash
# Builds the rule's differential fuzzer with clang in a build directory of its own and runs it for a
# bounded time on the seed corpus. Any difference from the reference, or any sanitizer report, fails.
# Usage: fuzz_rule.sh SOURCE_DIR BUILD_DIR SECONDS
set -euo pipefail

source_dir=$1
build_dir=$2
seconds=$3

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DNUMORA_FUZZ=ON -DNUMORA_BUILD_TESTS=OFF -DNUMORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" --target rule_fuzzer -j2

# New inputs go to a scratch directory; the committed seeds stay as they are.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cd "$build_dir"
./fuzz/rule_fuzzer -max_len=16384 -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build_dir/" "$corpus" "$source_dir/fuzz/corpus/rule"
