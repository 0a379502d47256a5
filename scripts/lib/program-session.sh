# Shared by run.sh and screenshots.sh: the local document service, a program
# folder of the main program's own (its settings, logs and database stay
# there), a stand-in root, and a private display when asked.
# Expects $root (repository) and $build (build folder); sets $work.

work=$(mktemp -d)
service_pid=
xvfb_pid=
program_pid=
session_cleanup() {
  for pid in $program_pid $service_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap session_cleanup EXIT

# The local service on its own ports, with a deployment file naming it.
start_service() {
  (cd "$root" && exec python3 -m localservice --tls --work-dir "$work" \
     --ready-file "$work/ready.json" --write-deploy "$work/deploy.ini") >"$work/service.log" 2>&1 &
  service_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/ready.json" ] && break
    sleep 0.1
  done
  [ -s "$work/ready.json" ] || { echo "the local service did not start"; cat "$work/service.log"; exit 1; }
  control=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["control"])' "$work/ready.json")
  export WIN32_STANDIN_ROOT="$work/standin"
  export FOLIOKA_DEPLOY_INI="$work/deploy.ini"
}

# A private X display (Xvfb picks a free number).
start_private_display() {
  exec 5>"$work/display"
  Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}

# Copies the program, its browser sub-process and its login agent into a
# folder of their own and starts the program there.
start_program() {
  mkdir -p "$work/program"
  for file in QvrsWork libKDQvrsWorkCef.so libTallyo.so KDSDK libKDSDK2.so; do
    [ -e "$build/bin/$file" ] && cp "$build/bin/$file" "$work/program/"
  done
  [ -d "$build/bin/html" ] && cp -r "$build/bin/html" "$work/program/"
  "$work/program/QvrsWork" &
  program_pid=$!
}

# Waits until the catalogue start page has told the program it is loaded.
wait_start_page() {
  python3 - "$control" <<'PY'
import json, sys, time, urllib.request
deadline = time.time() + 90
while time.time() < deadline:
    with urllib.request.urlopen(sys.argv[1] + "/requests?path=/bridge/report", timeout=10) as r:
        if any("loadCompleteNotice" in q["query"] for q in json.load(r)["requests"]):
            sys.exit(0)
    time.sleep(0.2)
sys.exit("the start page did not load")
PY
}
