#!/usr/bin/env bash
# Lays out an installed Folioka program folder in a stand-in root, as the
# installer leaves it, so the uninstaller can be tried on it: the programs,
# the statistics library as "Tallyo.dll", settings, logs, pages, a desktop
# shortcut and a start-menu folder, the uninstall list "Unins.dat" (code
# page 936, CRLF) and the uninstall registry key with its Run value. The
# "cmd.exe" stand-in goes into the root's system folder.
# Usage: scripts/lay-out-installation.sh [build folder] [stand-in root]
#   (defaults: build, and a new temporary root). Prints the root and the
#   program folder's POSIX path on two lines: "root=..." and "folder=...".
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root_dir/build}
standin=${2:-$(mktemp -d)}
bin=$(cd "$build" && pwd)/bin
export WIN32_STANDIN_ROOT=$standin
. "$root_dir/scripts/lib/installer-records.sh"
require_built uninst cmd reg libTallyo.so
# The layer names the user's folder after the account.
user=$(id -un)
drive_c=$standin/drive_c
folder="$drive_c/Program Files (x86)/Folioka办公"
desktop="$drive_c/Users/$user/Desktop"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Folioka办公"

mkdir -p "$folder/html/qvrsbg" "$folder/Log" "$folder/BrowserCache/Cache" "$desktop" "$menu" \
  "$drive_c/Users/$user/AppData/Local/Temp"
cp "$bin/uninst" "$folder/uninst"
cp "$bin/libTallyo.so" "$folder/Tallyo.dll"
install_cmd_standin
for program in QvrsWork KDSDK; do
  if [ -x "$bin/$program" ]; then cp "$bin/$program" "$folder/$program"; else
    printf 'placeholder\n' > "$folder/$program"; fi
done
printf 'placeholder\n' > "$folder/KDQvrsWorkCef.exe"
printf '[Config]\r\nDownLoadPath=D:\\\r\n' > "$folder/config.dpt"
printf 'db\n' > "$folder/db.dat"
printf '<html><body>about</body></html>\n' > "$folder/html/qvrsbg/about.html"
printf 'log line\r\n' > "$folder/Log/render.log"
printf 'cache\n' > "$folder/BrowserCache/Cache/data_0"
printf '[InternetShortcut]\r\n' > "$desktop/Folioka办公.lnk"
printf '[InternetShortcut]\r\n' > "$menu/Folioka办公.lnk"
printf '[InternetShortcut]\r\n' > "$menu/卸载Folioka办公.lnk"

# The list names the desktop shortcut and the menu folder by the absolute
# paths the installer wrote, everything in the program folder relatively.
write_uninstall_list "$folder/Unins.dat" <<EOF
$uninstall_key_guid=1
QvrsWorkKD=2
QvrsWork=3
KDSDK=3
KDQvrsWorkCef.exe=3
Tallyo.dll=3
config.dpt=3
db.dat=3
uninst=3
Unins.dat=3
html=4
Log=4
BrowserCache=4
C:\\Users\\$user\\Desktop\\Folioka办公.lnk=3
C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Folioka办公=4
Folioka办公=7
EOF

write_uninstall_key
"$bin/reg" add "$uninstall_key" /v UninstallString /d "\"C:\\Program Files (x86)\\Folioka办公\\uninst.exe\"" /f /reg:32 >/dev/null
"$bin/reg" add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v QvrsWorkKD \
  /d "\"C:\\Program Files (x86)\\Folioka办公\\QvrsWork.exe\"" /f /reg:32 >/dev/null

echo "root=$standin"
echo "folder=$folder"
