#!/usr/bin/env bash
# Crawls a wide generated site (by default 100,013 pages: 6 levels of 20,000 pages, each linking
# about 20 pages met before it; the start page alone links 20,000, four times what the download
# queue holds) with sitewend-cli and with wget2, both against the same nginx on 127.0.0.1, and
# prints for each: the pages fetched, the links sitewend reported, peak memory (maximum resident
# set size from /usr/bin/time -v), CPU time (user + system) and wall time; whether both fetched the
# same set of page addresses, with the differences; then each target as a line ending in "met" or
# "NOT MET":
#   time:     sitewend's wall time at most 1.0x wget2's on the largest site
#   memory:   sitewend's peak RSS at most 1.0x wget2's on the largest site
# and with --growth, which first runs a site of a tenth of the pages per level (10,013 pages by
# default), whether sitewend grows linearly from the small site to the large one, "linear" being:
# scaled to exactly 10 times the pages, the large crawl takes at most 12 times the wall time of the
# small one, and its peak RSS is at most 12 times the small one's (20% slack over 10x, for the
# larger sets and queues). Beside the memory line stands the memory per page of each crawl above
# a crawl that fetches nothing (a start address nginx answers 404 to: the program and its
# libraries, what no page count changes), for information: at 10,000 pages that part is about a
# megabyte, as small as the noise of the floor itself, so no target rests on it.
#
# usage: bench/wide-crawl-bench.sh [--levels L] [--pages-per-level K] [--links E] [--seed S]
#                                  [--threads N] [--runs R] [--growth] [--keep]
#   --levels           levels of the generated page tree, start page included (default 6)
#   --pages-per-level  pages on each level below the start page (default 20000)
#   --links            extra links of each tree page to pages met before it (default 20)
#   --seed             seed of the generated site (default 1)
#   --threads          downloads at once for both tools (default 6)
#   --runs             crawls of each tool per site, alternating; the median wall and CPU time
#                      and peak RSS count (default 1)
#   --growth           also crawl a site of K/10 pages per level first (and a missing page, the
#                      memory floor), and check linear growth
#   --keep             keep the work folder (site, logs, outputs) and print its path
#
# sitewend-cli and generate_site are taken from $SITEWEND_BUILD/bin (default build/release),
# configured as a Release build and built there when missing. Installs what it misses (wget2,
# time, nginx-light) through scripts/install-deps. Exit status 0 whether or not the targets are
# met; 1 when a crawl fails. Not part of ctest.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
levels=6
per_level=20000
links=20
seed=1
threads=6
runs=1
growth=0
keep=0

while [[ $# -gt 0 ]]; do
    case "$1" in
        --levels) levels=$2; shift 2 ;;
        --pages-per-level) per_level=$2; shift 2 ;;
        --links) links=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --growth) growth=1; shift ;;
        --keep) keep=1; shift ;;
        -h|--help)
            awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
            exit 0 ;;
        *) echo "wide-crawl-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
if ((growth && per_level < 10)); then
    echo "wide-crawl-bench: --growth needs at least 10 pages per level" >&2
    exit 2
fi
if ((runs < 1)); then
    echo "wide-crawl-bench: --runs must be at least 1" >&2
    exit 2
fi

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

# --- measuring -------------------------------------------------------------------------------
# A request counts as a page fetched when it got 200 and its path ends in .html (query allowed)
# or in '/'. Each tool's page addresses go to <name>.pages, sorted and unique.
count_pages() {
    local name=$1
    awk -F'\t' '$1 == 200 && ($3 ~ /\.html(\?.*)?$/ || $3 ~ /\/$/) { print $3 }' \
        "$work/nginx/access.log" | sort -u >"$work/out/$name.pages"
    count_requests
}

# Peak RSS in KiB, CPU time (user + system) and wall time in seconds from a /usr/bin/time -v report.
rss_of() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
cpu_of() {
    awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { printf "%.2f\n", u + s }' "$1"
}
wall_of() {
    awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, p, ":"); s = 0
        for (i = 1; i <= n; i++) s = s * 60 + p[i]
        printf "%.2f\n", s
    }' "$1"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", (b > 0) ? a / b : 0 }'; }
# verdict VALUE LIMIT: "met" when VALUE <= LIMIT.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "met" : "NOT MET" }'; }

# crawl_sitewend NAME DEPTH [ADDRESS]: one crawl of ADDRESS (default $url) into out/NAME.*.
crawl_sitewend() {
    local name=$1 depth=$2 address=${3:-$url}
    : >"$work/nginx/access.log"
    rm -rf "$work/home" && mkdir -p "$work/home"
    sw_status=0
    SITEWEND_HOME="$work/home" /usr/bin/time -v -o "$work/out/$name.time" \
        "$cli" crawl "$address" --depth "$depth" --follow site --tick-ms 1 --eager \
        --threads "$threads" --out "$work/out/$name.txt" 2>"$work/out/$name.err" || sw_status=$?
    if [[ $sw_status -ne 0 ]]; then
        say "wide-crawl-bench: sitewend-cli failed with exit code $sw_status"
        tail -n 20 "$work/out/$name.err" >&2
        exit 1
    fi
    sleep 0.2
}

# crawl_wget2 NAME: one crawl of $url into out/NAME.time; its files go to a folder of their own,
# removed with the work folder (removing 100,000 files takes longer than the crawl).
crawl_wget2() {
    local name=$1
    : >"$work/nginx/access.log"
    /usr/bin/time -v -o "$work/out/$name.time" \
        wget2 -q -r -l 50 --no-parent --robots=off --max-threads="$threads" --filter-urls \
        --reject=gif,jpg,png,pdf,txt -P "$work/files/$name" "$url" || true
    sleep 0.2
}

# run_shape LABEL PER_LEVEL: generates the site and crawls it $runs times with each tool; prints
# its table and sets pages_<LABEL>, and sw_/w2_ wall, cpu and rss of <LABEL> (medians).
declare -A result
run_shape() {
    local label=$1 k=$2 r
    say "wide-crawl-bench: generating the site ($label: $levels levels of $k pages)"
    rm -rf "$work/site" && mkdir -p "$work/site"
    local site_info site_pages site_depth site_bytes link_lines
    site_info=$("$generator" --origin "$origin" --seed "$seed" --levels "$levels" \
        --pages "$k" --links "$links" "$work/site")
    site_pages=$(awk '$1 == "pages" { print $2 }' <<<"$site_info")
    site_depth=$(awk '$1 == "depth" { print $2 }' <<<"$site_info")
    site_bytes=$(du -sb "$work/site" | cut -f1)
    link_lines=$(grep -rhoi '<a [^>]*href' "$work/site" | wc -l)
    result[$label.pages]=$site_pages

    if ((growth)) && [[ $label == "${small_label:-}" ]]; then
        say "wide-crawl-bench: crawling a missing page with sitewend-cli (the memory floor)"
        crawl_sitewend no-page 1 "$origin/wide-crawl-bench-missing.html"
        result[floor.rss]=$(rss_of "$work/out/no-page.time")
    fi
    for ((r = 1; r <= runs; r++)); do
        say "wide-crawl-bench: $label: crawling with sitewend-cli ($r of $runs)"
        crawl_sitewend "sitewend-$label-$r" 50
        read -r sw_requests sw_pages sw_failed < <(count_pages sitewend)
        say "wide-crawl-bench: $label: crawling with wget2 ($r of $runs)"
        crawl_wget2 "wget2-$label-$r"
        read -r w2_requests w2_pages w2_failed < <(count_pages wget2)
    done
    local tool
    for tool in sitewend wget2; do
        result[$label.$tool.wall]=$(for ((r = 1; r <= runs; r++)); do
            wall_of "$work/out/$tool-$label-$r.time"; done | median)
        result[$label.$tool.cpu]=$(for ((r = 1; r <= runs; r++)); do
            cpu_of "$work/out/$tool-$label-$r.time"; done | median)
        result[$label.$tool.rss]=$(for ((r = 1; r <= runs; r++)); do
            rss_of "$work/out/$tool-$label-$r.time"; done | median)
    done
    local last="$work/out/sitewend-$label-$runs"
    local sw_links sw_errors sw_waiting
    sw_links=$(wc -l <"$last.txt")
    sw_errors=$(grep -c '^error: ' "$last.err" || true)
    # The progress line is rewritten in place with CR; its "queued" figure counts the overflow too.
    sw_waiting=$(tr '\r' '\n' <"$last.err" |
        awk '$1 == "queued" && $2 > most { most = $2 } END { print most + 0 }')

    echo "== $label site: $site_pages pages (depth $site_depth), $link_lines <a href> links," \
        "$((site_bytes / 1024)) KiB"
    if ((runs > 1)); then
        echo "   (medians of $runs crawls of each tool; requests and pages of the last ones)"
    fi
    printf '%-10s %10s %10s %10s %12s %14s %10s %10s\n' tool requests pages "not 200" \
        "links seen" "peak RSS" "CPU time" "wall time"
    printf '%-10s %10d %10d %10d %12d %10d KiB %8.2f s %8.2f s\n' sitewend "$sw_requests" \
        "$sw_pages" "$sw_failed" "$sw_links" "${result[$label.sitewend.rss]}" \
        "${result[$label.sitewend.cpu]}" "${result[$label.sitewend.wall]}"
    printf '%-10s %10d %10d %10d %12s %10d KiB %8.2f s %8.2f s\n' wget2 "$w2_requests" \
        "$w2_pages" "$w2_failed" "-" "${result[$label.wget2.rss]}" \
        "${result[$label.wget2.cpu]}" "${result[$label.wget2.wall]}"
    echo "sitewend: $sw_errors errors reported; most addresses waiting at once: $sw_waiting"
    local only_sw only_w2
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
    echo
}

# A label by the page count: "10k", "100k", or the count itself.
label_of() {
    local k=$1 pages=$((1 + (levels - 1) * $1 + 12))
    if ((pages % 1000 < 100 && pages >= 1000)); then
        echo "$((pages / 1000))k"
    else
        echo "$pages"
    fi
}

# --- crawls ----------------------------------------------------------------------------------
echo "served by $(/usr/sbin/nginx -v 2>&1 | sed 's/.*: //') on $origin;" \
    "peer: $(wget2 --version 2>/dev/null | head -n 1)"
echo "sitewend: crawl --depth 50 --follow site --tick-ms 1 --eager --threads $threads" \
    "(queue limit 5000)"
echo "wget2:    -r -l 50 --no-parent --robots=off --max-threads=$threads" \
    "--filter-urls --reject=gif,jpg,png,pdf,txt"
echo
large_label=$(label_of "$per_level")
small_label=""
if ((growth)); then
    small_label=$(label_of $((per_level / 10)))
    run_shape "$small_label" $((per_level / 10))
fi
run_shape "$large_label" "$per_level"

# --- targets ---------------------------------------------------------------------------------
L=$large_label
time_ratio=$(ratio "${result[$L.sitewend.wall]}" "${result[$L.wget2.wall]}")
rss_ratio=$(ratio "${result[$L.sitewend.rss]}" "${result[$L.wget2.rss]}")
echo "$L pages: time ${time_ratio}x wget2 (target <= 1.0x): $(verdict "$time_ratio" 1.0)"
echo "$L pages: peak RSS ${rss_ratio}x wget2 (target <= 1.0x): $(verdict "$rss_ratio" 1.0)"
if ((growth)); then
    S=$small_label
    # Scaled to exactly ten times the pages of the small site.
    scale=$(awk -v a="${result[$L.pages]}" -v b="${result[$S.pages]}" 'BEGIN { print 10 * b / a }')
    time_growth=$(awk -v a="${result[$L.sitewend.wall]}" -v b="${result[$S.sitewend.wall]}" \
        -v s="$scale" 'BEGIN { printf "%.1f\n", (b > 0) ? s * a / b : 0 }')
    memory_growth=$(awk -v a="${result[$L.sitewend.rss]}" -v b="${result[$S.sitewend.rss]}" \
        -v s="$scale" 'BEGIN { printf "%.1f\n", (b > 0) ? s * a / b : 0 }')
    floor=${result[floor.rss]}
    # Bytes per page above the floor.
    per_page() { awk -v r="$1" -v f="$floor" -v p="$2" 'BEGIN { printf "%.0f\n", (r - f) * 1024 / p }'; }
    small_per_page=$(per_page "${result[$S.sitewend.rss]}" "${result[$S.pages]}")
    large_per_page=$(per_page "${result[$L.sitewend.rss]}" "${result[$L.pages]}")
    w2_time_growth=$(awk -v a="${result[$L.wget2.wall]}" -v b="${result[$S.wget2.wall]}" \
        -v s="$scale" 'BEGIN { printf "%.1f\n", (b > 0) ? s * a / b : 0 }')
    cpu_growth=$(awk -v a="${result[$L.sitewend.cpu]}" -v b="${result[$S.sitewend.cpu]}" \
        -v s="$scale" 'BEGIN { printf "%.1f\n", (b > 0) ? s * a / b : 0 }')
    echo "growth $S -> $L: time x$time_growth per 10x pages (target linear, <= 12x):" \
        "$(verdict "$time_growth" 12)  (wget2: x$w2_time_growth; sitewend CPU time: x$cpu_growth)"
    echo "growth $S -> $L: peak RSS x$memory_growth per 10x pages (target linear, <= 12x):" \
        "$(verdict "$memory_growth" 12)  (above a crawl of no page, $floor KiB:" \
        "$small_per_page bytes per page at $S, $large_per_page at $L)"
fi
