#!/usr/bin/env bash
# Installs the product from a build into a program folder, as its installer
# would: `cmake --install` lays out the programs, then this script writes
# what the installer records: "Unins.dat" in the folder, naming exactly what
# was installed plus the files the programs themselves write into their
# folder (settings, database, logs, crash dumps), and the uninstall registry
# key with "Channel" and "InstallStat" in the stand-in root. The "cmd.exe"
# stand-in goes into the root's system folder for the uninstaller.
# Usage: scripts/install-product.sh <build folder> <program folder> [stand-in root]
#   (the root defaults to WIN32_STANDIN_ROOT, else the layer's default).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <build folder> <program folder> [stand-in root]" >&2
  exit 2
fi
root_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
bin=$build/bin
mkdir -p "$2"
folder=$(cd "$2" && pwd)
if [ $# -ge 3 ]; then export WIN32_STANDIN_ROOT=$3; fi
. "$root_dir/scripts/lib/installer-records.sh"
require_built reg cmd

installed=$(cmake --install "$build" --prefix "$folder")

# What cmake reported as installed (or already up to date), relative to the
# folder, with Windows separators: folders before the files they hold.
entries() {
  sed -n 's/^-- \(Installing\|Up-to-date\): //p' <<<"$installed" | while IFS= read -r path; do
    relative=${path#"$folder"/}
    relative=${relative#./}
    if [ -d "$path" ]; then type=4; else type=3; fi
    printf '%s=%s\n' "${relative//\//\\}" "$type"
  done
}

{
  echo "$uninstall_key_guid=1"
  entries
  echo "Unins.dat=3"
  # Written by the programs at run time; a name that is missing counts as
  # removed, and a folder of such a name is removed with its content.
  for name in config.dpt db.dat qvrswork.log log.txt writelogg.log '*.dmp' Log BrowserCache \
    tallyo-events.log; do
    echo "$name=3"
  done
  echo "Folioka办公=7"
} | write_uninstall_list "$folder/Unins.dat"

write_uninstall_key
install_cmd_standin

echo "root=$(standin_root)"
echo "folder=$folder"
