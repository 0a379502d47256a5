#!/usr/bin/env bash
# Runs the main program on a private display against the local document
# service and writes screenshots of its windows into docs/screenshots/: the
# main window with the catalogue start page, the settings and about windows
# (opened from the menu), the download list, the account windows (user
# centre, orders, user detail, membership), a notice and the exit question.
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
cmake --build "$build" --target QvrsWork KDQvrsWorkCef window_driver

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

"$drive" syscommand-close
"$drive" wait-window MsgWnd3 30
sleep 0.5
"$drive" capture main "$out/exit-question.png"
"$drive" click MsgWnd3 202 129
wait "$program_pid" || true
program_pid=
echo "screenshots: pictures in $out"

# The uninstaller's pages, on a laid-out program folder of their own.
"$root/scripts/uninstaller-screenshots.sh" "$build"
