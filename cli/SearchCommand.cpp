#include "cli/SearchCommand.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "cli/ConsoleSearchView.h"
#include "cli/DataFiles.h"
#include "cli/HitOutput.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/PageHits.h"
#include "cli/Progress.h"
#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "search/base/Base.h"
#include "search/cache/Cache.h"
#include "search/lang/Languages.h"
#include "search/session/Session.h"
#include "search/settings/SettingsFiles.h"

const char* const SearchUsage =
    "Usage: sitewend-cli search START QUERY [options]\n"
    "\n"
    "Crawls a site from the address START, keeps every page in the page cache and prints the\n"
    "address of every page whose text contains QUERY, one per line, as it is found. When the\n"
    "cache already holds a crawl of START, it can search the cached pages instead of the network.\n"
    "The settings file and the cache are those of the window; the options below change a setting\n"
    "for this run only and are never saved. Progress and errors go to standard error; Ctrl-C\n"
    "stops the search and keeps what was found.\n"
    "\n"
    "Query:\n"
    "  --regex               QUERY is a regular expression (Perl syntax), not plain text\n"
    "  --strip               search the pages' text with the tags removed and the common\n"
    "                        entities decoded (the setting's default)\n"
    "  --no-strip            search the pages' bytes as they are\n"
    "  --cache yes|no|ask    when the cache holds a crawl of START: search the cache (yes),\n"
    "                        crawl again (no), or ask (on a terminal; no otherwise). Default:\n"
    "                        yes when the setting \"always use the cache\" is on, else ask.\n"
    "                        An explicit yes never crawls: without a cached crawl of START it\n"
    "                        is an error (exit status 2)\n"
    "\n"
    "Output:\n"
    "  --show                after the search, print every hit of every found page with its\n"
    "                        context (the hit in bold on a terminal)\n"
    "  --before N, --after N words of context shown before and after a hit (default: the\n"
    "                        settings, 3 and 3)\n"
    "  --json                instead of addresses, print one JSON object per found page and\n"
    "                        line: {\"address\": ..., \"hits\": [{\"text\": ..., \"before\": ...,\n"
    "                        \"after\": ...}, ...]}\n"
    "  --html FILE           after the search, write the results pages of all found pages, one\n"
    "                        after the other, into the HTML file FILE\n"
    "\n"
    "Crawl (default: the settings):\n"
    "  --depth N             deepest link level fetched; the start page is level 1 (default 3)\n"
    "  --follow all|site|path  links followed: all, the start site, or below the start\n"
    "                        address's folder\n"
    "  --threads N           downloads at once\n"
    "  --retries N           new attempts after a failed download (0: none)\n"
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
    "Use -- before a QUERY that begins with '-'. An empty QUERY lists every page received.\n"
    "\n"
    "Exit status: 0 when pages were found, 1 when none were, 2 when the options are wrong, the\n"
    "regular expression does not compile or the search cannot start.\n";

namespace {

struct TSearchOptions {
    std::string Start;
    std::optional<std::string> Query;
    TCrawlerOptions Crawler;
    bool Regex = false;
    std::optional<bool> Strip;
    std::optional<TCacheAnswer> Cache;
    bool Show = false;
    bool Json = false;
    std::string Html;
    std::optional<int> Before, After;
    bool Help = false;
};

TSearchOptions ParseOptions(const std::vector<std::string>& args) {
    static const char* const cacheNames[] = {"yes", "no", "ask"};
    static const TCacheAnswer cacheAnswers[] = {TCacheAnswer::Yes, TCacheAnswer::No,
                                                TCacheAnswer::Ask};
    TSearchOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!isOption) {
            if (options.Start.empty() && !options.Query) {
                options.Start = arg;
            } else if (!options.Query) {
                options.Query = arg;
            } else {
                throw std::invalid_argument("unexpected argument \"" + arg + "\"");
            }
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (ParseCrawlerOption(args, i, options.Crawler)) {
        } else if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--regex") {
            options.Regex = true;
        } else if (arg == "--strip") {
            options.Strip = true;
        } else if (arg == "--no-strip") {
            options.Strip = false;
        } else if (arg == "--cache") {
            options.Cache = Choice(arg, OptionValue(args, i), cacheNames, cacheAnswers);
        } else if (arg == "--show") {
            options.Show = true;
        } else if (arg == "--json") {
            options.Json = true;
        } else if (arg == "--html") {
            options.Html = OptionValue(args, i);
        } else if (arg == "--before") {
            options.Before = WholeNumber(arg, OptionValue(args, i), 0);
        } else if (arg == "--after") {
            options.After = WholeNumber(arg, OptionValue(args, i), 0);
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (options.Help) {
        return options;
    }
    if (options.Start.find_first_not_of(" \t\r\n") == std::string::npos) {
        throw std::invalid_argument("no start address given");
    }
    if (!options.Query) {
        throw std::invalid_argument("no query given");
    }
    if (options.Show && options.Json) {
        throw std::invalid_argument("--show and --json cannot be used together");
    }
    CheckCrawlerOptions(options.Crawler);
    return options;
}

// Whether path can be written or created, without touching it.
bool CanReplaceFile(const std::string& path) {
    const std::filesystem::path file(path);
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        return false;
    }
    return access(folder.c_str(), W_OK | X_OK) == 0 &&
           (!std::filesystem::exists(file, error) || access(file.c_str(), W_OK) == 0);
}

std::string ConstantText(std::string_view name) {
    return LangManager().GetConstantValue(name);
}

// The results pages of the found pages as one HTML document: each page's body, one after the
// other, separated by rules. Pages without a results page (no pattern, no cached copy) are left
// out.
std::string CombinedResultsPages(const std::vector<TResultEntry>& entries, TSearchSession& session,
                                 const TResultsPageOptions& pageOptions,
                                 const TAppendMessage& appendMessage) {
    static constexpr std::string_view Close = "</body></html>";
    std::string document;
    for (const TResultEntry& entry : entries) {
        const auto cached = ReadCachedPage(session.CacheDirPrefix(), entry.Text);
        std::optional<std::string> page;
        if (cached) {
            page = BuildResultsPage(entry.Text, *cached, session.Matcher(), pageOptions,
                                    ConstantText, appendMessage);
        }
        if (!page) {
            continue;
        }
        std::string_view body = *page;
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
    if (document.empty()) {
        document = "<html><body bgcolor='#FAFAD2'>";
    }
    return document + std::string(Close);
}

}  // namespace

int RunSearchCommand(const std::vector<std::string>& args) {
    TSearchOptions options;
    if (const std::optional<int> status =
            ParseCommandOptions("search", args, ParseOptions, SearchUsage, options)) {
        return *status;
    }

    TSettings settings;
    LoadSettings(SettingsFilePath(), settings);
    SelectInterfaceLanguage(settings.LanguageId);
    const TCacheAnswer cacheAnswer =
        options.Cache.value_or(settings.UseCache ? TCacheAnswer::Yes : TCacheAnswer::Ask);
    TResultsPageOptions pageOptions;
    pageOptions.WordsBefore = options.Before.value_or(WordsBeforeCount(settings));
    pageOptions.WordsAfter = options.After.value_or(WordsAfterCount(settings));
    pageOptions.StripTags = options.Strip.value_or(settings.StripTags);

    // A name that cannot be written fails at once; the file itself is replaced only at the end,
    // so a search that fails leaves an existing file as it was.
    if (!options.Html.empty() && !CanReplaceFile(options.Html)) {
        std::cerr << "sitewend-cli search: cannot write " << options.Html << "\n";
        return 2;
    }

    TEventLoop loop;
    THttpScan scan(loop);
    ApplyCrawlerSettings(settings, scan);
    ApplyCrawlerOptions(options.Crawler, scan);
    TProgress progress;
    TConsoleSearchView view(progress, cacheAnswer, ConstantText);
    TSearchSession session(loop, scan, view, ConstantText);
    session.BindCrawler();
    std::string startMessage;
    scan.OnMessage = [&](THttpScan&, const std::string& message) { startMessage = message; };
    session.LoadHistories(settings.CashDirectory);

    if (session.Matcher().CompilePattern(*options.Query, options.Regex)) {
        // The position in characters of the query as typed, as the window shows it.
        std::cerr << "sitewend-cli search: "
                  << QueryErrorLine(ConstantText, session.Matcher().CompileErrorMessage(),
                                    session.Matcher().CompileErrorOffset())
                  << "\n";
        return 2;
    }

    const TAppendMessage appendMessage = [&](const std::string& line) { view.Message(line); };
    const bool stdoutTerminal = isatty(STDOUT_FILENO) == 1;
    bool outputBroken = false;
    view.OnResult = [&](const std::string& address) {
        progress.Interrupt();
        if (options.Json) {
            std::vector<TPageHit> hits;
            if (const auto page = ReadCachedPage(session.CacheDirPrefix(), address)) {
                hits = PageHitsOf(*page, session.Matcher(), pageOptions.WordsBefore,
                                  pageOptions.WordsAfter, ConstantText, appendMessage, address);
            }
            std::cout << JsonLineOf(address, hits) << '\n';
        } else {
            std::cout << address << '\n';
        }
        // Line by line on a terminal; into a pipe or file in blocks, as grep writes.
        if (stdoutTerminal) {
            std::cout.flush();
        }
        // A reader that has gone away (`... | head -1`) ends the search as an interrupt does, so
        // the crawl still winds down and merges its index.
        if (!std::cout && !outputBroken) {
            outputBroken = true;
            std::cerr << "sitewend-cli search: cannot write the output, stopping\n";
            session.BitBtn4Click();
        }
    };
    view.OnFinished = [&] { loop.Quit(); };

    TSearchRequest request;
    request.StartText = options.Start;
    request.Query = *options.Query;
    request.IsRegex = options.Regex;
    request.StripTags = pageOptions.StripTags;
    request.AlwaysUseCache = cacheAnswer == TCacheAnswer::Yes;
    request.RequireCache = options.Cache == TCacheAnswer::Yes;
    request.CacheSetting = settings.CashDirectory;
    const TSearchStart start = session.BitBtn2Click(request);
    if (start != TSearchStart::Crawling && start != TSearchStart::SearchingCache) {
        progress.Finish();
        std::cerr << "sitewend-cli search: "
                  << (startMessage.empty() ? "the search could not start" : startMessage) << "\n";
        return 2;
    }

    CatchInterrupts();
    bool stopping = false;
    const int watch = loop.StartTimer(100, [&] {
        if (InterruptRequested() && !stopping) {
            stopping = true;
            progress.Interrupt();
            std::cerr << "stopping...\n";
            session.BitBtn4Click();
        }
    });
    loop.Run();
    loop.StopTimer(watch);
    ReleaseInterrupts();
    progress.Finish();

    if (options.Show) {
        const bool bold = stdoutTerminal;
        for (const TResultEntry& entry : view.Results()) {
            std::vector<TPageHit> hits;
            if (const auto page = ReadCachedPage(session.CacheDirPrefix(), entry.Text)) {
                hits = PageHitsOf(*page, session.Matcher(), pageOptions.WordsBefore,
                                  pageOptions.WordsAfter, ConstantText, appendMessage, entry.Text);
            }
            std::cout << '\n' << ShownHitsOf(entry.Text, hits, bold);
        }
    }
    std::cout.flush();
    if (!options.Html.empty() &&
        !WriteFileAtomically(options.Html, CombinedResultsPages(view.Results(), session,
                                                                pageOptions, appendMessage))) {
        std::cerr << "sitewend-cli search: cannot write " << options.Html << "\n";
        return 2;
    }
    if (!std::cout) {
        if (!outputBroken) {
            std::cerr << "sitewend-cli search: cannot write the output\n";
        }
        return 2;
    }
    return view.Results().empty() ? 1 : 0;
}
