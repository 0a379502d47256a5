#!/usr/bin/env bash
# Installs the Debian packages this project builds, tests and runs with.
# Only packages that are missing are installed; run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsqlcipher-dev libcrypto++-dev libjsoncpp-dev
  sqlcipher
  libwebkit2gtk-4.1-dev libgtk-3-dev libpugixml-dev libzip-dev
  libcairo2-dev libpango1.0-dev libpng-dev
  xvfb xauth fonts-wqy-microhei
  python3 python3-cryptography openssl
  curl
  libxtst6 libxtst-dev libxext-dev xcompmgr
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
