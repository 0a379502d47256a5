#!/usr/bin/env bash
# Builds the browser demonstration and runs it once: a skinned window with a
# browser showing the program's own page, whose buttons call the window
# through the page bridge. The demo clicks two buttons by script, then writes
# its window as the screen shows it to build/screenshots/browser_demo.png.
# Without a DISPLAY a private Xvfb is started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target browser_demo

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
fi

export WIN32_STANDIN_ROOT="$work/standin"
mkdir -p build/screenshots
timeout 120 build/bin/browser_demo --screenshot build/screenshots/browser_demo.png
