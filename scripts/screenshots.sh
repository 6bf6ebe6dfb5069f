#!/usr/bin/env bash
# Renders the interface to PNG files without a display: builds the screenshot tool, runs it with
# the offscreen platform over a generated demo aviary and prints the folder of the images.
# The screens are rendered twice: on a laptop's 1366 x 768 screen (folder 1366x768) and on a
# desktop's 1920 x 1080, where every window takes its default size (folder default).
# Usage: scripts/screenshots.sh [output folder]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRELIN_BUILD_DIR:-$ROOT/build}"
OUT="${1:-$(mktemp -d "${TMPDIR:-/tmp}/tavrelin_screenshots_XXXXXX")}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target tavrelin_screenshots
SCREENS="$(mktemp -d "${TMPDIR:-/tmp}/tavrelin_screens_XXXXXX")"
trap 'rm -rf "$SCREENS"' EXIT
for screen in 1366x768:1366x768 default:1920x1080; do
  name="${screen%%:*}"
  size="${screen#*:}"
  cat >"$SCREENS/$name.json" <<JSON
{"screens": [{"name": "$name", "x": 0, "y": 0, "width": ${size%x*}, "height": ${size#*x},
  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}
JSON
  mkdir -p "$OUT/$name"
  QT_QPA_PLATFORM="offscreen:configfile=$SCREENS/$name.json" "$BUILD/tools/tavrelin_screenshots" "$OUT/$name"
done
echo "Capturas em: $OUT"
