#!/usr/bin/env bash
# Builds the benchmarks and runs them. With no argument every benchmark runs;
# an argument is a regular expression of benchmark names, for example
#   bash scripts/bench.sh 'VsCurl|VsSqlcipher'
# runs the download and database comparisons, which print their ratios.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target folioka_bench
build/bin/folioka_bench --benchmark_filter="${1:-.}"
