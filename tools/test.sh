#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh test
# Warnings as errors: a new warning fails here, not later.
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUMORA_WERROR=ON
cmake --build build-test -j"$(nproc)"
# In parallel, two tests a core: most tests wait on windows, and those that only compute (builds,
# clang-tidy, the fuzzers) run niced beside them. Every test has its own display, buses, scratch
# home and outputs. `ctest --test-dir build-test -L quick` runs the quick tier alone.
ctest --test-dir build-test --output-on-failure -j"$((2 * $(nproc)))"
