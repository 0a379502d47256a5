#!/usr/bin/env bash
# Installs what the project needs, builds it, installs the product into a
# temporary program folder (cmake --install and install-product.sh) and runs
# the installed main program against the local document service. With a
# display the program opens its window there (close it to end; on a terminal
# the installed uninstaller is then offered); without one it runs on a
# private Xvfb, a screenshot of the main window with the start page is
# written to build/screenshots/run.png, and the program is closed. The
# temporary folder and its stand-in root are removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

. "$root/scripts/lib/program-session.sh"
start_service
echo "Local document service: $(cat "$work/ready.json")"

if [ -n "${DISPLAY:-}" ]; then
  start_program
  echo "Folioka办公(Kedo) is installed in $folder and runs on $DISPLAY; close its window to end."
  wait "$program_pid" || true
  program_pid=
  if [ -t 0 ]; then
    read -r -p "Run the installed uninstaller now? [y/N] " answer
    if [ "$answer" = y ] || [ "$answer" = Y ]; then
      run_installed_uninstaller
      [ -e "$folder" ] && echo "The program folder is still there." || echo "The program folder is gone."
    fi
  fi
  exit 0
fi

start_private_display
start_program
drive="$build/bin/window_driver"
"$drive" wait-shown 90
wait_start_page
wait_start_up_login
sleep 1  # let the page's view present itself
# Where the public hosts do not resolve, the silent login shows the
# network-error notice for a few seconds.
for _ in $(seq 100); do
  "$drive" list | grep -q '^MsgWnd visible=1' || break
  sleep 0.1
done
mkdir -p "$build/screenshots"
"$drive" capture main "$build/screenshots/run.png"
"$drive" close
wait "$program_pid" || true
program_pid=
echo "No display: the program ran on a private one; its window: build/screenshots/run.png"
