#!/usr/bin/env bash
# Builds the benchmarks and runs them. With no argument every benchmark runs;
# an argument is a regular expression of benchmark names, for example
#   bash scripts/bench.sh 'VsCurl|VsSqlcipher'
# runs the download and database comparisons, which print their ratios.
# `bash scripts/bench.sh soak [minutes]` runs the soak run instead: one
# running program downloading and listing for that long (default 30), then
# its table of samples and its verdict; it needs a display (xvfb-run -a).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${1:-}" = soak ]; then
  cmake --build build -j "$(nproc)" --target folioka_soak
  exec build/bin/folioka_soak --minutes "${2:-30}"
fi
cmake --build build -j "$(nproc)" --target folioka_bench
build/bin/folioka_bench --benchmark_filter="${1:-.}"
