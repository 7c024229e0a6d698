#!/usr/bin/env bash
# Crawls a wide generated site (by default 20,013 pages, each linking about 60 others; the start
# page alone links 10,000, twice what the download queue holds) once with sitewend-cli and once with
# wget2, both against the same nginx on 127.0.0.1, and prints for each: the pages fetched, the
# links sitewend reported, peak memory (maximum resident set size from /usr/bin/time -v) and wall
# time; then whether both fetched the same set of page addresses, with the differences.
#
# usage: bench/wide-crawl-bench.sh [--levels L] [--pages-per-level K] [--links E] [--seed S]
#                                  [--threads N] [--keep]
#   --levels           levels of the generated page tree, start page included (default 3)
#   --pages-per-level  pages on each level below the start page (default 10000)
#   --links            extra links of each tree page to pages met before it (default 60)
#   --seed             seed of the generated site (default 1)
#   --threads          downloads at once for both tools (default 6)
#   --keep             keep the work folder (site, logs, outputs) and print its path
#
# sitewend-cli and generate_site are taken from $SITEWEND_BUILD/bin (default build/release),
# configured as a Release build and built there when missing. Installs what it misses (wget2,
# time, nginx-light) through scripts/install-deps. Not part of ctest.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
levels=3
per_level=10000
links=60
seed=1
threads=6
keep=0

while [[ $# -gt 0 ]]; do
    case "$1" in
        --levels) levels=$2; shift 2 ;;
        --pages-per-level) per_level=$2; shift 2 ;;
        --links) links=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help)
            awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
            exit 0 ;;
        *) echo "wide-crawl-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done

say() { printf '%s\n' "$*" >&2; }
# shellcheck source=bench/bench-nginx.sh
source "$repo/bench/bench-nginx.sh"

# --- packages and programs -------------------------------------------------------------------
"$repo/scripts/install-deps" wget2 time

build=${SITEWEND_BUILD:-$repo/build/release}
cli="$build/bin/sitewend-cli"
generator="$build/bin/generate_site"
if [[ ! -x "$cli" || ! -x "$generator" ]]; then
    say "wide-crawl-bench: building sitewend-cli and generate_site in $build"
    if [[ ! -f "$build/build.ninja" ]]; then
        cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
    fi
    cmake --build "$build" --target sitewend-cli generate_site >&2
fi

# --- workspace -------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/wide-crawl-bench-XXXXXX")
cleanup() {
    stop_nginx
    if [[ $keep -eq 0 ]]; then
        rm -rf "$work"
    else
        say "wide-crawl-bench: work folder kept: $work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$work/site" "$work/nginx" "$work/out" "$work/home"

# --- nginx -----------------------------------------------------------------------------------
start_nginx wide-crawl-bench
url="$origin/index.html"

say "wide-crawl-bench: generating the site"
site_info=$("$generator" --origin "$origin" --seed "$seed" --levels "$levels" \
    --pages "$per_level" --links "$links" "$work/site")
site_pages=$(awk '$1 == "pages" { print $2 }' <<<"$site_info")
site_depth=$(awk '$1 == "depth" { print $2 }' <<<"$site_info")
site_bytes=$(du -sb "$work/site" | cut -f1)
link_lines=$(grep -rhoi '<a [^>]*href' "$work/site" | wc -l)

# --- crawls ----------------------------------------------------------------------------------
# A request counts as a page fetched when it got 200 and its path ends in .html (query allowed)
# or in '/'. Each tool's page addresses go to <name>.pages, sorted and unique.
count_pages() {
    local name=$1
    awk -F'\t' '$1 == 200 && ($3 ~ /\.html(\?.*)?$/ || $3 ~ /\/$/) { print $3 }' \
        "$work/nginx/access.log" | sort -u >"$work/out/$name.pages"
    count_requests
}

# Peak RSS in KiB and wall time in seconds from a /usr/bin/time -v report.
rss_of() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
wall_of() {
    awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, p, ":"); s = 0
        for (i = 1; i <= n; i++) s = s * 60 + p[i]
        printf "%.2f\n", s
    }' "$1"
}

say "wide-crawl-bench: crawling with sitewend-cli"
: >"$work/nginx/access.log"
status=0
SITEWEND_HOME="$work/home" /usr/bin/time -v -o "$work/out/sitewend.time" \
    "$cli" crawl "$url" --depth 50 --follow site --tick-ms 1 --eager --threads "$threads" \
    --out "$work/out/sitewend.txt" 2>"$work/out/sitewend.err" || status=$?
if [[ $status -ne 0 ]]; then
    say "wide-crawl-bench: sitewend-cli failed with exit code $status"
    tail -n 20 "$work/out/sitewend.err" >&2
    exit 1
fi
sleep 0.2
read -r sw_requests sw_pages sw_failed < <(count_pages sitewend)
sw_links=$(wc -l <"$work/out/sitewend.txt")
sw_errors=$(grep -c '^error: ' "$work/out/sitewend.err" || true)
# The progress line is rewritten in place with CR; its "queued" figure counts the overflow too.
sw_waiting=$(tr '\r' '\n' <"$work/out/sitewend.err" |
    awk '$1 == "queued" && $2 > most { most = $2 } END { print most + 0 }')

say "wide-crawl-bench: crawling with wget2"
: >"$work/nginx/access.log"
status=0
/usr/bin/time -v -o "$work/out/wget2.time" \
    wget2 -q -r -l 50 --no-parent --robots=off --max-threads="$threads" --filter-urls \
    --reject=gif,jpg,png,pdf,txt -P "$work/out/wget2" "$url" || status=$?
sleep 0.2
read -r w2_requests w2_pages w2_failed < <(count_pages wget2)

# --- report ----------------------------------------------------------------------------------
echo "site: $site_pages pages (depth $site_depth), $link_lines <a href> links, $((site_bytes / 1024)) KiB," \
    "served by $(/usr/sbin/nginx -v 2>&1 | sed 's/.*: //') on $origin"
echo "peer: $(wget2 --version 2>/dev/null | head -n 1) (exit status $status)"
echo "sitewend: crawl --depth 50 --follow site --tick-ms 1 --eager --threads $threads" \
    "(queue limit 5000)"
echo "wget2:    -r -l 50 --no-parent --robots=off --max-threads=$threads" \
    "--filter-urls --reject=gif,jpg,png,pdf,txt"
echo
printf '%-10s %10s %10s %10s %14s %12s %10s\n' tool requests pages "not 200" "links seen" \
    "peak RSS" "wall time"
printf '%-10s %10d %10d %10d %14d %9d KiB %8.2f s\n' sitewend "$sw_requests" "$sw_pages" \
    "$sw_failed" "$sw_links" "$(rss_of "$work/out/sitewend.time")" \
    "$(wall_of "$work/out/sitewend.time")"
printf '%-10s %10d %10d %10d %14s %9d KiB %8.2f s\n' wget2 "$w2_requests" "$w2_pages" \
    "$w2_failed" "-" "$(rss_of "$work/out/wget2.time")" "$(wall_of "$work/out/wget2.time")"
echo "sitewend: $sw_errors errors reported; most addresses waiting at once: $sw_waiting"
echo
only_sw=$(comm -23 "$work/out/sitewend.pages" "$work/out/wget2.pages")
only_w2=$(comm -13 "$work/out/sitewend.pages" "$work/out/wget2.pages")
if [[ -z "$only_sw" && -z "$only_w2" ]]; then
    echo "page addresses: equal ($(wc -l <"$work/out/sitewend.pages") addresses)"
else
    echo "page addresses: NOT equal"
    # At most 20 addresses of each side are listed.
    echo "  only sitewend ($(grep -c . <<<"$only_sw" || true)):"
    [[ -z "$only_sw" ]] || sed -n '1,20s/^/    /p' <<<"$only_sw"
    echo "  only wget2 ($(grep -c . <<<"$only_w2" || true)):"
    [[ -z "$only_w2" ]] || sed -n '1,20s/^/    /p' <<<"$only_w2"
fi
