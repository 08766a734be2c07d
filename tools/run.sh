#!/usr/bin/env bash
# Installs the build dependencies, builds Numora and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh build
cmake -S . -B build -DNUMORA_BUILD_TESTS=OFF -DNUMORA_BUILD_BENCHMARKS=OFF
cmake --build build -j"$(nproc)" --target NumoraXWindow
exec ./build/NumoraXWindow
