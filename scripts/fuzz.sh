#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer (with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given time, two at a time, on a copy of its
# corpus. A crash stops that target; its input is left as fuzz-work/<target>/crash-* and the
# script exits 1 after the others have run. New inputs found are kept in fuzz-work/<target>/corpus
# (not in the project's corpus: add a finding there by hand, with a name that says what it is).
#
# One input may take up to 60 seconds: a regular expression that backtracks without end runs to
# the matcher's step limit on every search of a page, which takes seconds under the sanitizers.
#
# usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]   (default 600 seconds, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
scripts/install-deps clang libclang-rt-14-dev

build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSITEWEND_FUZZ=ON \
    -DSITEWEND_SANITIZE=ON -DSITEWEND_WINDOW=OFF -DSITEWEND_BUILD_TESTS=OFF -DSITEWEND_BENCH=OFF \
    >/dev/null
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    mapfile -t targets < <(sed -n 's/^sitewend_fuzz_target(\([a-z_]*\) .*/\1/p' fuzz/CMakeLists.txt)
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

corpus_of() {
    sed -n "s/^sitewend_fuzz_target($1 [^ ]* \(.*\))/\1/p" fuzz/CMakeLists.txt
}

work=$PWD/fuzz-work
failed=0
run_one() {
    local target=$1 dir=$work/$1
    mkdir -p "$dir/corpus"
    cp -n "fuzz/$(corpus_of "$target")"/* "$dir/corpus/" 2>/dev/null || true
    if (cd "$dir" && "$OLDPWD/$build/bin/$target" -max_total_time="$seconds" -timeout=60 \
            -rss_limit_mb=2048 -print_final_stats=1 corpus >"$dir/log" 2>&1); then
        echo "$target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" |
            grep -o '[0-9]*$') runs in ${seconds} s, no finding"
    else
        echo "$target: FINDING, see $dir/log and $dir/crash-*"
        return 1
    fi
}

pids=()
names=()
for target in "${targets[@]}"; do
    run_one "$target" &
    pids+=($!)
    names+=("$target")
    if [[ ${#pids[@]} -ge 2 ]]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
exit $failed
