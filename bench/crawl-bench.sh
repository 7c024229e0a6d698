#!/usr/bin/env bash
# Times a sitewend-cli crawl of a generated site of about 2,000 pages against wget2 and wget
# crawling the same site, in one run: nginx serves the site on 127.0.0.1, each tool crawls it with
# 6 parallel downloads where it has them, and the script prints each tool's median time, the
# ratios sitewend/wget2 and sitewend/wget, and how many requests each tool made (from nginx's
# access log), so that the times compare like with like.
#
# usage: bench/crawl-bench.sh [--runs N] [--levels L] [--pages-per-level K] [--seed S]
#                             [--peers-only]
#   --runs             timed runs of each command; the median is reported (default 3)
#   --levels           levels of the generated page tree, start page included (default 5)
#   --pages-per-level  pages on each level below the start page (default 500)
#   --seed             seed of the generated site (default 1)
#   --peers-only       time wget2 and wget only (no sitewend-cli needed)
#
# sitewend-cli is taken from build/release/bin or build/ci/bin (built in build/release when
# neither has it), or from $SITEWEND_CLI when that is set.
# Installs what it misses (wget2, wget, nginx-light) through scripts/install-deps.
# Uses hyperfine when it is installed, else date +%s.%N around each run. Everything runs on
# 127.0.0.1; the site's links to another host are never followed (sitewend: --follow site; wget
# and wget2 stay on the start host unless told otherwise).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=3
levels=5
per_level=500
seed=1
peers_only=0
threads=6

while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --levels) levels=$2; shift 2 ;;
        --pages-per-level) per_level=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --peers-only) peers_only=1; shift ;;
        -h|--help)
            awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
            exit 0 ;;
        *) echo "crawl-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done

say() { printf '%s\n' "$*" >&2; }
# shellcheck source=bench/bench-nginx.sh
source "$repo/bench/bench-nginx.sh"

# --- packages --------------------------------------------------------------------------------
"$repo/scripts/install-deps" wget2 wget

# --- workspace -------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/crawl-bench-XXXXXX")
cleanup() {
    stop_nginx
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$work/site" "$work/nginx" "$work/out" "$work/home"

# --- programs --------------------------------------------------------------------------------
find_built() {
    local dir
    for dir in build/release/bin build/ci/bin; do
        if [[ -x "$repo/$dir/$1" ]]; then
            echo "$repo/$dir/$1"
            return 0
        fi
    done
    return 1
}

configure_release() {
    "$repo/scripts/install-deps"
    if [[ ! -f "$repo/build/release/build.ninja" ]]; then
        cmake -S "$repo" -B "$repo/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DSITEWEND_BUILD_TESTS=OFF >&2
    fi
}

cli=""
if [[ $peers_only -eq 0 ]]; then
    if [[ -n "${SITEWEND_CLI:-}" ]]; then
        cli=$SITEWEND_CLI
    elif ! cli=$(find_built sitewend-cli); then
        say "crawl-bench: building sitewend-cli in build/release"
        configure_release
        cmake --build "$repo/build/release" --target sitewend-cli >&2
        cli="$repo/build/release/bin/sitewend-cli"
    fi
fi

if ! generator=$(find_built generate_site); then
    if [[ -f "$repo/build/release/build.ninja" ]] &&
        cmake --build "$repo/build/release" --target generate_site >/dev/null 2>&1; then
        generator="$repo/build/release/bin/generate_site"
    else
        # The bench folder may not be part of the build yet: compile the generator directly.
        say "crawl-bench: compiling generate_site"
        g++ -std=c++20 -O2 -I"$repo" "$repo/bench/GenerateSite.cpp" \
            "$repo/tests/support/FixtureSite.cpp" -o "$work/generate_site"
        generator="$work/generate_site"
    fi
fi

# --- nginx -----------------------------------------------------------------------------------
start_nginx crawl-bench
url="$origin/index.html"

# The site names its own origin in a few absolute links, so it is written once the port is known.
site_info=$("$generator" --origin "$origin" --seed "$seed" --levels "$levels" \
    --pages "$per_level" "$work/site")
site_pages=$(awk '$1 == "pages" { print $2 }' <<<"$site_info")
depth=$(awk '$1 == "depth" { print $2 }' <<<"$site_info")

# Our depth counts the start page as 1 and follows links from pages of depth < N, so --depth N
# fetches pages 1..N. wget's and wget2's -l counts link hops from the start page (the start page
# is hop 0), so -l (N - 1) reaches the same pages.
wget_level=$((depth - 1))
# Only pages are compared: sitewend fetches nothing but pages, so the peers skip images and
# documents (wget2 only with --filter-urls: else it downloads them and deletes them after) and do
# not ask for robots.txt.
reject="gif,jpg,png,pdf,txt"

names=()
commands=()
prepares=()
if [[ $peers_only -eq 0 ]]; then
    names+=("sitewend (default tick)" "sitewend (--tick-ms 1)" "sitewend (--tick-ms 1 --eager)")
    base_cmd="SITEWEND_HOME='$work/home' '$cli' crawl '$url' --depth $depth --follow site"
    base_cmd+=" --threads $threads"
    commands+=("$base_cmd --out '$work/out/sitewend.txt' >/dev/null"
        "$base_cmd --tick-ms 1 --out '$work/out/sitewend.txt' >/dev/null"
        "$base_cmd --tick-ms 1 --eager --out '$work/out/sitewend.txt' >/dev/null")
    prepares+=("rm -f '$work/out/sitewend.txt'" "rm -f '$work/out/sitewend.txt'"
        "rm -f '$work/out/sitewend.txt'")
fi
names+=("wget2" "wget")
wget2_cmd="wget2 -q -r -l $wget_level --max-threads=$threads --no-parent --robots=off"
wget2_cmd+=" --filter-urls --reject=$reject -P '$work/out/wget2' '$url'"
wget_cmd="wget -q -r -l $wget_level --no-parent -e robots=off --reject=$reject"
wget_cmd+=" -P '$work/out/wget' '$url'"
commands+=("$wget2_cmd" "$wget_cmd")
prepares+=("rm -rf '$work/out/wget2'" "rm -rf '$work/out/wget'")

# --- counting run ----------------------------------------------------------------------------
# One run of each command with an empty access log, to count what it fetched (and to warm up).
# A request counts as a page when its path ends in .html (query allowed) or in '/'.
counts=()
for i in "${!commands[@]}"; do
    bash -c "${prepares[$i]}"
    : >"$work/nginx/access.log"
    status=0
    bash -c "${commands[$i]}" || status=$?
    if [[ $status -ne 0 && $i -lt 3 && $peers_only -eq 0 ]]; then
        say "crawl-bench: ${names[$i]} failed with exit code $status"
        exit 1
    fi
    sleep 0.2
    read -r requests pages failed < <(count_requests)
    counts+=("$requests requests, $pages pages with status 200, $failed not 200")
done

# --- timed runs ------------------------------------------------------------------------------
median_of() {
    sort -g | awk '{ v[NR] = $1 }
        END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

time_command() {
    local prepare=$1 command=$2 json="$work/hyperfine.json" i start end
    if command -v hyperfine >/dev/null; then
        hyperfine --runs "$runs" --ignore-failure --style none --export-json "$json" \
            --prepare "$prepare" "$command" >/dev/null
        sed -n 's/.*"median": *\([0-9.eE+-]*\).*/\1/p' "$json" | head -n 1
    else
        for i in $(seq "$runs"); do
            bash -c "$prepare"
            start=$(date +%s.%N)
            bash -c "$command" || true
            end=$(date +%s.%N)
            awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
        done | median_of
    fi
}

say "crawl-bench: timing $runs runs of each command ($(command -v hyperfine >/dev/null &&
    echo hyperfine || echo 'date +%s.%N'))"
medians=()
for i in "${!commands[@]}"; do
    medians+=("$(time_command "${prepares[$i]}" "${commands[$i]}")")
done

# --- report ----------------------------------------------------------------------------------
nginx_version=$(/usr/sbin/nginx -v 2>&1 | sed 's/.*: //')
echo "site: $site_pages pages, depth $depth, served by $nginx_version on $origin"
echo "peers: $(wget2 --version 2>/dev/null | head -n 1); $(wget --version | head -n 1)"
echo "crawl: --depth $depth (wget -l $wget_level), $threads downloads at once where supported"
echo
for i in "${!commands[@]}"; do
    printf '%-32s median %8.3f s   %s\n' "${names[$i]}" "${medians[$i]}" "${counts[$i]}"
done
echo
n=${#commands[@]}
wget2_time=${medians[$((n - 2))]}
wget_time=${medians[$((n - 1))]}
if [[ $peers_only -eq 0 ]]; then
    for i in 0 1 2; do
        awk -v name="${names[$i]}" -v ours="${medians[$i]}" -v w2="$wget2_time" -v w="$wget_time" \
            'BEGIN { printf "%-32s %.2f x wget2   %.2f x wget\n", name, ours / w2, ours / w }'
    done
else
    awk -v w2="$wget2_time" -v w="$wget_time" 'BEGIN { printf "wget2 / wget: %.2f\n", w2 / w }'
fi
