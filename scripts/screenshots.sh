#!/usr/bin/env bash
# Runs the main program on a private display against the local document
# service and writes screenshots of its windows into docs/screenshots/: the
# main window with the catalogue start page, the settings window (opened
# from the menu), a notice, the partner's login window over the main window,
# the signed-in title bar and the exit question.
# Usage: scripts/screenshots.sh [build folder]   (default: build)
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
cmake --build "$build" --target QvrsWork KDQvrsWorkCef Tallyo KDSDK KDSDK2 window_driver

. "$root/scripts/lib/program-session.sh"
start_service
start_private_display
start_program
drive="$build/bin/window_driver"
mkdir -p "$out"

"$drive" wait-shown 90
wait_start_page
sleep 1  # let the page's view present itself
"$drive" capture main "$out/main-window.png"

"$drive" menu
"$drive" wait-window CMyMenuDlgWndClass 30

"$drive" click CMyMenuDlgWndClass 56 21
"$drive" wait-window Set 30
sleep 0.5
"$drive" capture main "$out/settings.png"
"$drive" click Set 331 20
sleep 0.5

"$drive" notice "文件已损坏，无法打开"
"$drive" wait-window MsgWnd 30
sleep 0.3
"$drive" capture main "$out/notice.png"

# "personal" in the title bar opens the stand-in partner library's login
# window; its "取消" gives up, and a scripted accept signs in.
"$drive" click main 732 26
"$drive" wait-window KDSDK2LoginWnd 30
sleep 0.5
"$drive" capture main "$out/login-window.png"
"$drive" click KDSDK2LoginWnd 238 184
mkdir -p "$WIN32_STANDIN_ROOT/kdsdk2"
printf '[Answer]\nLogin=accept\nAccount=kd-user\n' >"$WIN32_STANDIN_ROOT/kdsdk2/script.ini"
for _ in $(seq 100); do
  grep -q '^login 1$' "$WIN32_STANDIN_ROOT/kdsdk2/calls.log" 2>/dev/null && break
  sleep 0.1
done
# Where the public hosts do not resolve, the given-up login shows the
# network-error box for a few seconds.
for _ in $(seq 100); do
  "$drive" list | grep -q '^MsgWnd visible=1' || break
  sleep 0.1
done
sleep 0.5
"$drive" click main 732 26
python3 - "$control" <<'PY'
import json, sys, time, urllib.request
deadline = time.time() + 60
while time.time() < deadline:
    with urllib.request.urlopen(sys.argv[1] + "/requests?path=/files/avatar.png", timeout=10) as r:
        if json.load(r)["requests"]:
            sys.exit(0)
    time.sleep(0.2)
sys.exit("the login did not reach the title bar")
PY
sleep 1  # the head picture is drawn once it is on disk
"$drive" capture main "$out/signed-in.png"

"$drive" syscommand-close
"$drive" wait-window MsgWnd3 30
sleep 0.5
"$drive" capture main "$out/exit-question.png"
"$drive" click MsgWnd3 202 129
wait "$program_pid" || true
program_pid=
echo "screenshots: pictures in $out"
