/*
 * Runs the crawl command. ParseOptions turns the arguments into TCrawlOptions. RunCrawlCommand
 * then checks the start address, configures a THttpScan on a TEventLoop, wires the scan's
 * callbacks and runs the loop until the scan reports it is idle. Links go to standard output as
 * quoted type;address lines unless --out names a results file. Failures and progress go to
 * standard error through TProgress, and each write sets the progress line aside. A failed output
 * write or an interrupt stops the scan, and the exit status is chosen only after the loop ends.
 */
#include "cli/CrawlCommand.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "cli/ConsoleMessage.h"
#include "cli/DataFiles.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "search/lang/Languages.h"
#include "search/session/Session.h"
#include "search/settings/SettingsFiles.h"

const char* const CrawlUsage =
    "Usage: sitewend-cli crawl URL [options]\n"
    "\n"
    "Crawls a site from URL and prints one line per link found, as the results file holds it:\n"
    "the type and the address, each in double quotes, separated by a semicolon. Lines on\n"
    "standard output end in LF; the results file written with --out keeps CR LF.\n"
    "Progress and errors go to standard error: on a terminal one progress line redrawn in place,\n"
    "otherwise one summary line at the end; a failure as \"sitewend-cli: URL: reason\" with\n"
    "the status code for an HTTP failure (\"sitewend-cli: http://h/x: 404 Not Found\").\n"
    "Ctrl-C stops the crawl. The crawl stays on the start site unless -H or --follow is given.\n"
    "\n"
    "Options:\n"
    "  --depth N             deepest link level fetched; the start page is level 1 (default 3)\n"
    "  --follow all|site|path  links followed: all, the start site, or below the start\n"
    "                        address's folder (default site)\n"
    "  -H, --span-hosts      follow links to every host, as --follow all; the last of -H and\n"
    "                        --follow counts\n"
    "  --report all|site|path  links reported: all, those of the page's site, or below the\n"
    "                        page's folder (default all)\n"
    "  --threads N           downloads at once; with HTTP/2, connections to one host\n"
    "                        (default 6)\n"
    "  --streams N           requests at once on one HTTP/2 connection, 1 to 128 (default 32)\n"
    "  --retries N           new attempts after a transient failure (no answer, 5xx, 408,\n"
    "                        429), 0 to 10 (default 3)\n"
    "  --timeout S           seconds allowed for one download (default 300)\n"
    "  --proxy-type direct|proxy|default\n"
    "                        reach the net directly, through --proxy, or as the environment's\n"
    "                        http_proxy and https_proxy say (default: default)\n"
    "  --proxy HOST:PORT     the proxy for --proxy-type proxy\n"
    "  --proxy-user NAME     user name answered to the proxy's 407; the password is read from\n"
    "                        the environment variable SITEWEND_PROXY_PASSWORD\n"
    "  --user NAME           user name answered to a server's 401; the password is read from\n"
    "                        the environment variable SITEWEND_PASSWORD\n"
    "  --user-agent TEXT     the User-Agent sent with every request\n"
    "  --ca-certificate FILE verify https servers against the certificates in FILE (PEM)\n"
    "                        instead of the system's\n"
    "  --robots              also request each new host's robots.txt and list it as a link;\n"
    "                        its rules are not followed (that is --obey-robots)\n"
    "  --obey-robots         fetch each host's robots.txt before its pages and skip the pages\n"
    "                        its rules forbid to the user agent, keeping its Crawl-delay\n"
    "  --rate N              at most N requests per second to one host; a fraction such as\n"
    "                        0.5 allowed, 0 for no limit (default 0)\n"
    "  --tick-ms N           milliseconds between two scheduler passes (default 50)\n"
    "  --eager               also run a scheduler pass as soon as a download ends (default)\n"
    "  --no-eager            one scheduler pass per tick only, the classic pacing\n"
    "  --out FILE            write the lines to FILE instead of standard output\n"
    "  --no-progress         no progress line and no summary on standard error; messages and\n"
    "                        errors still go there\n"
    "  -V, --version         show the version\n"
    "  --help                show this text\n"
    "\n"
    "An option's value may follow it as the next argument or be attached with '=', as in\n"
    "--depth=2 or --follow=site.\n"
    "\n"
    "Exit status: 0 after a crawl whose start page was fetched; 2 when the start page could not\n"
    "be fetched (the message says why), the options are wrong or the crawl cannot start; 130\n"
    "after Ctrl-C (SIGINT) and 143 after SIGTERM, once the lines found are written. A reader\n"
    "that stops reading (`| head -1`) ends the crawl quietly with status 0.\n";

namespace {

// Shared by the address check and the refused-start case, so both print the same reason.
constexpr const char* NotAWebAddress = "not a web address (it needs http:// or https://)";

struct TCrawlOptions {
    std::string Url;
    TCrawlerOptions Crawler;
    // Empty unless --report is given, so the scan otherwise keeps its own report setting.
    std::optional<TLinkReport> Report;
    std::string Out;
    bool NoProgress = false;
    bool Help = false;
    bool Version = false;
};

// Reads the arguments left to right and throws std::invalid_argument on the first one it refuses.
TCrawlOptions ParseOptions(const std::vector<std::string>& given) {
    static const char* const scopeNames[] = {"all", "site", "path"};
    static const TLinkReport reports[] = {reportAllLinks, reportCurrentSiteLinks,
                                          reportCurrentPathLinks};
    // Built once: the crawler's value options plus this command's own. The list tells
    // SplitAttachedValue which names take a value and is shown in an unknown-option error.
    static const std::vector<std::string> valueOptions = [] {
        std::vector<std::string> names = CrawlerValueOptions;
        names.insert(names.end(), {"--report", "--out"});
        return names;
    }();
    static const std::vector<std::string> flagOptions = [] {
        std::vector<std::string> names = CrawlerFlagOptions;
        names.insert(names.end(), {"--help", "--version", "--no-progress"});
        return names;
    }();

    TCrawlOptions options;
    // This is a working copy, because splitting an attached value changes the list being walked.
    std::vector<std::string> args = given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Splits an attached value, as in --depth=2, before the option is matched.
        SplitAttachedValue(args, i, valueOptions, flagOptions);
        const std::string arg = args[i];
        // Options that ParseCrawlerOption accepts end here; only the rest reach this command's own
        // options below.
        if (ParseCrawlerOption(args, i, options.Crawler)) {
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--version" || arg == "-V") {
            options.Version = true;
        } else if (arg == "--report") {
            // scopeNames and reports pair up by index, so "site" gives reportCurrentSiteLinks.
            options.Report = Choice(arg, OptionValue(args, i), scopeNames, reports);
        } else if (arg == "--out") {
            options.Out = OptionValue(args, i);
        } else if (arg == "--no-progress") {
            options.NoProgress = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::vector<std::string> names = valueOptions;
            names.insert(names.end(), flagOptions.begin(), flagOptions.end());
            throw std::invalid_argument(UnknownOptionMessage(arg, names));
        } else if (options.Url.empty()) {
            options.Url = arg;
        } else {
            throw std::invalid_argument("more than one start address: \"" + arg + "\"");
        }
    }
    // --help and --version need no start address.
    if (!options.Help && !options.Version && options.Url.empty()) {
        throw std::invalid_argument("no start address given");
    }
    // The crawler options are checked once, after every argument has been read.
    CheckCrawlerOptions(options.Crawler);
    return options;
}

}  // namespace

int RunCrawlCommand(const std::vector<std::string>& args) {
    TCrawlOptions options;
    // When ParseCommandOptions yields a status, the command ends with it and crawls nothing.
    if (const std::optional<int> status =
            ParseCommandOptions("crawl", args, ParseOptions, CrawlUsage, options)) {
        return *status;
    }
    // --version takes precedence over a start address and prints only the version.
    if (options.Version) {
        std::cout << VersionText;
        return 0;
    }

    // Refused as the search refuses it: "http:/x" would otherwise be read as a browser reads it.
    if (!NamesWebAddress(options.Url)) {
        std::cerr << ConsoleMessageLine(options.Url + ": " + NotAWebAddress) << "\n";
        return 2;
    }

    TEventLoop loop;
    THttpScan scan(loop);
    ApplyCrawlerOptions(options.Crawler, scan);
    if (options.Report)
        scan.SetLinkReport(*options.Report);

    // Without --out, the results file name is empty and OnLinkFound prints the lines. With --out,
    // the name is made absolute, and the name as given is used when that fails.
    if (options.Out.empty()) {
        scan.SetFileOfResults("");
    } else {
        std::error_code error;
        const auto path = std::filesystem::absolute(options.Out, error);
        scan.SetFileOfResults(error ? options.Out : path.string());
    }

    // The progress speaks the language of the settings, in the search's words.
    TSettings settings;
    // Here the settings file is used only to pick the interface language; the crawl itself takes
    // its options from the command line.
    LoadSettings(SettingsFilePath(), settings);
    SelectInterfaceLanguage(settings.LanguageId);
    // The lookup gives the progress texts in that language; the last argument is false for
    // --no-progress.
    TProgress progress(
        loop, [](std::string_view name) { return LangManager().GetConstantValue(name); },
        !options.NoProgress);
    // A write to standard output failed: the crawl was stopped. readerGone: its reader went away.
    bool outputBroken = false;
    bool readerGone = false;
    std::string startMessage;
    // Only the latest message is kept; it explains a Start that fails.
    scan.OnMessage = [&](THttpScan&, const std::string& message) { startMessage = message; };
    scan.OnLinkFound = [&](THttpScan&, const std::string& url, const std::string& type,
                           const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&, std::string&, char, int, bool&) {
        // With --out the scan writes the results file, so nothing is printed here.
        if (options.Out.empty()) {
            const TProgressAside aside(progress, STDOUT_FILENO);
            // One line per link: type T and address U print as "T";"U".
            std::cout << '"' << type << "\";\"" << url << "\"\n";
            // A failed write ends the crawl as an interrupt does; a reader that has gone away
            // (`... | head -1`) wanted no more, and that ends it without a word.
            if (!std::cout && !outputBroken) {
                // outputBroken limits the stop and the message to the first failed write; later
                // writes to the failed stream are not checked again.
                outputBroken = true;
                // Checked at the first failure only; it decides both whether the message prints
                // and the exit status.
                readerGone = OutputReaderGone();
                // The message prints only when Stop returns true and the reader is still there.
                if (scan.Stop() && !readerGone) {
                    const TProgressAside message(progress, STDERR_FILENO);
                    std::cerr << ConsoleMessageLine("cannot write the output, stopping") << "\n";
                }
            }
        }
    };
    // Each fetch failure prints at once, with the status code wherever FetchFailureConsoleLine
    // shows one.
    scan.OnError = [&](THttpScan&, const std::string& url, std::uint32_t code,
                       const std::string& message) {
        const TProgressAside aside(progress, STDERR_FILENO);
        std::cerr << FetchFailureConsoleLine(url, code, message) << "\n";
    };
    scan.OnUpdatedStats = [&](THttpScan&, int inQueue, int downloading, int toAnalyze, int done,
                              int retries, int errors) {
        progress.Update(
            CrawlProgressReport(inQueue, downloading, toAnalyze, done, retries, errors));
    };
    // The scan reporting itself idle is what makes loop.Run below return.
    scan.OnWorking = [&](THttpScan&, bool working) {
        if (!working) {
            loop.Quit();
        }
    };

    // A refused Start ran nothing: no loop, no interrupt handling, status 2.
    if (!scan.Start(options.Url)) {
        // A start message beginning with InvalidStartMessage is replaced by the wording the
        // address check above uses.
        if (startMessage.starts_with(InvalidStartMessage)) {
            startMessage = options.Url + ": " + NotAWebAddress;
        }
        // An empty message means Start failed without giving a reason; that case is reported as an
        // already visited start address.
        std::cerr << ConsoleMessageLine(startMessage.empty()
                                            ? "the start address was already visited"
                                            : startMessage)
                  << "\n";
        return 2;
    }
    // Interrupts are caught only while the loop runs and are released right after it.
    CatchInterrupts();
    // Polled every 100 ms on the loop. "stopping..." prints only when Stop returns true, so a
    // request that finds the scan already stopping adds no line.
    const int watch = loop.StartTimer(100, [&] {
        if (InterruptRequested() && scan.Stop()) {
            const TProgressAside aside(progress, STDERR_FILENO);
            std::cerr << "stopping...\n";
        }
    });
    loop.Run();
    loop.StopTimer(watch);
    ReleaseInterrupts();
    // The progress display is finished before standard output is flushed.
    progress.Finish();
    std::cout.flush();
    // A broken output or a signal decides the status first; the usage text gives 130 and 143 for
    // signals and 0 for a reader that went away. Only otherwise does the start page decide.
    if (const std::optional<int> status = OutputOrInterruptStatus(outputBroken, readerGone)) {
        return *status;
    }
    // The failure of the start page has been told.
    return scan.StartPageReceived() ? 0 : 2;
}
