#!/usr/bin/env bash
# Times a search over the page cache against grep and ripgrep over the same cache folder, in one
# run. Fills a private program folder's cache with the pages of a generated site (written
# directly at the names the cache gives their addresses, with the start address's index file,
# as a crawl would leave them), then times `sitewend-cli search START QUERY --cache yes` with tag
# stripping off and on against `grep -rlF`, `grep -rlP`, `rg -l` and `rg -l -j1` (one thread)
# over the site's cache folder. Prints each command's median time, how many pages it listed, and
# the ratios of the two sitewend figures to each peer. With stripping off, sitewend must list
# exactly the files grep -rlF lists; the script checks that.
#
# usage: bench/cache-search-bench.sh [--runs N] [--pages-per-level K] [--levels L] [--query Q]
#   --runs             timed runs of each command; the median is reported (default 5)
#   --pages-per-level  pages on each level below the start page (default 5000)
#   --levels           levels of the generated page tree, start page included (default 5)
#   --query            the plain-text query (default kestrel, on about a quarter of the pages)
#
# sitewend-cli and generate_site are built in Release in build/release, unless $SITEWEND_CLI
# names a sitewend-cli to use (generate_site is then taken from its folder, or compiled). grep
# runs with LC_ALL=C (bytes, as the cache search matches them). Installs ripgrep through
# scripts/install-deps when it is missing. Uses hyperfine when it is installed, else
# date +%s.%N around each run. Nothing is fetched: the start address is never contacted.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
per_level=5000
levels=5
query=kestrel

while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --pages-per-level) per_level=$2; shift 2 ;;
        --levels) levels=$2; shift 2 ;;
        --query) query=$2; shift 2 ;;
        -h|--help)
            awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
            exit 0 ;;
        *) echo "cache-search-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done

say() { printf '%s\n' "$*" >&2; }

# --- packages --------------------------------------------------------------------------------
"$repo/scripts/install-deps" ripgrep

# --- workspace -------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/cache-search-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# --- programs --------------------------------------------------------------------------------
if [[ -n "${SITEWEND_CLI:-}" ]]; then
    cli=$SITEWEND_CLI
    generator="$(dirname "$cli")/generate_site"
    if [[ ! -x "$generator" ]]; then
        say "cache-search-bench: compiling generate_site"
        g++ -std=c++20 -O2 -I"$repo" "$repo/bench/GenerateSite.cpp" \
            "$repo/tests/support/FixtureSite.cpp" -o "$work/generate_site"
        generator="$work/generate_site"
    fi
else
    "$repo/scripts/install-deps"
    if [[ ! -f "$repo/build/release/build.ninja" ]]; then
        cmake -S "$repo" -B "$repo/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DSITEWEND_BUILD_TESTS=OFF >&2
    fi
    cmake --build "$repo/build/release" --target sitewend-cli generate_site >&2
    cli="$repo/build/release/bin/sitewend-cli"
    generator="$repo/build/release/bin/generate_site"
fi

# --- the cache -------------------------------------------------------------------------------
# The cache names an address by its scheme, host and path as folders below Cache/; the index file
# of the start address http://bench.invalid/ is index.html.txt in the site's folder, one address
# per line ended by CR LF. It lists every page file once (the start page as .../index.html).
start="http://bench.invalid/"
home="$work/home"
site_cache="$home/Cache/http/bench.invalid"
mkdir -p "$work/site" "$site_cache"
"$generator" --origin "${start%/}" --levels "$levels" --pages "$per_level" "$work/site" >/dev/null
(cd "$work/site" && find . -name '*.html' -printf '%P\n' | LC_ALL=C sort) >"$work/pages.txt"
(cd "$work/site" && xargs -a "$work/pages.txt" -d '\n' cp --parents -t "$site_cache")
sed "s|^|$start|; s|\$|\r|" "$work/pages.txt" >"$site_cache/index.html.txt"
pages=$(wc -l <"$work/pages.txt")
bytes=$(cd "$site_cache" && xargs -a "$work/pages.txt" -d '\n' cat | wc -c)
say "cache-search-bench: $pages cached pages, $bytes bytes"

# --- commands --------------------------------------------------------------------------------
search="SITEWEND_HOME='$home' '$cli' search '$start' '$query' --cache yes"
names=("sitewend --no-strip" "sitewend --strip" "grep -rlF" "grep -rlP" "rg -l" "rg -l -j1")
commands=("$search --no-strip"
    "$search --strip"
    "LC_ALL=C grep -rlF '$query' '$site_cache'"
    "LC_ALL=C grep -rlP '$query' '$site_cache'"
    "rg -l --no-config '$query' '$site_cache'"
    "rg -l --no-config -j1 '$query' '$site_cache'")

# One counting run of each (and a warm page cache): the pages each listed, as paths in the site.
counts=()
for i in "${!commands[@]}"; do
    status=0
    bash -c "${commands[$i]}" >"$work/out-$i.txt" 2>"$work/err-$i.txt" || status=$?
    if [[ $status -gt 1 ]]; then
        say "cache-search-bench: ${names[$i]} failed with exit code $status"
        cat "$work/err-$i.txt" >&2
        exit 1
    fi
    sed "s|^$start||; s|^$site_cache/||; s|^\./||" "$work/out-$i.txt" | LC_ALL=C sort \
        >"$work/list-$i.txt"
    counts+=("$(wc -l <"$work/list-$i.txt")")
done
if ! cmp -s "$work/list-0.txt" "$work/list-2.txt"; then
    say "cache-search-bench: sitewend --no-strip and grep -rlF listed different pages:"
    diff "$work/list-0.txt" "$work/list-2.txt" | head -n 10 >&2
    exit 1
fi

# --- timed runs ------------------------------------------------------------------------------
median_of() {
    sort -g | awk '{ v[NR] = $1 }
        END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

time_command() {
    local command=$1 json="$work/hyperfine.json" i start_time end_time
    if command -v hyperfine >/dev/null; then
        hyperfine --runs "$runs" --warmup 1 --ignore-failure --style none --export-json "$json" \
            "$command >/dev/null 2>&1" >/dev/null
        sed -n 's/.*"median": *\([0-9.eE+-]*\).*/\1/p' "$json" | head -n 1
    else
        for i in $(seq "$runs"); do
            start_time=$(date +%s.%N)
            bash -c "$command" >/dev/null 2>&1 || true
            end_time=$(date +%s.%N)
            awk -v s="$start_time" -v e="$end_time" 'BEGIN { printf "%.4f\n", e - s }'
        done | median_of
    fi
}

say "cache-search-bench: timing $runs runs of each command ($(command -v hyperfine >/dev/null &&
    echo hyperfine || echo 'date +%s.%N'))"
medians=()
for i in "${!commands[@]}"; do
    medians+=("$(time_command "${commands[$i]}")")
done

# --- report ----------------------------------------------------------------------------------
echo "cache: $pages pages, $bytes bytes, query \"$query\"; $(nproc) processors"
echo "peers: $(grep --version | head -n 1); $(rg --version | head -n 1)"
echo
for i in "${!commands[@]}"; do
    printf '%-22s median %8.3f s   %6d pages listed\n' "${names[$i]}" "${medians[$i]}" \
        "${counts[$i]}"
done
echo
for ours in 0 1; do
    line=$(printf '%-22s' "${names[$ours]}")
    for peer in 2 3 4 5; do
        line+=$(awk -v a="${medians[$ours]}" -v b="${medians[$peer]}" -v n="${names[$peer]}" \
            'BEGIN { printf "   %.2f x %s", a / b, n }')
    done
    echo "$line"
done
