#!/usr/bin/env bash
# Sets up what is missing, builds with warnings as errors and runs every test; then builds with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests again.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
jobs=$(nproc)

cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSITEWEND_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci --output-on-failure -j "$jobs" --timeout 300
# The Debian package made from that build, checked and run unpacked (never installed).
scripts/package-test.sh build/ci

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSITEWEND_WERROR=ON \
    -DSITEWEND_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 600 -L 'unit|integration|gui'
