#!/usr/bin/env bash
# Installs what the project needs, builds it and runs it against the local
# document service. The main program does not exist yet: for now this builds
# everything and shows the stand-in Windows that the programs will run on.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

echo "Stand-in registry (HKLM language value):"
build/bin/reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Nls\Language' /v Default
