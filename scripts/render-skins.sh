#!/usr/bin/env bash
# Renders every window of the main program's skin (the cover over the main
# window, the others alone) with the program's own controls to PNG files so the
# look can be checked by eye: <build folder>/skin-screens/<name>.png.
# Usage: scripts/render-skins.sh [build folder]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case "$build" in
  /*) ;;
  *) build=$(pwd)/$build ;;
esac
out=$build/skin-screens

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja
fi
cmake --build "$build" --target render_skins

mkdir -p "$out"
# A stand-in root of its own, so rendering leaves the user's untouched.
standin=$(mktemp -d)
trap 'rm -rf "$standin"' EXIT
WIN32_STANDIN_ROOT=$standin ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} \
  "$build/bin/render_skins" "$out"
echo "render-skins: pictures in $out"
