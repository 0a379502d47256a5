#!/usr/bin/env bash
# Installs what the project needs, builds it twice (plain, and with the
# address and undefined-behaviour sanitizers) and runs every test under a
# private X server. Exits non-zero when anything fails; ends with the time
# each step took.
set -euo pipefail
cd "$(dirname "$0")/.."

# Step times, printed at the end however the script ends.
times=()
started=$SECONDS
timed() {
  local label=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  times+=("$(printf '%-26s %5d s' "$label" $((SECONDS - start)))")
  return $rc
}
# Where a build spent its time, from ninja's log (the latest run of each
# step): the steps' summed time and the five slowest.
build_profile() {
  local log="$1/.ninja_log"
  [ -f "$log" ] || return 0
  awk -v build="$1" '!/^#/ {t[$4] = ($2 - $1) / 1000}
    END {for (o in t) {s += t[o]; n++; print t[o], o | "sort -rn | head -5"}
         close("sort -rn | head -5")
         printf "%s: %d steps, %.0f s summed over the jobs\n", build, n, s}' "$log"
}
xvfb_pid=
finish() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  echo "== slowest build steps (s)"
  build_profile build
  build_profile build-asan
  echo "== times"
  for t in "${times[@]}"; do echo "$t"; done
  printf '%-26s %5d s\n' "total" $((SECONDS - started))
  # What the times depend on: the cores and how much the compiler cache held.
  echo "cores: $(nproc)"
  if command -v ccache >/dev/null; then
    ccache --print-stats 2>/dev/null |
      awk '$1 ~ /^(direct_cache_hit|preprocessed_cache_hit|cache_miss)$/ {v[$1]=$2}
           END {printf "compiler cache: %d hits, %d misses\n",
                v["direct_cache_hit"] + v["preprocessed_cache_hit"], v["cache_miss"]}'
  fi
}
trap finish EXIT

timed "install packages" bash scripts/install-deps.sh

jobs=$(nproc)
if command -v ccache >/dev/null; then ccache --zero-stats >/dev/null; fi
timed "build (plain)" eval 'cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFOLIOKA_WERROR=ON && cmake --build build -j "$jobs"'
timed "build (sanitizer)" eval 'cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DFOLIOKA_SANITIZE=ON -DFOLIOKA_WERROR=ON -DFOLIOKA_BENCH=OFF && cmake --build build-asan -j "$jobs"'

# GUI tests need a display: start a private Xvfb and stop it on exit.
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

# Most tests spend their time waiting (for windows, timers, pages, other
# processes), not computing: twice as many run at once as there are cores.
test_jobs=$((jobs * 2))
status=0
echo "== tests (plain build)"
timed "tests (plain)" ctest --test-dir build --output-on-failure -j "$test_jobs" || status=1
echo "== tests (sanitizer build)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0" \
  timed "tests (sanitizer)" ctest --test-dir build-asan --output-on-failure -j "$test_jobs" || status=1
exit $status
