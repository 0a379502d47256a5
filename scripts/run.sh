#!/usr/bin/env bash
# Installs what the project needs, builds it and runs it against the local
# document service. The main program does not exist yet: for now this starts
# the local service, points the programs' deployment settings at it, shows the
# stand-in registry and runs the service demonstration (the program's request
# engine and service calls against the local service).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

work=$(mktemp -d)
trap 'kill "$service_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
python3 -m localservice --tls --work-dir "$work" --ready-file "$work/ready.json" \
  --write-deploy "$work/deploy.ini" >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  [ -s "$work/ready.json" ] && break
  sleep 0.1
done
[ -s "$work/ready.json" ] || { echo "the local service did not start"; cat "$work/service.log"; exit 1; }
echo "Local document service: $(cat "$work/ready.json")"

export WIN32_STANDIN_ROOT="$work/standin"
export FOLIOKA_DEPLOY_INI="$work/deploy.ini"

echo "Stand-in registry (HKLM language value):"
build/bin/reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Nls\Language' /v Default

echo "Service demonstration:"
build/bin/service_demo
