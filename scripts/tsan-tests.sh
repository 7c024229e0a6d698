#!/usr/bin/env bash
# Builds the crawler, the search core and the command line with ThreadSanitizer (no window) and
# runs their tests: the crawler's, the session's, the cache search's, the integration tests with
# real servers and the command line's. Any data race or lock-order report fails the run.
#
# usage: scripts/tsan-tests.sh [ctest arguments...]   (e.g. -R Session to run some tests only)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps
build=build/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSITEWEND_WERROR=ON \
    -DSITEWEND_TSAN=ON -DSITEWEND_WINDOW=OFF -DSITEWEND_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$PWD/scripts/tsan.supp" \
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 \
    -L 'unit|integration' -R 'crawler_|Crawl|Http|EventLoop|Fetch|Queue|Proxy|Session|SearchSite|Cache|LinkForms|SearchCommand|CrawlCommand|_replay' "$@"
