#!/usr/bin/env bash
# Runs a command beside two busy loops per core, the load under which the
# tests must still hold, and ends the loops when the command ends (or when
# this script is interrupted). The loops stop by themselves after at most
# LOAD_SECONDS (default 3600), so none is left behind whatever happens.
# Without a command the loops run until that bound or Ctrl-C.
#
#   bash scripts/load.sh ctest --test-dir build -j 2
#   taskset -c 0,1 env LOAD_CORES=2 bash scripts/load.sh ctest --test-dir build -j 2
#
# LOAD_CORES sets the number of cores to load (default: all of them); the
# loops inherit the cores the script runs on.
set -uo pipefail

cores=${LOAD_CORES:-$(nproc)}
seconds=${LOAD_SECONDS:-3600}
loops=()

stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null; done
  loops=()
}
trap stop_loops EXIT
trap 'exit 130' INT TERM

# Each loop is bounded by timeout(1): even a killed script leaves none
# running past the bound.
for _ in $(seq $((2 * cores))); do
  timeout "$seconds" bash -c 'while :; do :; done' &
  loops+=($!)
done
echo "load: ${#loops[@]} busy loops on ${cores} cores for at most ${seconds} s" >&2

if [ $# -eq 0 ]; then
  wait
  exit 0
fi
"$@"
status=$?
exit $status
