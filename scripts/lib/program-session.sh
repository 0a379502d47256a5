# Shared by run.sh and screenshots.sh: the local document service, a stand-in
# root with the product installed into its program folder (the programs'
# settings, logs and database stay there), and a private display when asked.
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

# Installs the build into the program folder of the stand-in root, as the
# product's installer would (install-product.sh), and starts the installed
# main program there.
start_program() {
  folder="$WIN32_STANDIN_ROOT/drive_c/Program Files (x86)/Folioka办公"
  bash "$root/scripts/install-product.sh" "$build" "$folder" "$WIN32_STANDIN_ROOT" >/dev/null
  "$folder/QvrsWork" &
  program_pid=$!
}

# Runs the installed uninstaller as a person starts it, from the program
# folder, and waits until the copy it restarts from the temporary folder has
# ended.
run_installed_uninstaller() {
  "$folder/uninst"
  while running_from "$WIN32_STANDIN_ROOT/drive_c/Users/$(id -un)/AppData/Local/Temp/"; do
    sleep 0.5
  done
}

# True while a process runs a program file whose path begins with this one.
running_from() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    case "$(readlink "$exe" 2>/dev/null)" in "$1"*) return 0 ;; esac
  done
  return 1
}

# Waits until the silent login that the first page load starts has run its
# login agent to the end.
wait_start_up_login() {
  for _ in $(seq 600); do
    if grep -qx load "$WIN32_STANDIN_ROOT/kdsdk2/calls.log" 2>/dev/null &&
       ! running_from "$folder/KDSDK"; then
      return 0
    fi
    sleep 0.1
  done
  echo "the start-up login did not end"
  exit 1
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
