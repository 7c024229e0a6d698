#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: the package's fields, lintian (no
# error), the AppStream metainfo and the desktop entry, the man pages, then, unpacked into a
# scratch folder (nothing is installed into the system), the programs run from there: the
# version, the demo (served and searched on 127.0.0.1) with its data found beside the program, a
# language file found there, and the bash completion of sitewend-cli.
#
# Usage: scripts/package-test.sh [BUILD_FOLDER]   (default build/ci). A folder configured for
# another install prefix than /usr is not used as it is: the programs are built again in
# build/package beside it. A folder without a build is configured and built. The package is left
# in <that folder>/package/. JOBS sets the build's parallel jobs (default: all processors). Exits
# non-zero on the first failed check.
set -euo pipefail
cd "$(dirname "$0")/.."
source_folder=$PWD
build=$(realpath -m "${1:-build/ci}")
jobs=${JOBS:-$(nproc)}

checks=0
pass() {
    checks=$((checks + 1))
    echo "ok: $*"
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sitewend-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The programs look for their data in the installed data folder of the prefix they were built for
# (besides <exe>/../share/sitewend), so the package is built by a tree configured for /usr: the
# given one when it is, else build/package beside it, configured as the given one is built.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
build_type=RelWithDebInfo
if [[ -f $build/CMakeCache.txt && $(cache_value CMAKE_INSTALL_PREFIX) != /usr ]]; then
    build_type=$(cache_value CMAKE_BUILD_TYPE)
    echo "package-test: $build is configured for $(cache_value CMAKE_INSTALL_PREFIX), not /usr;" \
        "building the package in $(dirname "$build")/package"
    build=$(dirname "$build")/package
fi
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$source_folder" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${build_type:-RelWithDebInfo}" \
        -DSITEWEND_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr -DSITEWEND_BUILD_TESTS=OFF \
        -DSITEWEND_BENCH=OFF
fi
[[ $(cache_value CMAKE_INSTALL_PREFIX) == /usr ]] || fail "$build is not configured for /usr"
cmake --build "$build" -j "$jobs"

# The package.
rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
version=$("$build/bin/sitewend-cli" --version | sed -n 's/^sitewend-cli //p')
[[ -n $version ]] || fail "sitewend-cli --version in $build names no version"
shopt -s nullglob
debs=("$build"/package/sitewend_*.deb)
[[ ${#debs[@]} -eq 1 ]] || fail "cpack made ${#debs[@]} packages sitewend_*.deb, not one"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") =~ ^sitewend_${version//./\\.}-[0-9]+_${arch}\.deb$ ]] ||
    fail "package name $(basename "$deb") is not sitewend_${version}-<release>_${arch}.deb"
pass "cpack -G DEB made $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == sitewend ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version"-* ]] || fail "Version: $(field Version), program $version"
[[ $(field Priority) == optional ]] || fail "Priority: $(field Priority)"
[[ -n $(field Section) ]] || fail "no Section"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
# Computed from the programs' shared libraries, so it names at least the C library and libcurl.
depends=$(field Depends)
[[ $depends == *libc6* && $depends == *libcurl* ]] || fail "Depends: $depends"
[[ $(field Recommends) == *qt6-translations-l10n* ]] || fail "Recommends: $(field Recommends)"
[[ $(field Description | wc -l) -ge 3 ]] || fail "no long description"
pass "control fields: Version $(field Version), Section $(field Section), Depends $depends"

# lintian: errors fail; warnings and infos are shown.
lintian_status=0
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" || true
if grep -q '^E:' "$scratch/lintian.log" || [[ $lintian_status -ne 0 ]]; then
    fail "lintian reports errors (exit status $lintian_status)"
fi
pass "lintian: no error ($(grep -c '^W:' "$scratch/lintian.log" || true) warnings)"

# Unpacked into a scratch root, as dpkg would install it.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/sitewend usr/bin/sitewend-cli usr/share/sitewend/english.lng \
    usr/share/sitewend/russian.lng usr/share/sitewend/Docs/eng/index.html \
    usr/share/sitewend/demo-site/index.html usr/share/man/man1/sitewend.1.gz \
    usr/share/man/man1/sitewend-cli.1.gz usr/share/bash-completion/completions/sitewend-cli \
    usr/share/doc/sitewend/copyright usr/share/doc/sitewend/changelog.Debian.gz \
    usr/share/icons/hicolor/scalable/apps/sitewend.svg; do
    [[ -f $root/$file ]] || fail "the package lacks /$file"
done
desktop_files=("$root"/usr/share/applications/*.desktop)
metainfo_files=("$root"/usr/share/metainfo/*.metainfo.xml)
[[ ${#desktop_files[@]} -eq 1 && ${#metainfo_files[@]} -eq 1 ]] ||
    fail "the package holds ${#desktop_files[@]} desktop entries and ${#metainfo_files[@]} metainfo files, not one each"
wrong_modes=$(find "$root" \( -type d ! -perm 0755 \) -o \
    \( -type f ! -path "$root/usr/bin/*" ! -perm 0644 \) -o \
    \( -type f -path "$root/usr/bin/*" ! -perm 0755 \))
[[ -z $wrong_modes ]] || fail "modes other than 0644 files, 0755 folders and programs: $wrong_modes"
for program in sitewend sitewend-cli; do
    description=$(file -b "$root/usr/bin/$program")
    [[ $description == *ELF* && $description == *", stripped"* ]] ||
        fail "/usr/bin/$program is not a stripped program: $description"
done
pass "contents: programs (stripped), data, man pages, completion, copyright; modes 0644/0755"

# The metainfo and the desktop entry it launches.
metainfo=${metainfo_files[0]}
desktop=${desktop_files[0]}
cmp -s "$metainfo" "$source_folder/resources/desktop/$(basename "$metainfo")" ||
    fail "the packaged metainfo differs from resources/desktop/$(basename "$metainfo")"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate --no-net $(basename "$metainfo")"
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[[ $(basename "$desktop") == "$id.desktop" ]] ||
    fail "desktop entry $(basename "$desktop") is not named after the component id $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" ||
    fail "the metainfo has no release entry for version $version"
desktop-file-validate "$desktop" || fail "desktop-file-validate $(basename "$desktop")"
# The metainfo together with the desktop entry and icons it names, as installed.
appstreamcli validate-tree --no-net "$root" >"$scratch/validate-tree.log" 2>&1 ||
    { cat "$scratch/validate-tree.log" >&2; fail "appstreamcli validate-tree --no-net"; }
pass "metainfo $id valid (release $version); desktop entry valid"

for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(man --warnings -l -E UTF-8 "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man warns about $(basename "$page"): $warnings"
    gzip -t "$page" || fail "$(basename "$page") is not gzip"
done
pass "man pages render without warnings"

# The programs, run from the scratch root with a fresh program folder.
home=$scratch/home
mkdir "$home" "$scratch/tmp"
export SITEWEND_HOME=$home/sitewend HOME=$home XDG_DATA_HOME=$home/data TMPDIR=$scratch/tmp
unset DISPLAY WAYLAND_DISPLAY http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
cli=$root/usr/bin/sitewend-cli

output=$("$cli" --version) || fail "sitewend-cli --version exits $?"
[[ $output == "sitewend-cli $version" ]] || fail "sitewend-cli --version says \"$output\""
pass "/usr/bin/sitewend-cli --version: $output"

# A word of our own in the unpacked demo site and Russian language file shows that the programs
# read these copies, found as <exe>/../share/sitewend, and no others.
token=packagetest$RANDOM$RANDOM
sed -i "s|</body>|<p>$token</p></body>|" "$root/usr/share/sitewend/demo-site/index.html"
sed -i "s|^REGEXP_ERROR=|REGEXP_ERROR=$token |" "$root/usr/share/sitewend/russian.lng"
grep -q "$token" "$root/usr/share/sitewend/demo-site/index.html" "$root/usr/share/sitewend/russian.lng" ||
    fail "cannot mark the unpacked data"

# The demo serves the demo site on 127.0.0.1 and searches it.
demo_status=0
timeout 300 "$cli" demo kingfisher >"$scratch/demo.out" 2>"$scratch/demo.err" || demo_status=$?
if [[ $demo_status -ne 0 ]]; then
    cat "$scratch/demo.err" >&2
    fail "sitewend-cli demo kingfisher exits $demo_status"
fi
grep -q '^Demo site served at http://127\.0\.0\.1:[0-9]*/' "$scratch/demo.err" ||
    fail "the demo does not say where it serves the site: $(head -3 "$scratch/demo.err")"
grep -q '^http://127\.0\.0\.1:[0-9]*/birds/kingfisher\.html$' "$scratch/demo.out" ||
    fail "the demo does not list birds/kingfisher.html: $(head -5 "$scratch/demo.out")"
grep -qi 'kingfisher' <(grep -v '^http' "$scratch/demo.out") ||
    fail "the demo shows no hit in context"
pass "sitewend-cli demo kingfisher: $(grep -c '^http' "$scratch/demo.out") pages listed, birds/kingfisher.html among them"
demo_json=$(timeout 300 "$cli" demo -e flood -e "$token" --json-lines 2>"$scratch/demo-json.err") ||
    fail "sitewend-cli demo -e flood -e $token --json-lines exits $?: $(cat "$scratch/demo-json.err")"
grep -q '^{"address": *"http://127\.0\.0\.1:[0-9]*/rivers/floods\.html"' <<<"$demo_json" ||
    fail "the demo's JSON lists no rivers/floods.html: $(head -2 <<<"$demo_json")"
grep -q "^{\"address\": *\"http://127\.0\.0\.1:[0-9]*/\",.*\"query\": *\"$token\"" <<<"$demo_json" ||
    fail "the demo did not serve the unpacked demo-site: no hit of $token on its start page"
pass "sitewend-cli demo --json-lines: rivers/floods.html listed, the unpacked demo site served"
[[ ! -e $SITEWEND_HOME/Cache && -z $(ls -A "$TMPDIR") ]] ||
    fail "the demo left files behind: $(ls -A "$SITEWEND_HOME" "$TMPDIR" 2>&1)"
pass "the demos left nothing in SITEWEND_HOME or the temporary folder"

# The Russian language file words the message of a regular expression that does not compile
# (nothing is fetched).
mkdir -p "$SITEWEND_HOME"
printf '[Main]\r\nLANGUAGE_ID=1049\r\n' >"$SITEWEND_HOME/sitewend.ini"
search_status=0
"$cli" search http://127.0.0.1:9/ '(' --regex >/dev/null 2>"$scratch/search.err" || search_status=$?
[[ $search_status -eq 2 ]] || fail "search with a broken regular expression exits $search_status, not 2"
grep -q "$token Ошибка в регулярном выражении" "$scratch/search.err" ||
    fail "the unpacked russian.lng was not used: $(cat "$scratch/search.err")"
pass "the unpacked russian.lng words the messages: $(head -1 "$scratch/search.err")"

# The bash completion of sitewend-cli, as the package installs it.
completion=$root/usr/share/bash-completion/completions/sitewend-cli
touch "$scratch/results-one.txt" "$scratch/results-two.txt"
# Prints what the completion offers for the words of $1, the last one being completed.
complete_words() {
    bash --norc --noprofile -c '
        source "$1" || exit 1
        [[ $(complete -p sitewend-cli) == *"-F _sitewend_cli"* ]] || exit 1
        read -r -a COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$2
        COMP_POINT=${#2}
        _sitewend_cli sitewend-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$1"
}
expect_completion() {
    local got
    got=$(complete_words "$1" | tr '\n' ' ')
    [[ $got == "$2 " ]] || fail "completing \"$1\" offers \"$got\", not \"$2\""
}
expect_completion "sitewend-cli " "--help --version cache crawl demo search"
expect_completion "sitewend-cli se" "search"
expect_completion "sitewend-cli search http://127.0.0.1/ x --no-" "--no-eager --no-ignore-case --no-progress --no-strip"
expect_completion "sitewend-cli crawl http://127.0.0.1/ --rep" "--report"
expect_completion "sitewend-cli search http://127.0.0.1/ x --rep" ""
expect_completion "sitewend-cli search http://127.0.0.1/ x --follow " "all path site"
expect_completion "sitewend-cli search http://127.0.0.1/ x --cache y" "yes"
expect_completion "sitewend-cli crawl http://127.0.0.1/ --proxy-type d" "default direct"
expect_completion "sitewend-cli crawl http://127.0.0.1/ --out $scratch/results-" \
    "$scratch/results-one.txt $scratch/results-two.txt"
expect_completion "sitewend-cli search http://127.0.0.1/ -- --" ""
# Every option a command's --help lists is offered after "-", and nothing it does not list.
help_options() {
    "$cli" "$@" --help | grep -E '^  -' | grep -oE -- '(^  |, )--?[A-Za-z][A-Za-z-]*' |
        sed 's/^[ ,]*//' | sort -u | tr '\n' ' '
}
for command in search crawl; do
    listed=$(help_options "$command")
    [[ -n $listed ]] || fail "sitewend-cli $command --help lists no options"
    offered=$(complete_words "sitewend-cli $command http://127.0.0.1/ -" | tr '\n' ' ')
    [[ $offered == "$listed" ]] ||
        fail "for $command the completion offers \"$offered\" but --help lists \"$listed\""
done
pass "bash completion: commands, options of search and crawl as their --help lists them, values, file names"

# The man page of sitewend-cli describes every option the commands' --help lists.
manual=$(MANWIDTH=1000 man -E UTF-8 -l "$root/usr/share/man/man1/sitewend-cli.1.gz" 2>/dev/null)
for command in search crawl; do
    for option in $(help_options "$command"); do
        grep -qE -- "(^|[^-A-Za-z])$option([^-A-Za-z]|\$)" <<<"$manual" ||
            fail "sitewend-cli(1) does not describe $option of $command"
    done
done
pass "sitewend-cli(1) describes every option that search --help and crawl --help list"

echo "package-test: $checks checks passed; package $deb"
