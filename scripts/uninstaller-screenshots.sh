#!/usr/bin/env bash
# Runs the uninstaller on a laid-out program folder on a private display and
# writes a screenshot of each of its pages into docs/screenshots/: the
# confirmation, the reasons, the in-window message box (the list cannot be
# read), the progress and the done page.
# Usage: scripts/uninstaller-screenshots.sh [build folder]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case "$build" in
  /*) ;;
  *) build=$(pwd)/$build ;;
esac
out=$root/docs/screenshots
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja
fi
cmake --build "$build" --target uninst cmd reg Tallyo window_driver

. "$root/scripts/lib/program-session.sh"
start_private_display

layout=$("$root/scripts/lay-out-installation.sh" "$build" "$work/standin")
folder=$(printf '%s\n' "$layout" | sed -n 's/^folder=//p')
export WIN32_STANDIN_ROOT=$work/standin
drive="$build/bin/window_driver"
window=QVRSWorkUninstWndKD
mkdir -p "$out"

"$folder/uninst"
"$drive" wait-window "$window" 30
sleep 0.5  # let the window present itself
"$drive" capture "$window" "$out/uninstaller-confirm.png"

# Without its list the run fails and the window asks whether to try again.
mv "$folder/Unins.dat" "$work/Unins.dat"
"$drive" click "$window" 200 310
sleep 0.5
"$drive" click "$window" 100 155
"$drive" click "$window" 100 215
sleep 0.3
"$drive" capture "$window" "$out/uninstaller-reasons.png"
"$drive" click "$window" 200 316
sleep 1.5
"$drive" capture "$window" "$out/uninstaller-message-box.png"
"$drive" click "$window" 384 233  # cancel: back to the confirmation
mv "$work/Unins.dat" "$folder/Unins.dat"

sleep 0.5
"$drive" click "$window" 200 310
sleep 0.5
"$drive" click "$window" 200 316
sleep 1.2
"$drive" capture "$window" "$out/uninstaller-progress.png"
for _ in $(seq 100); do
  [ -d "$folder" ] || break
  sleep 0.2
done
sleep 2.5  # the run ends with a pause at 100
"$drive" capture "$window" "$out/uninstaller-done.png"
"$drive" click "$window" 285 300
echo "uninstaller-screenshots: pictures in $out"
