#!/usr/bin/env bash
# Times sitewend-cli crawling a generated site of about 1,000 pages against wget2 crawling the same
# site, as over a network: nginx serves the site on 127.0.0.1 over http and over https with HTTP/2
# (a certificate of a test CA made for the run), and bench/latencyproxy.py relays each connection
# with a round trip of 40 ms. In one run it crawls:
#   relay-http   http through the relay
#   relay-https  https with HTTP/2 through the relay
#   loopback     http straight to nginx, without the relay
# each with sitewend-cli at its default settings (6 downloads at once), sitewend-cli with 32
# downloads at once, wget2 with 6 threads and wget2 with its default threads (5); and
#   memory       a crawl of about 10,000 pages on loopback by sitewend-cli (default settings) and
#                wget2 (6 threads), for their peak memory.
# It prints one table: wall time, the ratio to wget2 with 6 threads of the same section, the ideal
# of a section through the relay (pages x round trip / 6: six connections, one request per round
# trip) and the ratio to it, and from nginx's access log the requests, the pages fetched, the
# answers other than 200, the connections that carried a request and the protocol most requests
# used; and peak memory (maximum resident set size from /usr/bin/time) of every crawl. Then each
# target with its figure and "met" or "NOT MET": through the relay over https with HTTP/2,
# sitewend at its defaults and with --threads 32 (--many) each at most 1.0x wget2 at its defaults;
# through the relay over http, sitewend at most 1.05x the ideal; on loopback, sitewend at most
# 1.0x wget2, both at their defaults. Beside the http target it prints the floor of one
# connection through the relay: curl asking for one page 200 times on one kept-alive connection,
# the time a request costs a client that does nothing else.
#
# usage: bench/net-crawl-bench.sh [--pages N] [--memory-pages N] [--rtt MS] [--runs N]
#                                 [--many N] [--limit S] [--sections LIST] [--seed S] [--keep]
#                                 [--no-build]
#   --pages         pages of the site crawled through the relay and on loopback; the site has at
#                   least that many (default 1000)
#   --memory-pages  pages of the site of the memory section, at least (default 10000)
#   --rtt           round trip the relay adds, in milliseconds (default 40)
#   --runs          timed runs of each crawl; the median time is reported, the counts and the
#                   peak memory are those of the first run (default 1)
#   --many          downloads at once of the second sitewend-cli crawl (default 32)
#   --limit         seconds a crawl may take before it is interrupted (default 300)
#   --sections      comma-separated sections to run, of relay-http, relay-https, loopback and
#                   memory (default all four)
#   --seed          seed of the generated sites (default 1)
#   --keep          keep the work folder (sites, logs, outputs) and print its path; the access
#                   log of each crawl's first run is kept in logs/SECTION-CRAWL.log
#   --no-build      use the programs as built, without bringing them up to date first
#
# sitewend-cli and generate_site are taken from $SITEWEND_BUILD/bin (default build/release),
# configured there as a Release build without tests when it has no build yet, and brought up to
# date first (one compile job; a failed build falls back to the programs already built);
# $SITEWEND_CLI names another sitewend-cli, used as it is. Installs what it misses (wget2, time,
# openssl, python3, nginx-light) through scripts/install-deps. Everything stays on 127.0.0.1:
# both tools keep to the start site (sitewend: --follow site; wget2 stays on the start host), proxy
# variables are removed from their environment, and the test certificate names no OCSP responder
# (wget2 also gets --no-ocsp).
#
# Trusting the test CA: wget2 and sitewend-cli both get --ca-certificate for the https crawls.
# Not part of ctest.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
command_line="$0 $*"
pages=1000
memory_pages=10000
rtt=40
runs=1
many=32
limit=300
sections="relay-http,relay-https,loopback,memory"
seed=1
keep=0
build_first=1

while [[ $# -gt 0 ]]; do
    case "$1" in
        --pages) pages=$2; shift 2 ;;
        --memory-pages) memory_pages=$2; shift 2 ;;
        --rtt) rtt=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --many) many=$2; shift 2 ;;
        --limit) limit=$2; shift 2 ;;
        --sections) sections=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        --no-build) build_first=0; shift ;;
        -h|--help)
            awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
            exit 0 ;;
        *) echo "net-crawl-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
for value in "$pages" "$memory_pages" "$rtt" "$runs" "$many" "$limit" "$seed"; do
    if [[ ! $value =~ ^[0-9]+$ ]]; then
        echo "net-crawl-bench: \"$value\" is not a whole number" >&2
        exit 2
    fi
done
for section in ${sections//,/ }; do
    case "$section" in
        relay-http|relay-https|loopback|memory) ;;
        *) echo "net-crawl-bench: unknown section $section" >&2; exit 2 ;;
    esac
done
wanted() { [[ ",$sections," == *",$1,"* ]]; }

say() { printf '%s\n' "$*" >&2; }
# shellcheck source=bench/bench-nginx.sh
source "$repo/bench/bench-nginx.sh"
started=$(date +%s)

# --- packages and programs -------------------------------------------------------------------
"$repo/scripts/install-deps" wget2 time openssl python3 curl

build=${SITEWEND_BUILD:-$repo/build/release}
cli=${SITEWEND_CLI:-$build/bin/sitewend-cli}
generator="$build/bin/generate_site"
# Brought up to date on every run (nothing to do when it is), so that the figures are those of the
# sources; a build that fails falls back to the programs already built, with a warning.
targets=(generate_site)
[[ -n "${SITEWEND_CLI:-}" ]] || targets+=(sitewend-cli)
if [[ $build_first -eq 1 ]]; then
    say "net-crawl-bench: building ${targets[*]} in $build"
    if [[ ! -f "$build/build.ninja" ]]; then
        cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DSITEWEND_BUILD_TESTS=OFF >&2
    fi
    build_log="$build/net-crawl-bench-build.log"
    if ! cmake --build "$build" --target "${targets[@]}" -j 1 >"$build_log" 2>&1; then
        tail -n 20 "$build_log" >&2
        say "net-crawl-bench: the build failed; using the programs already built"
    fi
fi
for program in "$cli" "$generator"; do
    if [[ ! -x "$program" ]]; then
        say "net-crawl-bench: $program is missing"
        exit 1
    fi
done
python=$(command -v python3)

# --- workspace -------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/net-crawl-bench-XXXXXX")
relay_pids=()
cleanup() {
    local pid
    for pid in "${relay_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    stop_nginx
    if [[ $keep -eq 0 ]]; then
        rm -rf "$work"
    else
        say "net-crawl-bench: work folder kept: $work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$work/nginx" "$work/tls" "$work/run"

# --- test CA and server certificate ----------------------------------------------------------
# EC keys keep the handshakes cheap for both sides. The server certificate names 127.0.0.1 as
# its address and carries no OCSP or CA-issuer address, so no client has anywhere else to ask.
tls="$work/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=net-crawl-bench test CA" -keyout "$tls/ca.key" -out "$tls/ca.crt" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    >/dev/null 2>&1
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$tls/server.key" -out "$tls/server.csr" >/dev/null 2>&1
printf '%s\n' "subjectAltName=IP:127.0.0.1" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >"$tls/server.ext"
openssl x509 -req -days 2 -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
    -CAcreateserial -extfile "$tls/server.ext" -out "$tls/server.crt" >/dev/null 2>&1

# --- nginx -----------------------------------------------------------------------------------
# One server per site, each on its own port: every site names its own origin in a few absolute
# links, and the relay's port is that origin for the sites crawled through it.
bench_servers() {
    loop_port=$(pick_port)
    http_port=$(pick_port)
    https_port=$(pick_port)
    memory_port=$(pick_port)
    nginx_ports=("$loop_port" "$http_port" "$https_port" "$memory_port")
    cat <<CONF
    server {
        listen 127.0.0.1:$loop_port;
        root "$work/site-loopback";
    }
    server {
        listen 127.0.0.1:$http_port;
        root "$work/site-relay-http";
    }
    server {
        listen 127.0.0.1:$https_port ssl http2;
        ssl_certificate "$tls/server.crt";
        ssl_certificate_key "$tls/server.key";
        root "$work/site-relay-https";
    }
    server {
        listen 127.0.0.1:$memory_port;
        root "$work/site-memory";
    }
CONF
}
start_nginx net-crawl-bench bench_servers

# --- relays ----------------------------------------------------------------------------------
# start_relay TARGET_PORT: starts latencyproxy.py in front of TARGET_PORT and sets relay_port. It
# stops by itself after an hour should this script be killed without its cleanup.
start_relay() {
    local target=$1 pid i
    for _ in 1 2 3 4 5; do
        relay_port=$(pick_port)
        "$python" "$repo/bench/latencyproxy.py" "$relay_port" "$target" "$rtt" 3600 \
            </dev/null >>"$work/relay.log" 2>&1 &
        pid=$!
        for i in $(seq 200); do
            if accepts "$relay_port"; then
                relay_pids+=("$pid")
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    say "net-crawl-bench: the relay did not start"
    cat "$work/relay.log" >&2
    exit 1
}
start_relay "$http_port"
relay_http_port=$relay_port
start_relay "$https_port"
relay_https_port=$relay_port

# --- sites -----------------------------------------------------------------------------------
# generate_site FOLDER ORIGIN LEVELS PAGES: writes a site of at least PAGES pages with LEVELS
# levels and sets site_pages and site_depth. The site has 1 + (LEVELS - 1) * K + 12 pages for K
# pages per level.
generate_site() {
    local folder=$1 origin=$2 levels=$3 want=$4 per_level info
    per_level=$(((want - 13 + levels - 2) / (levels - 1)))
    ((per_level >= 1)) || per_level=1
    info=$("$generator" --origin "$origin" --seed "$seed" --levels "$levels" \
        --pages "$per_level" "$folder")
    site_pages=$(awk '$1 == "pages" { print $2 }' <<<"$info")
    site_depth=$(awk '$1 == "depth" { print $2 }' <<<"$info")
}

say "net-crawl-bench: generating the sites"
generate_site "$work/site-loopback" "http://127.0.0.1:$loop_port" 4 "$pages"
generate_site "$work/site-relay-http" "http://127.0.0.1:$relay_http_port" 4 "$pages"
# The generator writes http origins only; the https site names its origin with https.
generate_site "$work/site-relay-https" "http://127.0.0.1:$relay_https_port" 4 "$pages"
{ grep -rlZF "http://127.0.0.1:$relay_https_port" "$work/site-relay-https" || true; } |
    xargs -0 -r sed -i "s#http://\(127\.0\.0\.1:$relay_https_port\)#https://\1#g"
net_pages=$site_pages
net_depth=$site_depth
if wanted memory; then
    generate_site "$work/site-memory" "http://127.0.0.1:$memory_port" 5 "$memory_pages"
    memory_site_pages=$site_pages
    memory_depth=$site_depth
fi

proxyless=(env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY
    -u no_proxy -u NO_PROXY)

# --- crawls ----------------------------------------------------------------------------------
# Every crawl runs in a fresh "$work/run": sitewend-cli's program folder is run/home, wget2's
# HOME (its HSTS, HPKP and OCSP files) is run/home and its downloads go to run/out.

# sitewend_argv URL DEPTH [OPTION...]: sets argv to a sitewend-cli crawl at default settings.
sitewend_argv() {
    local url=$1 depth=$2 trust=()
    shift 2
    [[ $url != https:* ]] || trust=(--ca-certificate "$tls/ca.crt")
    argv=("${proxyless[@]}" SITEWEND_HOME="$work/run/home"
        "$cli" crawl "$url" --depth "$depth" --follow site "${trust[@]}" "$@")
}

# wget2_argv URL DEPTH [OPTION...]: sets argv to a wget2 crawl of the same pages: wget2's -l counts
# link hops from the start page, our depth counts the start page as 1. Only pages are compared:
# sitewend fetches nothing but pages, so wget2 skips images and documents (--filter-urls, else it
# downloads them and deletes them after) and does not ask for robots.txt.
wget2_argv() {
    local url=$1 depth=$2 tls_options=()
    shift 2
    [[ $url != https:* ]] || tls_options=(--ca-certificate="$tls/ca.crt" --no-ocsp)
    # shellcheck disable=SC2054 # the commas belong to --reject's value
    argv=("${proxyless[@]}" HOME="$work/run/home" wget2 -q -r -l $((depth - 1)) --no-parent
        --robots=off --filter-urls --reject=gif,jpg,png,pdf,txt "${tls_options[@]}"
        -P "$work/run/out" "$@" "$url")
}

# One row of the report per crawl, in these arrays.
row_section=()
row_name=()
row_time=()
row_rss=()
row_counts=()
row_status=()

median_of() {
    sort -g | awk '{ v[NR] = $1 }
        END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure SECTION NAME: runs argv --runs times and adds its row. The status is the first run's
# exit status, "timeout" when --limit interrupted it.
measure() {
    local section=$1 name=$2 run times=() status first_status=0 counts="" rss=0 seconds kib
    say "net-crawl-bench: $section: $name"
    for run in $(seq "$runs"); do
        rm -rf "$work/run" && mkdir -p "$work/run/home" "$work/run/out"
        : >"$work/nginx/access.log"
        status=0
        /usr/bin/time -f '%e %M' -o "$work/run/time" timeout -k 10 -s INT "$limit" "${argv[@]}" \
            >"$work/run/stdout" 2>"$work/run/stderr" || status=$?
        sleep 0.2
        read -r seconds kib < <(tail -n 1 "$work/run/time")
        times+=("$seconds")
        if [[ $run -eq 1 ]]; then
            first_status=$status
            [[ $status -ne 124 ]] || first_status=timeout
            rss=$kib
            counts="$(count_requests) $(count_connections)"
            if ((keep)); then
                mkdir -p "$work/logs"
                cp "$work/nginx/access.log" "$work/logs/$section-${name//[^a-z0-9=-]/_}.log"
            fi
            if grep -q '^error: ' "$work/run/stderr"; then
                say "  $(grep -c '^error: ' "$work/run/stderr") errors, the first:"
                grep -m 3 '^error: ' "$work/run/stderr" | sed 's/^/    /' >&2
            fi
        fi
    done
    row_section+=("$section")
    row_name+=("$name")
    row_time+=("$(printf '%s\n' "${times[@]}" | median_of)")
    row_rss+=("$rss")
    row_counts+=("$counts")
    row_status+=("$first_status")
}

# crawl_section SECTION URL DEPTH: the four crawls of a section; wget2 with 6 threads first, the
# reference of the section's ratios.
crawl_section() {
    local section=$1 url=$2 depth=$3 relay_options=()
    # The relay accepts a connection before it reaches nginx, so TCP Fast Open would only add a
    # fallback.
    [[ $section == loopback ]] || relay_options=(--no-tcp-fastopen)
    wget2_argv "$url" "$depth" --max-threads=6 "${relay_options[@]}"
    measure "$section" "wget2 --max-threads=6"
    wget2_argv "$url" "$depth" "${relay_options[@]}"
    measure "$section" "wget2 (default threads)"
    sitewend_argv "$url" "$depth"
    measure "$section" "sitewend (default)"
    sitewend_argv "$url" "$depth" --threads "$many"
    measure "$section" "sitewend --threads $many"
}

# The floor of one connection through the relay: a client that does nothing but ask, curl with
# 200 requests for the start page one after the other on one kept-alive connection. Its time per
# request above the round trip is what the relay, nginx and the machine add to every request.
floor_ms=""
if wanted relay-http; then
    floor_urls=()
    for _ in $(seq 200); do
        floor_urls+=(-o /dev/null "http://127.0.0.1:$relay_http_port/index.html")
    done
    floor_start=$(date +%s.%N)
    "${proxyless[@]}" curl -s "${floor_urls[@]}"
    floor_ms=$(awk -v s="$floor_start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", (e - s) * 1000 / 200 }')
fi

! wanted relay-http ||
    crawl_section relay-http "http://127.0.0.1:$relay_http_port/index.html" "$net_depth"
! wanted relay-https ||
    crawl_section relay-https "https://127.0.0.1:$relay_https_port/index.html" "$net_depth"
! wanted loopback || crawl_section loopback "http://127.0.0.1:$loop_port/index.html" "$net_depth"
if wanted memory; then
    wget2_argv "http://127.0.0.1:$memory_port/index.html" "$memory_depth" --max-threads=6
    measure memory "wget2 --max-threads=6"
    sitewend_argv "http://127.0.0.1:$memory_port/index.html" "$memory_depth"
    measure memory "sitewend (default)"
fi

# --- report ----------------------------------------------------------------------------------
ideal=$(awk -v n="$net_pages" -v r="$rtt" 'BEGIN { printf "%.2f", n * r / 1000 / 6 }')
echo "run: $command_line"
echo "sitewend-cli: $cli (built $(date -r "$cli" '+%F %T'))"
echo "peer: $(wget2 --version 2>/dev/null | head -n 1)"
echo "server: $(/usr/sbin/nginx -v 2>&1 | sed 's/.*: //'), http and https with HTTP/2 on 127.0.0.1"
echo "site: $net_pages pages, depth $net_depth (wget2 -l $((net_depth - 1)));" \
    "relay: latencyproxy.py, round trip $rtt ms; ideal through the relay:" \
    "$net_pages pages x $rtt ms / 6 = $ideal s"
if wanted memory; then
    echo "memory site: $memory_site_pages pages, depth $memory_depth, on loopback"
fi
echo "median of $runs run(s); x wget2: time / time of wget2 --max-threads=6 in the same section;" \
    "conns: connections that carried a request"
echo
printf '%-12s %-24s %8s %7s %7s %8s %7s %7s %6s %-9s %9s %7s\n' section crawl "time s" \
    "x wget2" "x ideal" requests pages "not 200" conns protocol "RSS KiB" exit
reference=""
for i in "${!row_name[@]}"; do
    read -r requests fetched failed connections protocol <<<"${row_counts[$i]}"
    if [[ ${row_name[$i]} == "wget2 --max-threads=6" ]]; then
        reference=${row_time[$i]}
    fi
    x_ideal="-"
    if [[ ${row_section[$i]} == relay-* ]]; then
        x_ideal=$(awk -v t="${row_time[$i]}" -v i="$ideal" 'BEGIN { printf "%.2f", t / i }')
    fi
    x_wget2=$(awk -v t="${row_time[$i]}" -v r="$reference" \
        'BEGIN { if (r > 0) printf "%.2f", t / r; else print "-" }')
    printf '%-12s %-24s %8.2f %7s %7s %8d %7d %7d %6d %-9s %9d %7s\n' "${row_section[$i]}" \
        "${row_name[$i]}" "${row_time[$i]}" "$x_wget2" "$x_ideal" "$requests" "$fetched" \
        "$failed" "$connections" "$protocol" "${row_rss[$i]}" "${row_status[$i]}"
done
echo

# --- targets ---------------------------------------------------------------------------------
# time_of SECTION NAME: the median time of that crawl, empty when it did not run.
time_of() {
    local i
    for i in "${!row_name[@]}"; do
        if [[ ${row_section[$i]} == "$1" && ${row_name[$i]} == "$2" ]]; then
            echo "${row_time[$i]}"
            return
        fi
    done
}
# target LABEL TIME REFERENCE REFERENCE_NAME LIMIT: one line with the ratio and "met" or "NOT MET".
target() {
    local label=$1 time=$2 reference=$3 name=$4 limit=$5
    if [[ -z $time || -z $reference ]]; then
        return
    fi
    awk -v l="$label" -v t="$time" -v r="$reference" -v n="$name" -v m="$limit" 'BEGIN {
        ratio = r > 0 ? t / r : 1e9
        printf "%s: %.2f s, %.2fx %s (target <= %sx): %s\n", l, t, ratio, n, m,
            ratio <= m + 0.005 ? "met" : "NOT MET" }'
}
echo "targets:"
target "https + HTTP/2 at $rtt ms, default settings on both" \
    "$(time_of relay-https "sitewend (default)")" \
    "$(time_of relay-https "wget2 (default threads)")" "wget2" 1.0
target "https + HTTP/2 at $rtt ms, sitewend --threads $many" \
    "$(time_of relay-https "sitewend --threads $many")" \
    "$(time_of relay-https "wget2 (default threads)")" "wget2" 1.0
target "http at $rtt ms, default settings" "$(time_of relay-http "sitewend (default)")" \
    "$ideal" "the ideal" 1.05
if [[ -n $floor_ms ]]; then
    echo "  floor of one connection through the relay (curl, 200 requests one after the other):" \
        "$floor_ms ms a request, $(awk -v f="$floor_ms" -v r="$rtt" 'BEGIN { printf "%.2f", f / r }')x" \
        "the round trip; six such connections take" \
        "$(awk -v f="$floor_ms" -v r="$rtt" 'BEGIN { printf "%.2f", f / r }')x the ideal"
fi
target "loopback http, default settings on both" "$(time_of loopback "sitewend (default)")" \
    "$(time_of loopback "wget2 (default threads)")" "wget2" 1.0
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg);" \
    "whole run $(($(date +%s) - started)) s"
