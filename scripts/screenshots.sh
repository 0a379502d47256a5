#!/usr/bin/env bash
# Runs the main program on a private display against the local document
# service and writes screenshots of its windows into docs/screenshots/: the
# main window with the catalogue start page, the settings and about windows
# (opened from the menu), the download list, the account windows (user
# centre, orders, user detail, membership), a notice, the partner's login
# window over the main window, the signed-in title bar, the exit question,
# and the update: the question after the menu's version check and the update
# window downloading the package (a stand-in installer, which the program
# then starts and quits for).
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
cmake --build "$build" --target QvrsWork KDQvrsWorkCef Tallyo KDSDK KDSDK2 window_driver \
  update_package_standin uninst cmd reg

. "$root/scripts/lib/program-session.sh"
start_service
start_private_display
# The stand-in installer records how the program started it.
export FOLIOKA_UPDATE_RECORD="$work/update-record.txt"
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

# The page windows, each over the cover; the account pages as the service
# shows them to a person who is not logged in.
"$drive" menu
"$drive" wait-window CMyMenuDlgWndClass 30
"$drive" click CMyMenuDlgWndClass 56 91
"$drive" wait-window CAboutsClass 30
sleep 2
"$drive" capture main "$out/about.png"
"$drive" post CAboutsClass 16 0
sleep 0.5
page_window() {  # message wparam class picture
  "$drive" post main "$1" "$2"
  "$drive" wait-window "$3" 30
  sleep 3
  "$drive" capture main "$out/$4"
  "$drive" post "$3" 16 0
  sleep 0.5
}
page_window 1689 0 CDownLoadListClass download-list.png
page_window 1690 0 CMyOrderFrameClass user-centre.png
page_window 1684 0 CMyOrderFrameClass orders.png
page_window 1682 0 CUserDetailClass user-detail.png
page_window 1679 1 COpenMemberClass membership.png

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
"$drive" click MsgWnd3 292 129   # 取消
sleep 0.5

# A newer version whose package is the stand-in installer, sent slowly so the
# update window shows its progress.
curl -sf -X POST "$control/config" -d "{\"upgrade\": {\"major_ver\": 131072, \"minor_ver\": 0,
  \"path\": \"$build/bin/update_package_standin\"}}" >/dev/null
curl -sf -X POST "$control/script" -d '{"path": "/files/KDQvrsWorkSetup.exe",
  "trickle_bytes": 32768, "trickle_interval": 0.2}' >/dev/null
"$drive" menu
"$drive" wait-window CMyMenuDlgWndClass 30
"$drive" click CMyMenuDlgWndClass 56 56   # 版本升级
"$drive" wait-window MsgWnd3 30
sleep 0.5
"$drive" capture main "$out/update-question.png"
sleep 1.5  # a person reads the question; the checking notice has gone by then
"$drive" click MsgWnd3 202 129   # 确定
"$drive" wait-window CupdateWndClass 30
sleep 2
"$drive" capture main "$out/update-window.png"
wait "$program_pid" || true
program_pid=
echo "screenshots: pictures in $out"

# The uninstaller's pages, on a laid-out program folder of their own.
"$root/scripts/uninstaller-screenshots.sh" "$build"
