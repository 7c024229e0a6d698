/*
 * Implements the search command. ParseOptions turns the arguments into TSearchOptions: it expands
 * grouped short options, takes the start and the queries, and refuses conflicting outputs.
 * RunSearchCommand loads the settings, compiles the queries into the session's matcher and starts
 * a crawl or a cache search through TSearchSession. While the event loop runs, it prints each
 * listed page from the view's OnResult in the chosen format, setting the progress line aside
 * around each write. After the loop it writes the JSON summary and the optional HTML file, then
 * picks the exit status. SearchOptionsGiveQueries reuses the parser to tell whether the queries
 * came with -e.
 */
#include "cli/SearchCommand.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "cli/CacheCommand.h"
#include "cli/ConsoleMessage.h"
#include "cli/ConsoleSearchView.h"
#include "cli/DataFiles.h"
#include "cli/HitOutput.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/TerminalStyle.h"
#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "search/base/Base.h"
#include "search/cache/Cache.h"
#include "search/lang/Languages.h"
#include "search/session/Session.h"
#include "search/settings/SettingsFiles.h"
#include "search/text/SearchText.h"

// This is the usage text handed to ParseCommandOptions for the search command.
const char* const SearchUsage =
    "Usage: sitewend-cli search START QUERY [options]\n"
    "       sitewend-cli search START -e QUERY [-e QUERY]... [options]\n"
    "\n"
    "Crawls a site from the address START, keeps every page in the page cache and prints the\n"
    "address of every page whose text contains QUERY, one per line, as it is found. When the\n"
    "cache already holds a crawl of START, it can search the cached pages instead of the network.\n"
    "Each page is searched as text: its bytes are decoded to Unicode by its charset (the one the\n"
    "server named, else a byte order mark, a <meta> charset, what the bytes themselves show, and\n"
    "last the default encoding), so a query finds its words whatever the page's encoding.\n"
    "The settings file and the cache are those of the window; the options below change a setting\n"
    "for this run only and are never saved. Letter case and whole words are not taken from the\n"
    "settings: as with grep, case matters and a hit may be part of a word unless -i or -w is\n"
    "given; nor is the scope: the crawl stays on the start site unless -H or --follow is given.\n"
    "Progress and errors go to standard error: on a terminal one progress line redrawn in\n"
    "place, otherwise one summary line at the end. Ctrl-C stops the search and keeps what was\n"
    "found.\n"
    "\n"
    "Query:\n"
    "  -e, --query QUERY     search for QUERY; give it several times to search for several\n"
    "                        queries, a page being listed when any of them matches. With -e,\n"
    "                        no QUERY follows START\n"
    "  --regex               the queries are regular expressions (Perl syntax), not plain text\n"
    "  -i, --ignore-case     letters match in either case, beyond ASCII too (\"é\" finds \"É\")\n"
    "  --no-ignore-case      letters match in their case (the default)\n"
    "  -w, --word            a hit must stand as a word of its own: no letter, digit or '_'\n"
    "                        right before or after it\n"
    "  -L, --without         list the pages in which no query matches instead\n"
    "  --default-encoding LABEL\n"
    "                        the charset of a page that names none and whose bytes do not tell\n"
    "                        (default: the settings, windows-1252), such as utf-8, koi8-r or\n"
    "                        shift_jis; an unknown label is an error (exit status 2)\n"
    "  --strip               search the pages' text as a reader sees it: inline tags join\n"
    "                        words, blocks separate them, no scripts, styles or comments,\n"
    "                        every character reference (&eacute;, &#1050;) decoded (the\n"
    "                        setting's default)\n"
    "  --no-strip            search the pages' whole text, tags included\n"
    "  --cache yes|no|ask    when the cache holds a crawl of START: search the cache (yes),\n"
    "                        crawl again (no), or ask (on a terminal; no otherwise). Default:\n"
    "                        yes when the setting \"always use the cache\" is on, else ask.\n"
    "                        An explicit yes never crawls: without a cached crawl of START it\n"
    "                        is an error (exit status 2). A search of the cache warns when\n"
    "                        --depth or --follow differ from the cached crawl's, or that crawl\n"
    "                        was interrupted; ask tells the crawl's date and pages. A folder\n"
    "                        and its index page (http://h/ and http://h/index.html) share one\n"
    "                        cached crawl (see sitewend-cli cache --help)\n"
    "\n"
    "Short options may be grouped, as in -iw, -ie QUERY or -C3. A long option's value may follow\n"
    "it as the next argument or be attached with '=', as in --depth=2 or --follow=site.\n"
    "\n"
    "Output (one of them; -q outranks -l, -l outranks -c, -c outranks -o, -o outranks --show):\n"
    "  -l, --files-with-matches\n"
    "                        print the address of each listed page, one per line (the default)\n"
    "  -c, --count           print \"ADDRESS:N\" per listed page, N being its number of hits\n"
    "  -o, --only-matching   print each hit alone, \"ADDRESS:HIT\", one line per hit\n"
    "  --show                print each hit in its context, \"ADDRESS:... words HIT words ...\",\n"
    "                        one line per hit, as the page is listed; with several queries the\n"
    "                        context starts with the hit's query: \"ADDRESS:[QUERY] ...\"\n"
    "  --heading             with --show or -o, print the address once on a line of its own and\n"
    "                        its hits under it (\"  1. ...\" with --show), a blank line between\n"
    "                        pages\n"
    "  -q, --quiet           print nothing; stop at the first page listed (the crawl winds down,\n"
    "                        so the cache stays whole) and exit with status 0, else 1\n"
    "  -m, --max-count N     stop after N pages listed\n"
    "  -B, --before N        words of context shown before a hit (default: the settings, 3)\n"
    "  -A, --after N         words of context shown after a hit (default: the settings, 3)\n"
    "  -C, --context N       words of context on both sides of a hit\n"
    "  --color auto|always|never\n"
    "                        set addresses in magenta and hits in bold red: always, never, or\n"
    "                        (auto, the default) when standard output is a terminal and the\n"
    "                        environment variable NO_COLOR is unset or empty\n"
    "  --json                print JSON records, one object per line, each naming its \"type\":\n"
    "                        \"begin\" (start, queries, time), one \"page\" per listed page "
    "(address,\n"
    "                        HTTP status, depth, charset, hits with their query, query_index,\n"
    "                        offset and length in bytes of the decoded text, text, before and\n"
    "                        after; null where unknown, as status and depth in a cache search),\n"
    "                        and last \"summary\" (source, pages fetched, listed, failed, elapsed\n"
    "                        seconds)\n"
    "  --json-lines          print one JSON object per listed page and line: {\"address\": ...,\n"
    "                        \"hits\": [{\"query\": ..., \"text\": ..., \"before\": ..., "
    "\"after\": ...},\n"
    "                        ...]}, \"query\" being the text of the query the hit answers\n"
    "  --html FILE           after the search, write the results pages of all listed pages, one\n"
    "                        after the other, into the HTML file FILE\n"
    "  --no-progress         no progress line and no summary on standard error; messages and\n"
    "                        errors still go there\n"
    "  -V, --version         show the version\n"
    "\n"
    "A page listed by -L has no hits: --show and -o print its address, -c \"ADDRESS:0\", the JSON\n"
    "outputs an empty \"hits\". Control characters of pages and addresses are printed as spaces.\n"
    "\n"
    "Crawl (default: the settings):\n"
    "  --depth N             deepest link level fetched; the start page is level 1 (default 3)\n"
    "  --follow all|site|path  links followed: all, the start site, or below the start\n"
    "                        address's folder (default site, whatever the settings say)\n"
    "  -H, --span-hosts      follow links to every host, as --follow all; the last of -H and\n"
    "                        --follow counts\n"
    "  --threads N           downloads at once; with HTTP/2, connections to one host\n"
    "  --streams N           requests at once on one HTTP/2 connection, 1 to 128 (default 32)\n"
    "  --retries N           new attempts after a transient failure (0 to 10)\n"
    "  --timeout S           seconds allowed for one download\n"
    "  --proxy-type direct|proxy|default\n"
    "                        reach the net directly, through --proxy, or as the environment's\n"
    "                        http_proxy and https_proxy say\n"
    "  --proxy HOST:PORT     the proxy for --proxy-type proxy\n"
    "  --proxy-user NAME     user name answered to the proxy's 407; the password is read from\n"
    "                        the environment variable SITEWEND_PROXY_PASSWORD when it is set\n"
    "  --user NAME           user name answered to a server's 401; the password is read from\n"
    "                        the environment variable SITEWEND_PASSWORD\n"
    "  --user-agent TEXT     the User-Agent sent with every request\n"
    "  --ca-certificate FILE verify https servers against the certificates in FILE (PEM)\n"
    "                        instead of the system's\n"
    "  --robots              also request each new host's robots.txt; its rules are not\n"
    "                        followed (that is --obey-robots)\n"
    "  --obey-robots         fetch each host's robots.txt before its pages and skip the pages\n"
    "                        its rules forbid to the user agent, keeping its Crawl-delay\n"
    "  --rate N              at most N requests per second to one host; a fraction such as\n"
    "                        0.5 allowed, 0 for no limit\n"
    "  --tick-ms N           milliseconds between two scheduler passes (default 50)\n"
    "  --eager               also run a scheduler pass as soon as a download ends (default)\n"
    "  --no-eager            one scheduler pass per tick only, the classic pacing\n"
    "  --help                show this text\n"
    "\n"
    "Use -- before a QUERY that begins with '-', or give it with -e. An empty QUERY lists every\n"
    "page received.\n"
    "\n"
    "Failures and warnings go to standard error as \"sitewend-cli: URL: reason\", with the\n"
    "status code for an HTTP failure (\"sitewend-cli: http://h/x: 404 Not Found\").\n"
    "\n"
    "Exit status: 0 when pages were listed; 1 when none were and the start page was fetched (or\n"
    "the cache read); 2 when the start page could not be fetched (the message says why), the\n"
    "options are wrong, a regular expression does not compile (with several queries the message\n"
    "names it: \"query 2: ...\"), the cache cannot be read or the search cannot start; 130\n"
    "after Ctrl-C (SIGINT) and 143 after SIGTERM, once what was found is printed and kept. A\n"
    "reader that stops reading (`| head -1`) ends the search quietly with the status of what was\n"
    "listed.\n";

namespace {

// When --color sets the hits and addresses in colour.
enum class TColorChoice { Auto, Always, Never };

// Filled by ParseOptions. An optional member left empty falls back to the settings in
// RunSearchCommand.
struct TSearchOptions {
    std::string Start;
    // The queries, in the order given: those of -e, else the one positional QUERY.
    std::vector<std::string> Queries;
    bool QueriesByOption = false;  // they came with -e
    TCrawlerOptions Crawler;
    bool Regex = false;
    bool IgnoreCase = false;
    bool WholeWords = false;
    bool Without = false;
    // Only a name that CanonicalCharsetName recognised is stored; an unknown label is refused
    // while parsing.
    std::optional<std::string> DefaultEncoding;  // a canonical charset name
    // Empty means the StripTags setting decides.
    std::optional<bool> Strip;
    // Empty means the UseCache setting decides: Yes when it is on, else Ask.
    std::optional<TCacheAnswer> Cache;
    // What is printed of a listed page: the address alone (the default, or -l whatever else is
    // given), its hits count (-c), each hit alone (-o), each hit in context (--show), a JSON
    // record (--json) or object (--json-lines); -q prints nothing. -q outranks -l, -l outranks
    // -c, -c outranks -o and -o outranks --show.
    bool FilesWithMatches = false;
    // These flags only record what was given. RunSearchCommand applies the ranking order when it
    // chooses what to print.
    bool Count = false;
    bool OnlyMatching = false;
    bool Show = false;
    bool Json = false;
    bool JsonLines = false;
    bool Quiet = false;
    bool Heading = false;  // hits grouped under their address, printed once
    // When set, this is at least 1, since it comes from PositiveInteger.
    std::optional<int> MaxCount;
    TColorChoice Color = TColorChoice::Auto;
    bool NoProgress = false;
    // The empty string means no --html.
    std::string Html;
    // -B and -A set one side each and -C sets both. Each assignment overwrites, so the last option
    // given for a side wins.
    std::optional<int> Before, After;
    bool Help = false;
    bool Version = false;
};

// The short options that take a value: it is the next argument, or the rest of their group.
bool ShortOptionTakesValue(char letter) {
    // After one of these letters, the rest of its group is its value.
    return letter == 'e' || letter == 'm' || letter == 'A' || letter == 'B' || letter == 'C';
}

// The single options of a group of short options, as grep takes them: "-iw" is "-i -w", and an
// option with a value takes the rest of its group as its value when there is one ("-iwefoo" is
// "-i -w -e foo", "-C3" is "-C 3").
std::vector<std::string> ShortOptionsOf(const std::string& group) {
    // Tracing "-iwefoo": 'i' gives "-i" and 'w' gives "-w". 'e' gives "-e", then "foo" is pushed
    // as its value and the loop stops. With "-ie" nothing follows the 'e', so only "-e" is pushed
    // and its value is read from the next argument.
    std::vector<std::string> single;
    for (std::size_t j = 1; j < group.size(); ++j) {
        single.push_back(std::string("-") + group[j]);
        if (ShortOptionTakesValue(group[j])) {
            if (j + 1 < group.size()) {
                single.push_back(group.substr(j + 1));
            }
            break;
        }
    }
    return single;
}

// The search's own long options that take a value, and those that take none; the crawler's come
// on top.
const std::vector<std::string>& SearchValueOptions() {
    // Built once, on the first call. The crawler's names come first and the search's own are
    // appended.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list = CrawlerValueOptions;
        list.insert(list.end(), {"--query", "--default-encoding", "--cache", "--html", "--before",
                                 "--after", "--context", "--max-count", "--color"});
        return list;
    }();
    return names;
}
const std::vector<std::string>& SearchFlagOptions() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list = CrawlerFlagOptions;
        list.insert(
            list.end(),
            {"--help", "--version", "--regex", "--ignore-case", "--no-ignore-case", "--word",
             "--without", "--strip", "--no-strip", "--show", "--heading", "--json", "--json-lines",
             "--files-with-matches", "--count", "--quiet", "--only-matching", "--no-progress"});
        return list;
    }();
    return names;
}

TSearchOptions ParseOptions(const std::vector<std::string>& given) {
    // These are parallel arrays for Choice: the name at an index selects the value at the same
    // index.
    static const char* const cacheNames[] = {"yes", "no", "ask"};
    static const TCacheAnswer cacheAnswers[] = {TCacheAnswer::Yes, TCacheAnswer::No,
                                                TCacheAnswer::Ask};
    static const char* const colorNames[] = {"auto", "always", "never"};
    static const TColorChoice colorChoices[] = {TColorChoice::Auto, TColorChoice::Always,
                                                TColorChoice::Never};
    TSearchOptions options;
    // The arguments are copied because short groups are expanded in place, and values attached
    // with '=' may be split off into the list.
    std::vector<std::string> args = given;
    std::vector<std::string> positional;
    std::vector<std::string> queryOptions;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!optionsEnded) {
            // Skipped after "--": from there on, every argument is taken as given.
            SplitAttachedValue(args, i, SearchValueOptions(), SearchFlagOptions());
        }
        const std::string arg = args[i];
        // A lone "-" is positional, because an option needs at least two characters.
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!isOption) {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg.size() > 2 && arg[1] != '-') {
            // The group is replaced by its single options, which are then read in turn.
            const std::vector<std::string> single = ShortOptionsOf(arg);
            // The group is replaced by its expansion, and i is stepped back so the loop's ++i
            // reads the first single option at the same index.
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            args.insert(args.begin() + static_cast<std::ptrdiff_t>(i), single.begin(),
                        single.end());
            --i;
        } else if (ParseCrawlerOption(args, i, options.Crawler)) {
        } else if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--version" || arg == "-V") {
            options.Version = true;
        } else if (arg == "-e" || arg == "--query") {
            // Each -e adds one query, kept in the order given.
            queryOptions.push_back(OptionValue(args, i));
        } else if (arg == "--regex") {
            options.Regex = true;
        } else if (arg == "-i" || arg == "--ignore-case") {
            options.IgnoreCase = true;
        } else if (arg == "--no-ignore-case") {
            options.IgnoreCase = false;
        } else if (arg == "-w" || arg == "--word") {
            options.WholeWords = true;
        } else if (arg == "-L" || arg == "--without") {
            options.Without = true;
        } else if (arg == "--default-encoding") {
            const std::string& label = OptionValue(args, i);
            // An empty name means the label is unknown.
            std::string name = CanonicalCharsetName(label);
            if (name.empty()) {
                throw std::invalid_argument("--default-encoding: unknown encoding \"" + label +
                                            "\"");
            }
            options.DefaultEncoding = std::move(name);
        } else if (arg == "--strip") {
            options.Strip = true;
        } else if (arg == "--no-strip") {
            options.Strip = false;
        } else if (arg == "--cache") {
            options.Cache = Choice(arg, OptionValue(args, i), cacheNames, cacheAnswers);
        } else if (arg == "-l" || arg == "--files-with-matches") {
            options.FilesWithMatches = true;
        } else if (arg == "-c" || arg == "--count") {
            options.Count = true;
        } else if (arg == "-o" || arg == "--only-matching") {
            options.OnlyMatching = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.Quiet = true;
        } else if (arg == "-m" || arg == "--max-count") {
            options.MaxCount = PositiveInteger(arg, OptionValue(args, i));
        } else if (arg == "--show") {
            options.Show = true;
        } else if (arg == "--heading") {
            options.Heading = true;
        } else if (arg == "--json") {
            options.Json = true;
        } else if (arg == "--json-lines") {
            options.JsonLines = true;
        } else if (arg == "--color") {
            options.Color = Choice(arg, OptionValue(args, i), colorNames, colorChoices);
        } else if (arg == "--no-progress") {
            options.NoProgress = true;
        } else if (arg == "--html") {
            options.Html = OptionValue(args, i);
        } else if (arg == "--before" || arg == "-B") {
            options.Before = WholeNumber(arg, OptionValue(args, i), 0);
        } else if (arg == "--after" || arg == "-A") {
            options.After = WholeNumber(arg, OptionValue(args, i), 0);
        } else if (arg == "--context" || arg == "-C") {
            options.Before = options.After = WholeNumber(arg, OptionValue(args, i), 0);
        } else {
            // For an unknown option, every known long name is passed so the message can be built
            // from them.
            std::vector<std::string> names = SearchValueOptions();
            names.insert(names.end(), SearchFlagOptions().begin(), SearchFlagOptions().end());
            throw std::invalid_argument(UnknownOptionMessage(arg, names));
        }
    }
    // --help and --version skip the checks below, so they work without a start or a query.
    if (options.Help || options.Version) {
        return options;
    }
    // A start that is missing, or that holds only whitespace, is refused.
    if (positional.empty() || positional[0].find_first_not_of(" \t\r\n") == std::string::npos) {
        throw std::invalid_argument("no start address given");
    }
    options.Start = positional[0];
    std::size_t used = 1;
    // Queries given with -e take precedence, and every positional after the start is then
    // unexpected. For example, "START foo -e bar" gives the queries {"bar"}, and "foo" is refused
    // with the -e hint.
    if (!queryOptions.empty()) {
        options.Queries = std::move(queryOptions);
        options.QueriesByOption = true;
    } else if (positional.size() > 1) {
        options.Queries = {positional[1]};
        used = 2;
    }
    if (positional.size() > used) {
        throw std::invalid_argument("unexpected argument \"" + positional[used] + "\"" +
                                    (used == 1 ? " (with -e, every query is given with -e)" : ""));
    }
    // Only a missing query is refused; an empty QUERY string is accepted.
    if (options.Queries.empty()) {
        throw std::invalid_argument("no query given");
    }
    if (options.Json && options.JsonLines) {
        throw std::invalid_argument("--json and --json-lines cannot be used together");
    }
    // The JSON outputs exclude --show, -c and -o, but may be combined with -l or -q.
    if ((options.Json || options.JsonLines) &&
        (options.Show || options.Count || options.OnlyMatching)) {
        throw std::invalid_argument(std::string(options.Json ? "--json" : "--json-lines") +
                                    " and " +
                                    (options.Show    ? "--show"
                                     : options.Count ? "--count"
                                                     : "--only-matching") +
                                    " cannot be used together");
    }
    CheckCrawlerOptions(options.Crawler);
    return options;
}

// Whether path can be written or created, without touching it.
bool CanReplaceFile(const std::string& path) {
    const std::filesystem::path file(path);
    // A bare file name is checked against the current folder.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::error_code error;
    // The error_code overloads report failures through error instead of throwing; a failure reads
    // as not a directory and as not existing.
    if (std::filesystem::is_directory(file, error)) {
        return false;
    }
    // Creating or replacing a file needs write and search permission on its folder, and an
    // existing file must itself be writable.
    return access(folder.c_str(), W_OK | X_OK) == 0 &&
           (!std::filesystem::exists(file, error) || access(file.c_str(), W_OK) == 0);
}

// This looks up a language constant's text, in the interface language that the settings selected.
std::string ConstantText(std::string_view name) {
    return LangManager().GetConstantValue(name);
}

// The results pages of the found pages as one HTML document: each page's body, one after the
// other, separated by rules. Pages without a results page (no pattern, no cached copy) are left
// out.
std::string CombinedResultsPages(const std::vector<TResultEntry>& entries, TSearchSession& session,
                                 const TResultsPageOptions& pageOptions,
                                 const TAppendMessage& appendMessage) {
    // The closing tags are cut from every page and appended once at the end.
    static constexpr std::string_view Close = "</body></html>";
    std::string document;
    for (const TResultEntry& entry : entries) {
        const auto cached = ReadCachedPage(session.CacheDirPrefix(), entry.Text);
        std::optional<std::string> page;
        if (cached) {
            const std::string contentType = CachedContentType(session.CacheDirPrefix(), entry.Text);
            page = BuildResultsPage(entry.Text, *cached, contentType, session.Matcher(),
                                    pageOptions, ConstantText, appendMessage);
        }
        if (!page) {
            continue;
        }
        std::string_view body = *page;
        // From the second page on, everything up to and including the "<body ...>" tag is dropped.
        // So only the first page's head and body tag remain, and an "<hr>" separates each later
        // body from the one before.
        if (body.ends_with(Close)) {
            body.remove_suffix(Close.size());
        }
        if (!document.empty()) {
            const std::size_t bodyTag = body.find("<body");
            const std::size_t bodyEnd = body.find('>', bodyTag);
            if (bodyTag != std::string_view::npos && bodyEnd != std::string_view::npos) {
                body.remove_prefix(bodyEnd + 1);
            }
            document += "<hr>";
        }
        document += body;
    }
    // With no page to combine, a bare document is still returned, so the --html file is always
    // written.
    if (document.empty()) {
        document = "<html><body bgcolor='#FAFAD2'>";
    }
    return document + std::string(Close);
}

}  // namespace

bool SearchOptionsGiveQueries(const std::vector<std::string>& args) {
    // "--" and a placeholder start are appended so that parsing never fails for want of a start.
    std::vector<std::string> withStart = args;
    withStart.insert(withStart.end(), {"--", "http://127.0.0.1/"});
    try {
        // The result is true only when the whole parse succeeds and the queries came with -e. Any
        // parse error, or arguments that already hold a positional start, give false.
        return ParseOptions(withStart).QueriesByOption;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

int RunSearchCommand(const std::vector<std::string>& args) {
    TSearchOptions options;
    // A returned status means the command ends here with that status.
    if (const std::optional<int> status =
            ParseCommandOptions("search", args, ParseOptions, SearchUsage, options)) {
        return *status;
    }
    if (options.Version) {
        std::cout << VersionText;
        return 0;
    }

    TSettings settings;
    // The settings are loaded before the interface language is selected, so every later message
    // uses that language.
    LoadSettings(SettingsFilePath(), settings);
    SelectInterfaceLanguage(settings.LanguageId);
    // A value no request may carry is refused here rather than left out of the requests unsaid;
    // an option given in its place stands instead.
    for (const std::string& key : SettingsUnfitForRequestHead(settings)) {
        if ((key == "USER_AGENT" && options.Crawler.UserAgent) ||
            (key == "PROXY_USER" && options.Crawler.ProxyUser)) {
            continue;
        }
        std::cerr << ConsoleMessageLine(key + " in " + SettingsFilePath().string() +
                                        " holds a line break, a tab or another control "
                                        "character, which cannot be sent in a request head")
                  << "\n";
        return 2;
    }
    const TCacheAnswer cacheAnswer =
        options.Cache.value_or(settings.UseCache ? TCacheAnswer::Yes : TCacheAnswer::Ask);
    TResultsPageOptions pageOptions;
    // A command-line option wins over the settings for the context words, the tag stripping and
    // the default charset.
    pageOptions.WordsBefore = options.Before.value_or(WordsBeforeCount(settings));
    pageOptions.WordsAfter = options.After.value_or(WordsAfterCount(settings));
    pageOptions.StripTags = options.Strip.value_or(settings.StripTags);
    pageOptions.Without = options.Without;
    const std::string defaultCharset =
        options.DefaultEncoding.value_or(DefaultEncodingOf(settings));

    // A name that cannot be written fails at once; the file itself is replaced only at the end,
    // so a search that fails leaves an existing file as it was.
    if (!options.Html.empty() && !CanReplaceFile(options.Html)) {
        std::cerr << ConsoleMessageLine(options.Html + ": cannot write the file") << "\n";
        return 2;
    }

    // These are locals, so they are destroyed in reverse order. The session goes first, then the
    // view and the progress, which the session and the view refer to.
    TEventLoop loop;
    THttpScan scan(loop);
    ApplyCrawlerSettings(settings, scan);
    ApplyCrawlerOptions(options.Crawler, scan);
    TProgress progress(loop, ConstantText, !options.NoProgress);
    TConsoleSearchView view(progress, cacheAnswer, ConstantText);
    TSearchSession session(loop, scan, view, ConstantText);
    session.BindCrawler();
    std::string startMessage;
    // Only the crawler's latest message is kept. It is printed when the start fails and the view
    // printed nothing.
    scan.OnMessage = [&](THttpScan&, const std::string& message) { startMessage = message; };
    session.LoadHistories(settings.CashDirectory);

    // Match case and whole words are grep's defaults here, whatever the window last used.
    TQuerySet querySet;
    querySet.Queries = options.Queries;
    querySet.IsRegex = options.Regex;
    querySet.MatchCase = !options.IgnoreCase;
    querySet.WholeWords = options.WholeWords;
    TPageMatcher& matcher = session.Matcher();
    matcher.DefaultCharset = defaultCharset;
    // A true result from CompileQueries means a query failed to compile.
    if (matcher.CompileQueries(querySet)) {
        std::cerr << ConsoleMessageLine("");
        if (options.Queries.size() > 1) {
            // The failing query is named by its 1-based position, so "query 2" is the second one
            // given.
            std::cerr << "query " << matcher.CompileErrorQuery() + 1 << ": ";
        }
        // The position in characters of the query as typed, as the window shows it.
        std::cerr << QueryErrorLine(ConstantText, matcher.CompileErrorMessage(),
                                    matcher.CompileErrorOffset())
                  << "\n";
        return 2;
    }

    const TAppendMessage appendMessage = [&](const std::string& line) { view.Message(line); };
    const bool stdoutTerminal = isatty(STDOUT_FILENO) == 1;
    // With auto, colour is used only where StylesAllowedOn allows it for standard output.
    const bool color = options.Color == TColorChoice::Always ||
                       (options.Color == TColorChoice::Auto && StylesAllowedOn(STDOUT_FILENO));
    // The page's hits, and the charset its body is decoded with (empty when the body cannot be
    // read).
    const auto readPage = [&](const std::string& address, std::string* charset) {
        std::vector<TPageHit> hits;
        if (const auto page = ReadCachedPage(session.CacheDirPrefix(), address)) {
            const std::string contentType = CachedContentType(session.CacheDirPrefix(), address);
            if (charset != nullptr) {
                *charset = PageCharsetOf(contentType, *page, defaultCharset).Name;
            }
            if (!session.ListsPagesWithout()) {
                hits = PageHitsOf(*page, contentType, session.Matcher(), pageOptions.WordsBefore,
                                  pageOptions.WordsAfter, ConstantText, appendMessage, address);
            }
        }
        return hits;
    };
    const auto hitsOf = [&](const std::string& address) { return readPage(address, nullptr); };
    // A page listed by -L holds no hit to show: --show and -o print its address alone.
    const bool onlyAddresses =
        options.FilesWithMatches ||
        !(options.Count || options.OnlyMatching || options.Show || options.Json ||
          options.JsonLines) ||
        (options.Without && !(options.Count || options.Json || options.JsonLines));
    const auto started = std::chrono::steady_clock::now();
    const std::string startTime = UtcTimeNow();
    // The begin record comes with the first page or the summary, so that a search that cannot
    // start prints nothing on standard output. It names the start as the search took it: tidied,
    // and without the user name and password an address may carry.
    bool beginWritten = false;
    // The begin record is written once, before the first JSON page record or before the summary,
    // whichever comes first.
    const auto writeBegin = [&] {
        if (!beginWritten) {
            beginWritten = true;
            std::cout << JsonBeginRecord(session.StartAddress(), options.Queries, startTime)
                      << '\n';
        }
    };
    // The pages taken for the output, in the results list's order (for --html), and whether -q
    // or -m has ended the output.
    std::vector<TResultEntry> listed;
    std::size_t listedCount = 0;
    bool outputEnded = false;
    // A write to standard output failed: the search was stopped. readerGone: its reader went away.
    bool outputBroken = false;
    bool readerGone = false;
    // Called once for each page the session lists, while the loop runs.
    view.OnResult = [&](const TListedPage& page) {
        if (outputEnded) {
            return;
        }
        // The aside clears the progress line only when standard output shares its terminal.
        const TProgressAside aside(progress, STDOUT_FILENO);
        const std::string& address = page.Address;
        // The page is recorded for --html and the count advances even under -q, so -m and -q still
        // end the output.
        InsertResultEntry(listed, address);
        ++listedCount;
        if (options.Quiet) {
            // Nothing: the exit status tells.
        } else if (onlyAddresses) {
            std::cout << ShownAddress(address, color) << '\n';
        } else if (options.Count) {
            std::cout << CountLine(address, hitsOf(address).size(), color);
        } else if (options.Json) {
            writeBegin();
            std::string charset;
            const std::vector<TPageHit> hits = readPage(address, &charset);
            std::cout << JsonPageRecord(page, charset, hits, options.Queries) << '\n';
        } else if (options.JsonLines) {
            std::cout << JsonLineOf(address, hitsOf(address), options.Queries) << '\n';
        } else {
            // Under --heading, a blank line between the pages' groups.
            std::cout << (options.Heading && listedCount > 1 ? "\n" : "")
                      << (options.OnlyMatching
                              ? OnlyMatchingLines(address, hitsOf(address), options.Heading, color)
                              : ShownHitLines(address, hitsOf(address), options.Queries,
                                              options.Heading, color));
        }
        // Line by line on a terminal; into a pipe or file in blocks, as grep writes.
        if (stdoutTerminal) {
            std::cout.flush();
        }
        // A failed write ends the search as an interrupt does, so the crawl still winds down
        // and merges its index. A reader that has gone away (`... | head -1`) wanted no more:
        // that ends it without a word.
        if (!std::cout && !outputBroken) {
            outputBroken = true;
            readerGone = OutputReaderGone();
            if (!readerGone) {
                // The aside keeps the message off the progress line.
                const TProgressAside message(progress, STDERR_FILENO);
                std::cerr << ConsoleMessageLine("cannot write the output, stopping") << "\n";
            }
            session.BitBtn4Click();
        }
        // -q needs one page, -m N pages: the search winds down as a stopped one does, so the
        // cache stays whole, and what it still lists is not printed.
        if (!outputEnded &&
            (options.Quiet ||
             (options.MaxCount && listedCount >= static_cast<std::size_t>(*options.MaxCount)))) {
            outputEnded = true;
            if (!outputBroken) {
                session.BitBtn4Click();
            }
        }
    };
    // Finishing ends loop.Run below.
    view.OnFinished = [&] { loop.Quit(); };

    TSearchRequest request;
    request.StartText = options.Start;
    request.Query = options.Queries.front();
    // The first query goes in Query and all the others in MoreQueries, in their given order.
    request.MoreQueries.assign(options.Queries.begin() + 1, options.Queries.end());
    request.IsRegex = options.Regex;
    request.MatchCase = querySet.MatchCase;
    request.WholeWords = querySet.WholeWords;
    request.Without = options.Without;
    request.DefaultCharset = defaultCharset;
    request.StripTags = pageOptions.StripTags;
    // AlwaysUseCache also follows the UseCache setting, but RequireCache is set only by an
    // explicit --cache yes.
    request.AlwaysUseCache = cacheAnswer == TCacheAnswer::Yes;
    request.RequireCache = options.Cache == TCacheAnswer::Yes;
    request.CacheSetting = settings.CashDirectory;
    const TSearchStart start = session.BitBtn2Click(request);
    // Any start other than a crawl or a cache search ends the run with status 2. Finish comes
    // first, so no progress line is left above the message.
    if (start != TSearchStart::Crawling && start != TSearchStart::SearchingCache) {
        progress.Finish();
        // The session told why (a start that is no address, no cached crawl, ...) unless the
        // crawler refused the address.
        if (view.MessagesPrinted() == 0) {
            std::cerr << ConsoleMessageLine(startMessage.empty() ? "the search could not start"
                                                                 : startMessage)
                      << "\n";
        }
        return 2;
    }

    // Warnings are printed only for a cache search that has a cached crawl record, by comparing it
    // with --depth and --follow.
    if (start == TSearchStart::SearchingCache && session.CachedCrawl()) {
        for (const std::string& warning : CachedCrawlWarnings(
                 *session.CachedCrawl(), options.Crawler.Depth, options.Crawler.Follow)) {
            std::cerr << ConsoleMessageLine(options.Start + ": " + warning) << "\n";
        }
    }

    CatchInterrupts();
    // A crawl tests its pages on this thread: an interrupt ends the page's match at once, and the
    // timer below stops the search.
    session.Matcher().SetStopFlag(&InterruptFlag());
    bool stopping = false;
    // The timer checks for an interrupt every 100 ms. The stopping flag makes sure the session is
    // asked to stop only once.
    const int watch = loop.StartTimer(100, [&] {
        if (InterruptRequested() && !stopping) {
            stopping = true;
            const TProgressAside aside(progress, STDERR_FILENO);
            std::cerr << "stopping...\n";
            session.BitBtn4Click();
        }
    });
    loop.Run();
    // After the loop, the watch timer, the signal handling and the matcher's stop flag are all
    // undone, in that order, before the progress is finished.
    loop.StopTimer(watch);
    ReleaseInterrupts();
    session.Matcher().SetStopFlag(nullptr);
    progress.Finish();

    // A summary record is written only for --json, and not when -q or -l outranks it. A cache
    // search reports 0 pages fetched and 0 failed.
    if (options.Json && !options.Quiet && !options.FilesWithMatches) {
        TSearchSummary summary;
        const bool crawled = start == TSearchStart::Crawling;
        summary.Source = crawled ? "crawl" : "cache";
        summary.Fetched = crawled ? view.CrawlDone() : 0;
        summary.Failed = crawled ? view.CrawlErrors() : 0;
        summary.Listed = listedCount;
        summary.ElapsedSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Even when no page was listed, the begin record comes before the summary.
        writeBegin();
        std::cout << JsonSummaryRecord(summary) << '\n';
    }
    // Standard output is flushed before any error message and the HTML file are written.
    std::cout.flush();
    // The HTML file is written even after an interrupt. A failed write returns status 2, whatever
    // was found.
    if (!options.Html.empty() &&
        !WriteFileAtomically(options.Html,
                             CombinedResultsPages(listed, session, pageOptions, appendMessage))) {
        std::cerr << ConsoleMessageLine(options.Html + ": cannot write the file") << "\n";
        return 2;
    }
    // A broken output or an interrupt decides the status before the results do.
    if (const std::optional<int> status = OutputOrInterruptStatus(outputBroken, readerGone)) {
        return *status;
    }
    // Pages listed by the session give status 0, including any left unprinted under -m or -q.
    if (!view.Results().empty()) {
        return 0;
    }
    // Nothing listed means nothing matched only when the site could be searched at all; the
    // failure of its start page has been told.
    if (session.StartReached()) {
        return 1;
    }
    // A generic failure line is printed only when no message has told why the start failed.
    if (view.MessagesPrinted() == 0) {
        std::cerr << FetchFailureConsoleLine(session.StartAddress(), 0,
                                             "the start page could not be fetched")
                  << "\n";
    }
    return 2;
}
