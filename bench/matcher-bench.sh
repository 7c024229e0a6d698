#!/usr/bin/env bash
# Measures the page text matcher against grep on the same bytes, in one run: the HTML pages of
# the Debian package debian-reference-en (about 2.3 MB in 16 files). Prints MB/s (10^6 bytes per
# CPU second) of PreparePageText and of matching with tag stripping off and on (from
# matcher_bench, built in Release in build/bench), of `grep -c -P` and `grep -c -F` over the same
# files, and the ratios, with the targets: matching with stripping off at least as fast as
# grep -P, stripping at least 300 MB/s on one core.
#
# usage: bench/matcher-bench.sh [PLAIN_QUERY [REGEX]]
#   The defaults match nothing in these pages, so that every tool reads every byte (grep -c
#   always does; the matcher stops at a page's first hit). The plain query is given to grep -P
#   between \Q and \E, as the matcher compiles it.
#
# grep runs with LC_ALL=C (bytes, as the matcher matches them) and reads the file list several
# times over in each run (at least 50 MB), so that its start-up counts little; each grep figure is
# the best of 5 runs, in user + system CPU time. Installs what it misses through
# scripts/install-deps.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
package=debian-reference-en
folder=/usr/share/debian-reference
plain=${1:-Sitewend}
regex=${2:-'\b[0-9]{3}-[0-9]{4}\b'}
build="$repo/build/bench"

say() { printf '%s\n' "$*" >&2; }

# --- packages --------------------------------------------------------------------------------
"$repo/scripts/install-deps" "$package"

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

# --- the matcher -----------------------------------------------------------------------------
mapfile -t files < <(find "$folder" -type f \( -name '*.html' -o -name '*.htm' \) | LC_ALL=C sort)
bytes=$(cat "${files[@]}" | wc -c)
"$bench" "$folder" "$plain" "$regex" | tee "$work/bench.out"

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
if [[ "$matcher_hits" != "$grep_hits" ]]; then
    say "matcher-bench: the matcher hit $matcher_hits pages, grep $grep_hits"
    exit 1
fi
