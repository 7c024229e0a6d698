#!/usr/bin/env bash
# Sets up what is missing, builds Sitewend in Release and runs it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSITEWEND_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
exec build/release/bin/sitewend-cli "${@:---help}"
