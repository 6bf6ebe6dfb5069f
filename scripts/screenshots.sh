#!/usr/bin/env bash
# Renders the interface to PNG files without a display: builds the screenshot tool, runs it with
# the offscreen platform over a generated demo aviary and prints the folder of the images.
# Usage: scripts/screenshots.sh [output folder]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRELIN_BUILD_DIR:-$ROOT/build}"
OUT="${1:-$(mktemp -d "${TMPDIR:-/tmp}/tavrelin_screenshots_XXXXXX")}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target tavrelin_screenshots
QT_QPA_PLATFORM=offscreen "$BUILD/tools/tavrelin_screenshots" "$OUT"
