# What the product's installer leaves outside the programs themselves, shared
# by install-product.sh and lay-out-installation.sh: the uninstall list
# "Unins.dat", the uninstall registry key, and the "cmd.exe" stand-in the
# uninstaller deletes itself with. The stand-in root is the one
# WIN32_STANDIN_ROOT names, else the layer's default.
# Expects $bin (a build's program folder, holding reg and cmd).

uninstall_key_guid=4F1C9B27-83DA-4E65-B0C2-7A19D5E3F846
uninstall_key="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$uninstall_key_guid"

# The stand-in root the layer uses now.
standin_root() {
  if [ -n "${WIN32_STANDIN_ROOT:-}" ]; then
    echo "$WIN32_STANDIN_ROOT"
  else
    echo "${XDG_DATA_HOME:-$HOME/.local/share}/win32-standin"
  fi
}

# Fails with a message when the build lacks one of the named files.
require_built() {
  for file in "$@"; do
    if [ ! -e "$bin/$file" ]; then
      echo "$(basename "$0"): $bin/$file is missing; build the target that makes it" >&2
      exit 1
    fi
  done
}

# Writes the uninstall list: the section "Uninstall" with the entry lines read
# from standard input ("name=type"), in code page 936 with CRLF line ends.
write_uninstall_list() {  # file
  python3 -c '
import sys
lines = ["[Uninstall]"] + [l.rstrip("\n") for l in sys.stdin if l.strip()]
with open(sys.argv[1], "wb") as f:
    f.write(("\r\n".join(lines) + "\r\n").encode("gbk"))
' "$1"
}

# The uninstall registry key with the product's name, channel and install
# state, in the 32-bit view the programs read.
write_uninstall_key() {
  "$bin/reg" add "$uninstall_key" /v DisplayName /d "Folioka办公(Kedo)" /f /reg:32 >/dev/null
  "$bin/reg" add "$uninstall_key" /v Channel /d kedo /f /reg:32 >/dev/null
  "$bin/reg" add "$uninstall_key" /v InstallStat /t REG_DWORD /d 1 /f /reg:32 >/dev/null
}

# The "cmd.exe" stand-in in the root's system folder (a copy, so the root
# outlives the build).
install_cmd_standin() {
  local system="$(standin_root)/drive_c/Windows/System32"
  mkdir -p "$system"
  cp -f "$bin/cmd" "$system/cmd"
}
