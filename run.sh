#!/usr/bin/env bash
# Sets up what is missing, builds Sitewend in Release and runs it. Arguments go to sitewend-cli;
# with none it starts the window on a display, and runs the demo of the command line elsewhere.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSITEWEND_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
if [[ $# -gt 0 ]]; then
    exec build/release/bin/sitewend-cli "$@"
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    exec build/release/bin/sitewend-cli demo
fi
exec build/release/bin/sitewend
