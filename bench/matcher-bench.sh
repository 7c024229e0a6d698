#!/usr/bin/env bash
# Measures the page text matcher against grep on the same bytes, in one run: the HTML pages of
# the Debian package debian-reference-en (about 2.3 MB in 16 files). Prints MB/s (10^6 bytes per
# CPU second) of PreparePageText and of matching with tag stripping off and on (from
# matcher_bench, built in Release in build/bench), of `grep -c -P` and `grep -c -F` over the same
# files, and the ratios, with the targets: matching with stripping off at least as fast as
# grep -P, stripping at least 300 MB/s on one core.
#
# Then what a search does with pages whose charset it must find, in MB/s of the bytes as
# received: decoding to UTF-8, decoding and stripping, and decoding, stripping and matching (a
# plain query matching case, the same in any letter case, the regular expression) over three
# corpora: the English pages above (UTF-8), the Russian pages of developers-reference-ru (UTF-8;
# Debian 12 has no Russian debian-reference), and those pages converted to windows-1251 with iconv
# (characters windows-1251 lacks transliterated or left out, the meta tag changed to name
# windows-1251). The plain query of the Russian corpora is --corpus-query (default a Cyrillic word
# found nowhere). Target: decoding, stripping and matching a plain query at least 300 MB/s on one
# core for every corpus.
#
# usage: bench/matcher-bench.sh [--corpus-query TEXT] [PLAIN_QUERY [REGEX]]
#   The defaults match nothing in these pages, so that every tool reads every byte (grep -c
#   always does; the matcher stops at a page's first hit). The plain query is given to grep -P
#   between \Q and \E, as the matcher compiles it.
#
# grep runs with LC_ALL=C (bytes, as the matcher matches them) and reads the file list several
# times over in each run (at least 50 MB), so that its start-up counts little; each grep figure is
# the best of 5 runs, in user + system CPU time. Installs what it misses through
# scripts/install-deps. matcher_bench is built in $SITEWEND_BENCH_BUILD when that is set.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
packages=(debian-reference-en developers-reference-ru)
folder=/usr/share/debian-reference
russian=/usr/share/developers-reference/ru
corpus_query=Ситевенд
if [[ "${1:-}" == --corpus-query ]]; then
    corpus_query=$2
    shift 2
fi
plain=${1:-Sitewend}
regex=${2:-'\b[0-9]{3}-[0-9]{4}\b'}
build=${SITEWEND_BENCH_BUILD:-"$repo/build/bench"}

say() { printf '%s\n' "$*" >&2; }

# --- packages --------------------------------------------------------------------------------
"$repo/scripts/install-deps" "${packages[@]}"

# --- build -----------------------------------------------------------------------------------
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DSITEWEND_BUILD_TESTS=OFF >&2
cmake --build "$build" --target matcher_bench -j "$(nproc)" >&2
bench="$build/bin/matcher_bench"

# --- the Russian corpora --------------------------------------------------------------------
mkdir -p "$work/ru-utf-8" "$work/ru-windows-1251"
cp "$russian"/*.html "$work/ru-utf-8/"
for page in "$work/ru-utf-8"/*.html; do
    iconv -c -f UTF-8 -t WINDOWS-1251//TRANSLIT "$page" |
        sed 's/<meta charset="utf-8" *\/>/<meta charset="windows-1251" \/>/' \
            >"$work/ru-windows-1251/$(basename "$page")"
done
if ! grep -q 'charset="windows-1251"' "$work/ru-windows-1251/index.html"; then
    say "matcher-bench: the Russian pages no longer declare their charset as expected"
    exit 1
fi
corpus_bytes() { cat "$1"/*.html | wc -c; }
# The share of a corpus's bytes that are Cyrillic letters in UTF-8.
cyrillic_share() {
    local letters
    letters=$(cat "$1"/*.html | LC_ALL=C grep -o $'[\xd0\xd1][\x80-\xbf]' | wc -l)
    awk -v n="$letters" -v total="$(corpus_bytes "$1")" 'BEGIN { printf "%.0f%%", 200 * n / total }'
}

# --- the matcher -----------------------------------------------------------------------------
mapfile -t files < <(find "$folder" -type f \( -name '*.html' -o -name '*.htm' \) | LC_ALL=C sort)
bytes=$(cat "${files[@]}" | wc -c)
"$bench" --corpus "ru-utf-8=$work/ru-utf-8" --corpus "ru-windows-1251=$work/ru-windows-1251" \
    --corpus-query "$corpus_query" "$folder" "$plain" "$regex" | tee "$work/bench.out"

figure() { awk -v key="$1" -v name="$2" '$1 == key && $2 == name { print $3 }' "$work/bench.out"; }
prepare=$(figure MBPS PreparePageText)
plain_off=$(figure MBPS MatchPage/plain/strip_off)
plain_on=$(figure MBPS MatchPage/plain/strip_on)
regex_off=$(figure MBPS MatchPage/regex/strip_off)
regex_on=$(figure MBPS MatchPage/regex/strip_on)

# --- grep on the same bytes ------------------------------------------------------------------
repeat=$(((50000000 + bytes - 1) / bytes))
list=()
for ((i = 0; i < repeat; i++)); do
    list+=("${files[@]}")
done

# Best user + system CPU seconds of 5 runs of grep OPTIONS... over the list.
grep_seconds() {
    local best="" t status
    for _ in 1 2 3 4 5; do
        TIMEFORMAT='%3U %3S'
        t=$({ time LC_ALL=C grep "$@" "${list[@]}" >/dev/null 2>"$work/grep.err"; } 2>&1) &&
            status=0 || status=$?
        if [[ $status -gt 1 ]]; then
            say "matcher-bench: grep $* failed: $(cat "$work/grep.err")"
            exit 1
        fi
        t=$(awk '{ print $1 + $2 }' <<<"$t")
        if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
        fi
    done
    printf '%s\n' "$best"
}

mbps() { awk -v b="$1" -v s="$2" 'BEGIN { if (s <= 0) s = 0.001; printf "%.1f", b / s / 1e6 }'; }
seconds=$(grep_seconds -c -P -e "\\Q$plain\\E")
grep_p_plain=$(mbps $((bytes * repeat)) "$seconds")
seconds=$(grep_seconds -c -F -e "$plain")
grep_f_plain=$(mbps $((bytes * repeat)) "$seconds")
seconds=$(grep_seconds -c -P -e "$regex")
grep_p_regex=$(mbps $((bytes * repeat)) "$seconds")

# The matcher must have found the pages grep finds (for queries that stay within a line).
grep_hits=$(LC_ALL=C grep -l -F -e "$plain" "${files[@]}" | wc -l || true)
matcher_hits=$(figure HITS MatchPage/plain/strip_off)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { print (a >= b ? "met" : "MISSED") }'; }
plain_vs_p="$(ratio "$plain_off" "$grep_p_plain")   target >= 1: "
plain_vs_p+=$(verdict "$plain_off" "$grep_p_plain")
regex_vs_p="$(ratio "$regex_off" "$grep_p_regex")   target >= 1: "
regex_vs_p+=$(verdict "$regex_off" "$grep_p_regex")
prepare_target="$prepare MB/s   target >= 300: $(verdict "$prepare" 300)"

cat <<EOF

pages: ${#files[@]} files, $bytes bytes in $folder; grep reads them $repeat times per run
plain query: $plain   (pages hit: matcher $matcher_hits, grep -l -F $grep_hits)
regex: $regex

MB/s (10^6 bytes per CPU second)
  PreparePageText                   $prepare
  matcher, plain, strip off         $plain_off
  matcher, plain, strip on          $plain_on
  matcher, regex, strip off         $regex_off
  matcher, regex, strip on          $regex_on
  grep -c -P (plain query)          $grep_p_plain
  grep -c -F (plain query)          $grep_f_plain
  grep -c -P (regex)                $grep_p_regex

ratios
  matcher plain strip off / grep -P   $plain_vs_p
  matcher plain strip off / grep -F   $(ratio "$plain_off" "$grep_f_plain")
  matcher regex strip off / grep -P   $regex_vs_p
  matcher plain strip on  / grep -P   $(ratio "$plain_on" "$grep_p_plain")
  PreparePageText                     $prepare_target
EOF

echo
echo "decoding to UTF-8, stripping and matching (MB/s of the bytes as received)"
echo "  corpora: main = $folder ($bytes bytes, UTF-8);"
echo "  ru-utf-8 = $russian ($(corpus_bytes "$work/ru-utf-8") bytes, $(cyrillic_share "$work/ru-utf-8") in Cyrillic letters);"
echo "  ru-windows-1251 = the same converted ($(corpus_bytes "$work/ru-windows-1251") bytes)"
echo "  plain query: $plain (main), $corpus_query (Russian corpora)"
printf '  %-16s %9s %9s %9s %9s %9s   %-9s %s\n' corpus decode +strip +plain +any-case \
    +regex "pages hit" "target: +plain >= 300"
for name in main ru-utf-8 ru-windows-1251; do
    plain_match=$(figure MBPS "DecodeStripMatch/$name/plain")
    hits=""
    for variant in plain plain_any_case regex; do
        hits+="${hits:+/}$(figure HITS "DecodeStripMatch/$name/$variant")"
    done
    printf '  %-16s %9s %9s %9s %9s %9s   %-9s %s\n' "$name" "$(figure MBPS "Decode/$name")" \
        "$(figure MBPS "DecodeStrip/$name")" "$plain_match" \
        "$(figure MBPS "DecodeStripMatch/$name/plain_any_case")" \
        "$(figure MBPS "DecodeStripMatch/$name/regex")" "$hits" "$(verdict "$plain_match" 300)"
done
if [[ "$matcher_hits" != "$grep_hits" ]]; then
    say "matcher-bench: the matcher hit $matcher_hits pages, grep $grep_hits"
    exit 1
fi
