#!/usr/bin/env bash
# Times a search over the page cache against grep and ripgrep over the same cache folder, in one
# run, on caches of several sizes. For each size, fills a private program folder's cache with the
# pages of a generated site brought to a real page size (written directly at the names the cache
# gives their addresses, with the start address's index file, as a crawl would leave them), then
# times `sitewend-cli search START QUERY --cache yes` with tag stripping off and on against
# `grep -rlF`, `grep -rlP`, `rg -l` and `rg -l -j1` (one thread) over the site's cache folder,
# and the same two searches with --ignore-case (letters in any case, Unicode's case folding)
# against `rg -l -i` and `rg -l -i -j1`. Prints for each size each command's median time, how
# many pages it listed, the ratios of the sitewend figures to each peer, and each target as a
# line with its figure and "met" or "NOT MET":
#   stripping off at most 0.8 x rg -l, stripping on at most 1.5 x rg -l;
#   with --ignore-case, stripping off at most 1 x rg -l -i, stripping on at most 2 x.
# With stripping off, sitewend must list exactly the files grep -rlF lists, and with
# --ignore-case those rg -l -i lists; the script checks that.
#
# Each page of the generated site (a title, a heading, six words of which the query is one on
# about a quarter of the pages, a list of links) gets about --page-bytes bytes of ordinary HTML
# around its own content: navigation, paragraphs with links, bold text and entities, tables,
# comments, style and script blocks, half of it in front of the content and half behind, so a
# hit lies in the middle of its page. The filler never holds the query.
#
# usage: bench/cache-search-bench.sh [--runs N] [--sizes N,N...] [--pages-per-level K]
#                                    [--levels L] [--page-bytes B] [--query Q]
#   --runs             timed rounds, one run of each command per round; the median of each
#                      command is reported (default 5)
#   --sizes            the caches to time, by pages, one after the other (default 20000,100000).
#                      A size is spread over 4 levels below the start page (5 levels in all),
#                      or more levels of at most 20000 pages each when it needs them: 20000 is
#                      5 levels of 5000, 100000 is 6 levels of 20000 (the start page and a few
#                      pages the site adds come on top)
#   --pages-per-level  pages on each level below the start page: one cache of this shape
#                      instead of --sizes (default 5000 when only --levels is given)
#   --levels           levels of the page tree, start page included: one cache of this shape
#                      instead of --sizes (default 5 when only --pages-per-level is given)
#   --page-bytes       HTML added to each page (default 24000; 0 keeps the generated pages)
#   --query            the plain-text query (default kestrel, on about a quarter of the pages)
#
# A cache of 100000 pages takes about 2.5 GB in $TMPDIR (default /tmp) while it is timed; each
# cache is removed before the next is made.
#
# sitewend-cli and generate_site are built in Release in build/release (configured with tests
# off when that folder has no build yet; one compile job at a time), unless $SITEWEND_CLI names a
# sitewend-cli to use (generate_site is then taken from its folder, or compiled). grep runs with
# LC_ALL=C (bytes, as the cache search matches them). Installs ripgrep through
# scripts/install-deps when it is missing. The commands take turns, one run each per round.
# Nothing is fetched: the start address is never contacted. The timed sitewend runs repeat one
# search, so its histories are not written again (a first search of a query writes them).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
sizes=20000,100000
per_level=
levels=
page_bytes=24000
query=kestrel

while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --sizes) sizes=$2; shift 2 ;;
        --pages-per-level) per_level=$2; shift 2 ;;
        --levels) levels=$2; shift 2 ;;
        --page-bytes) page_bytes=$2; shift 2 ;;
        --query) query=$2; shift 2 ;;
        -h|--help)
            awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
            exit 0 ;;
        *) echo "cache-search-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done

say() { printf '%s\n' "$*" >&2; }

# The shapes to time, "levels pages-per-level" each.
shapes=()
if [[ -n "$per_level" || -n "$levels" ]]; then
    per_level=${per_level:-5000}
    levels=${levels:-5}
    if ! [[ "$per_level" =~ ^[1-9][0-9]*$ && "$levels" =~ ^[1-9][0-9]*$ ]]; then
        say "cache-search-bench: --pages-per-level and --levels take whole numbers"
        exit 2
    fi
    shapes+=("$levels $per_level")
else
    IFS=, read -r -a size_list <<<"$sizes"
    for size in "${size_list[@]}"; do
        if ! [[ "$size" =~ ^[1-9][0-9]*$ ]] || [[ $size -lt 4 ]]; then
            say "cache-search-bench: --sizes takes page counts of 4 or more, got \"$size\""
            exit 2
        fi
        below=4
        while [[ $(((size + below - 1) / below)) -gt 20000 ]]; do
            below=$((below + 1))
        done
        shapes+=("$((below + 1)) $(((size + below - 1) / below))")
    done
fi
# --- packages --------------------------------------------------------------------------------
"$repo/scripts/install-deps" ripgrep

# --- workspace -------------------------------------------------------------------------------
top=$(mktemp -d "${TMPDIR:-/tmp}/cache-search-bench-XXXXXX")
trap 'rm -rf "$top"' EXIT
trap 'exit 130' INT TERM

# --- programs --------------------------------------------------------------------------------
if [[ -n "${SITEWEND_CLI:-}" ]]; then
    cli=$SITEWEND_CLI
    generator="$(dirname "$cli")/generate_site"
    if [[ ! -x "$generator" ]]; then
        say "cache-search-bench: compiling generate_site"
        g++ -std=c++20 -O2 -I"$repo" "$repo/bench/GenerateSite.cpp" \
            "$repo/tests/support/FixtureSite.cpp" -o "$top/generate_site"
        generator="$top/generate_site"
    fi
else
    "$repo/scripts/install-deps"
    if [[ ! -f "$repo/build/release/build.ninja" ]]; then
        cmake -S "$repo" -B "$repo/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DSITEWEND_BUILD_TESTS=OFF >&2
    fi
    cmake --build "$repo/build/release" --target sitewend-cli generate_site -j 1 >&2
    cli="$repo/build/release/bin/sitewend-cli"
    generator="$repo/build/release/bin/generate_site"
fi

# The page filler (see the top), written into each cache in turn.
cat >"$top/fill-pages.pl" <<'PERL'
use strict;
use warnings;
use File::Basename qw(dirname);
use File::Path qw(make_path);

my ($list, $from, $to, $bytes, $query) = @ARGV;
my @words = qw(
    about above across after again against almost along already also always among answer
    around autumn average balance basket before behind below beside between beyond border
    bridge bright broken budget button cabin candle canvas carbon castle center change charter
    circle clever closed coastal column common corner cotton county course credit crystal
    current daily danger decade deliver desert design detail dinner direct distant doctor
    double dragon driver during early eastern editor effect eleven empire energy engine entire
    escape estate evening event every export fabric family famous farmer father figure filter
    finger finish flower follow forest formal fourth frozen garden gentle global golden ground
    growth guitar hammer handle health height hidden highway holiday honest island jacket
    journal jungle kitchen ladder larger latest leader letter little locker lovely machine
    market master matter medium member method middle minute mirror modern moment monkey morning
    mother motion museum narrow nation native nature nearby needle network normal notice number
    object office orange origin output palace parade parent pencil people pepper period permit
    person picture planet plastic pocket police portal powder public puzzle rabbit random rather
    reason record region report result ribbon rocket rubber saddle safety salmon sample school
    screen season second secret select senior series silver simple single sister social spirit
    spring square stable station steady street string studio summer supply system tablet talent
    target temple thirty ticket timber tomato travel tunnel twelve update useful valley vendor
    version visual volume walnut weekly window winter wisdom wonder wooden yellow zipper
);
my $seed = 20240601;
sub below { $seed = ($seed * 1103515245 + 12345) % 2147483648; return int($seed / 65536) % $_[0]; }
sub word { return $words[below(scalar @words)]; }
sub words { return join(' ', map { word() } 1 .. $_[0]); }
sub link_to { return '<a href="/' . word() . '/' . word() . '-' . below(900) . '.html">' . $_[0] . '</a>'; }
sub sentence {
    my @parts = map { word() } 1 .. 6 + below(10);
    $parts[0] = ucfirst $parts[0];
    my $pick = below(8);
    if ($pick == 0) { $parts[2] = link_to($parts[2]); }
    elsif ($pick == 1) { $parts[3] = "<b>$parts[3]</b>"; }
    elsif ($pick == 2) { $parts[1] .= ' &amp;'; }
    elsif ($pick == 3) { $parts[4] = "&quot;$parts[4]&quot;"; }
    elsif ($pick == 4) { $parts[2] .= '&nbsp;&mdash;'; }
    return join(' ', @parts) . (below(5) ? '.' : ',');
}
sub block {
    my $pick = below(20);
    if ($pick < 11) {
        return '<p class="text">' . join(' ', map { sentence() } 1 .. 2 + below(5)) . "</p>\n";
    } elsif ($pick < 13) {
        my $rows = join('', map { '<tr><td>' . words(2) . '</td><td class="num">' . below(99999)
            . '</td><td>' . link_to(word()) . "</td></tr>\n" } 1 .. 3 + below(8));
        return "<table class=\"data\">\n<tr><th>Name</th><th>Count</th><th>More</th></tr>\n"
            . $rows . "</table>\n";
    } elsif ($pick < 14) {
        return '<!-- ' . words(8) . " -->\n";
    } elsif ($pick < 16) {
        return "<ul class=\"list\">\n" . join('', map { '<li>' . link_to(ucfirst(words(2)))
            . "</li>\n" } 1 .. 4 + below(8)) . "</ul>\n";
    } elsif ($pick < 17) {
        my $name = word();
        return "<script type=\"text/javascript\">\nvar ${name}List = ['" . join("', '", map { word() } 1 .. 8)
            . "'];\nfunction show_$name(index) {\n  var box = document.getElementById('$name');\n"
            . "  if (box && index < ${name}List.length) { box.innerHTML = ${name}List[index]; }\n"
            . "  return index + 1;\n}\n</script>\n";
    } elsif ($pick < 18) {
        my $name = word();
        return "<style>\n.$name { margin: " . below(20) . 'px ' . below(20) . "px; color: #"
            . sprintf('%06x', below(16777216)) . "; }\n.$name a:hover { text-decoration: underline; }\n</style>\n";
    } else {
        return '<div class="card"><h3>' . ucfirst(words(3)) . '</h3><img src="/img/' . word()
            . '.jpg" alt="' . words(2) . '" width="' . (100 + below(400)) . '"><p>' . sentence()
            . "</p></div>\n";
    }
}
sub filler {
    my $text = "<div id=\"top\">\n<ul class=\"menu\">\n"
        . join('', map { '<li>' . link_to(ucfirst(word())) . "</li>\n" } 1 .. 12)
        . "</ul>\n</div>\n";
    $text .= block() while length($text) < $_[0];
    return $text;
}

my @fillers = $bytes > 0 ? map { filler($bytes) } 1 .. 16 : ('');
for my $text (@fillers) {
    die "cache-search-bench: the filler holds the query \"$query\"\n" if index($text, $query) >= 0;
}
open(my $names, '<', $list) or die "$list: $!\n";
my $count = 0;
while (my $name = <$names>) {
    chomp $name;
    open(my $in, '<:raw', "$from/$name") or die "$from/$name: $!\n";
    my $page = do { local $/; <$in> };
    close $in;
    my $filler = $fillers[$count++ % @fillers];
    my $half = int(length($filler) / 2);
    $page =~ s{<body>\n}{"<body>\n" . substr($filler, 0, $half)}e;
    $page =~ s{</body>}{substr($filler, $half) . '</body>'}e;
    make_path(dirname("$to/$name"));
    open(my $out, '>:raw', "$to/$name") or die "$to/$name: $!\n";
    print $out $page;
    close $out or die "$to/$name: $!\n";
}
PERL

median_of() {
    sort -g | awk '{ v[NR] = $1 }
        END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Makes the cache of one shape in a folder of its own, times every command on it, reports, and
# removes it.
bench_shape() {
    local levels=$1 per_level=$2
    local work="$top/cache"
    rm -rf "$work"
    mkdir -p "$work"

    # --- the cache -------------------------------------------------------------------------------
    # The cache names an address by its scheme, host and path as folders below Cache/; the index
    # file of the start address http://bench.invalid/ is "[dir].html.txt" in the site's folder,
    # one address per line ended by CR LF. It lists every page file once (the start page as
    # .../index.html). The mark .names3 in Cache/ says that the cache uses the current names, as
    # one that a crawl started in an empty cache folder does (these addresses have no upper-case
    # letter, empty path segment or IPv6 host, so their files carry the same names under every
    # mark).
    start="http://bench.invalid/"
    home="$work/home"
    site_cache="$home/Cache/http/bench.invalid"
    mkdir -p "$work/site" "$site_cache"
    "$generator" --origin "${start%/}" --levels "$levels" --pages "$per_level" "$work/site" \
        >/dev/null
    (cd "$work/site" && find . -name '*.html' -printf '%P\n' | LC_ALL=C sort) >"$work/pages.txt"
    # Each page is written with its filler (see the top); sixteen fillers of the same make take
    # turns. A deterministic generator, so that every run times the same bytes.
    perl "$top/fill-pages.pl" "$work/pages.txt" "$work/site" "$site_cache" "$page_bytes" "$query"
    : >"$home/Cache/.names3"
    sed "s|^|$start|; s|\$|\r|" "$work/pages.txt" >"$site_cache/[dir].html.txt"
    pages=$(wc -l <"$work/pages.txt")
    bytes=$(cd "$site_cache" && xargs -a "$work/pages.txt" -d '\n' cat | wc -c)
    say "cache-search-bench: $pages cached pages, $bytes bytes"

    # --- commands --------------------------------------------------------------------------------
    search="SITEWEND_HOME='$home' '$cli' search '$start' '$query' --cache yes"
    names=("sitewend --no-strip" "sitewend --strip" "grep -rlF" "grep -rlP" "rg -l" "rg -l -j1"
        "sitewend --no-strip -i" "sitewend --strip -i" "rg -l -i" "rg -l -i -j1")
    commands=("$search --no-strip"
        "$search --strip"
        "LC_ALL=C grep -rlF '$query' '$site_cache'"
        "LC_ALL=C grep -rlP '$query' '$site_cache'"
        "rg -l --no-config '$query' '$site_cache'"
        "rg -l --no-config -j1 '$query' '$site_cache'"
        "$search --no-strip --ignore-case"
        "$search --strip --ignore-case"
        "rg -l --no-config -i '$query' '$site_cache'"
        "rg -l --no-config -i -j1 '$query' '$site_cache'")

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
    if ! cmp -s "$work/list-6.txt" "$work/list-8.txt"; then
        say "cache-search-bench: sitewend --no-strip --ignore-case and rg -l -i listed" \
            "different pages:"
        diff "$work/list-6.txt" "$work/list-8.txt" | head -n 10 >&2
        exit 1
    fi

    # --- timed runs ------------------------------------------------------------------------------
    # Round by round, every command once per round, so that a change in the machine's load (other
    # work on a shared machine) falls on all of them alike; the wall time of each run is taken with
    # date +%s.%N around it.

    say "cache-search-bench: timing $runs rounds of every command"
    for round in $(seq "$runs"); do
        for i in "${!commands[@]}"; do
            start_time=$(date +%s.%N)
            bash -c "${commands[$i]}" >/dev/null 2>&1 || true
            end_time=$(date +%s.%N)
            awk -v s="$start_time" -v e="$end_time" 'BEGIN { printf "%.4f\n", e - s }' \
                >>"$work/times-$i.txt"
        done
    done
    medians=()
    for i in "${!commands[@]}"; do
        medians+=("$(median_of <"$work/times-$i.txt")")
    done

    # --- report ----------------------------------------------------------------------------------
    local label
    label=$(awk -v n="$pages" \
        'BEGIN { if (n >= 1000) printf "%.0fk", n / 1000; else printf "%d", n }')
    echo "cache: $pages pages, $bytes bytes, query \"$query\"; $(nproc) processors"
    echo "peers: $(grep --version | sed -n 1p); $(rg --version | sed -n 1p)"
    echo
    for i in "${!commands[@]}"; do
        printf '%-22s median %8.3f s   %6d pages listed\n' "${names[$i]}" "${medians[$i]}" \
            "${counts[$i]}"
    done
    echo
    for ours in 0 1 6 7; do
        peers=(2 3 4 5)
        if [[ $ours -ge 6 ]]; then
            peers=(8 9)
        fi
        line=$(printf '%-22s' "${names[$ours]}")
        for peer in "${peers[@]}"; do
            line+=$(awk -v a="${medians[$ours]}" -v b="${medians[$peer]}" -v n="${names[$peer]}" \
                'BEGIN { printf "   %.2f x %s", a / b, n }')
        done
        echo "$line"
    done
    echo
    # Targets, against rg -l (index 4) and rg -l -i (index 8).
    local target ours limit peer what met
    for target in "0 0.8 4 stripping off" "1 1.5 4 stripping on" \
        "6 1 8 stripping off, --ignore-case" "7 2 8 stripping on, --ignore-case"; do
        read -r ours limit peer what <<<"$target"
        met=$(awk -v a="${medians[$ours]}" -v b="${medians[$peer]}" -v limit="$limit" \
            'BEGIN { print (a <= limit * b ? "met" : "NOT MET") }')
        awk -v a="${medians[$ours]}" -v b="${medians[$peer]}" -v limit="$limit" \
            -v label="$label" -v what="$what" -v p="${names[$peer]}" -v met="$met" \
            'BEGIN { printf "cache search, %s pages, %s: %.2fx %s (target <= %gx): %s\n",
                     label, what, a / b, p, limit, met }'
    done
    echo
    rm -rf "$work"
}

for shape in "${shapes[@]}"; do
    read -r shape_levels shape_per_level <<<"$shape"
    bench_shape "$shape_levels" "$shape_per_level"
done
