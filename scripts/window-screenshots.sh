#!/usr/bin/env bash
# Starts the window under Xvfb, runs a search of the demo site in it and saves a picture of each
# tab and of the About box (tab-*.png, about.png), of the settings page at 800x600
# (settings-800x600.png), of a search that found nothing (search-nothing-found.png), and of the
# tabs and the About box again in a dark theme (dark-*.png):
# scripts/window-screenshots.sh [OUTPUT_FOLDER] (default build/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
output=$(realpath -m "${1:-build/screenshots}")
scripts/install-deps
cmake -S . -B build/screenshots -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/screenshots --target sitewend-window-tour
mkdir -p "$output"
# A real X server of its own, so the window is drawn as a desktop draws it.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    build/screenshots/bin/sitewend-window-tour "$output"
ls -1 "$output"/*.png
