#include "cli/CrawlCommand.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"

const char* const CrawlUsage =
    "Usage: sitewend-cli crawl URL [options]\n"
    "\n"
    "Crawls a site from URL and prints one line per link found, as the results file holds it:\n"
    "the type and the address, each in double quotes, separated by a semicolon.\n"
    "Statistics and errors go to standard error. Ctrl-C stops the crawl.\n"
    "\n"
    "Options:\n"
    "  --depth N             deepest link level fetched; the start page is level 1 (default 3)\n"
    "  --follow all|site|path  links followed: all, the start site, or below the start\n"
    "                        address's folder (default all)\n"
    "  --report all|site|path  links reported: all, those of the page's site, or below the\n"
    "                        page's folder (default all)\n"
    "  --threads N           downloads at once (default 6)\n"
    "  --retries N           new attempts after a failed download (default 3)\n"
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
    "  --robots              also request each new host's robots.txt\n"
    "  --tick-ms N           milliseconds between two scheduler passes (default 50)\n"
    "  --eager               also run a scheduler pass as soon as a download ends\n"
    "  --out FILE            write the lines to FILE instead of standard output\n"
    "  --help                show this text\n"
    "\n"
    "Exit status: 0 after a finished crawl, 2 when it cannot start.\n";

namespace {

std::atomic<bool> InterruptRequested{false};

extern "C" void OnInterrupt(int) {
    if (InterruptRequested.exchange(true)) {
        std::_Exit(130);
    }
}

struct TCrawlOptions {
    std::string Url;
    std::optional<int> Depth, Threads, Retries, TimeOut, TickMs;
    std::optional<TLinkScan> Follow;
    std::optional<TLinkReport> Report;
    std::optional<TProxyType> ProxyType;
    std::string ProxyHost;
    int ProxyPort = 0;
    std::string ProxyUser, User, UserAgent, Out;
    bool Robots = false;
    bool Eager = false;
    bool Help = false;
};

int PositiveInteger(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < 1) {
        throw std::invalid_argument(option + " needs a positive whole number, not \"" + text +
                                    "\"");
    }
    return value;
}

template <typename TValue>
TValue Choice(const std::string& option, const std::string& text, const char* const names[3],
              const TValue values[3]) {
    for (int i = 0; i < 3; ++i) {
        if (text == names[i]) {
            return values[i];
        }
    }
    throw std::invalid_argument(option + " takes " + names[0] + ", " + names[1] + " or " +
                                names[2] + ", not \"" + text + "\"");
}

TCrawlOptions ParseOptions(const std::vector<std::string>& args) {
    static const char* const scopeNames[3] = {"all", "site", "path"};
    static const TLinkScan scans[3] = {scanAllLinks, scanInitialSite, scanInitialPath};
    static const TLinkReport reports[3] = {reportAllLinks, reportCurrentSiteLinks,
                                           reportCurrentPathLinks};
    static const char* const proxyNames[3] = {"direct", "proxy", "default"};
    static const TProxyType proxyTypes[3] = {PROXY_DIRECT, PROXY_USEPROXY, PROXY_DEFAULT};

    TCrawlOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--depth") {
            options.Depth = PositiveInteger(arg, value());
        } else if (arg == "--threads") {
            options.Threads = PositiveInteger(arg, value());
        } else if (arg == "--retries") {
            options.Retries = PositiveInteger(arg, value());
        } else if (arg == "--timeout") {
            options.TimeOut = PositiveInteger(arg, value());
        } else if (arg == "--tick-ms") {
            options.TickMs = PositiveInteger(arg, value());
        } else if (arg == "--follow") {
            options.Follow = Choice(arg, value(), scopeNames, scans);
        } else if (arg == "--report") {
            options.Report = Choice(arg, value(), scopeNames, reports);
        } else if (arg == "--proxy-type") {
            options.ProxyType = Choice(arg, value(), proxyNames, proxyTypes);
        } else if (arg == "--proxy") {
            const std::string& text = value();
            const std::size_t colon = text.rfind(':');
            if (colon == std::string::npos || colon == 0) {
                throw std::invalid_argument("--proxy takes HOST:PORT, not \"" + text + "\"");
            }
            options.ProxyHost = text.substr(0, colon);
            options.ProxyPort = PositiveInteger("the port of --proxy", text.substr(colon + 1));
        } else if (arg == "--proxy-user") {
            options.ProxyUser = value();
        } else if (arg == "--user") {
            options.User = value();
        } else if (arg == "--user-agent") {
            options.UserAgent = value();
        } else if (arg == "--robots") {
            options.Robots = true;
        } else if (arg == "--eager") {
            options.Eager = true;
        } else if (arg == "--out") {
            options.Out = value();
        } else if (!arg.empty() && arg[0] == '-') {
            throw std::invalid_argument("unknown option " + arg);
        } else if (options.Url.empty()) {
            options.Url = arg;
        } else {
            throw std::invalid_argument("more than one start address: \"" + arg + "\"");
        }
    }
    if (!options.Help && options.Url.empty()) {
        throw std::invalid_argument("no start address given");
    }
    if (options.ProxyType == PROXY_USEPROXY && options.ProxyHost.empty()) {
        throw std::invalid_argument("--proxy-type proxy needs --proxy HOST:PORT");
    }
    return options;
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Statistics on standard error: one line rewritten in place on a terminal, else plain lines at
// most once a second (and the last one always).
class TProgress {
public:
    TProgress() : Terminal(isatty(STDERR_FILENO) == 1) {}

    void Update(const std::string& text) {
        Last = text;
        const auto now = std::chrono::steady_clock::now();
        if (Terminal) {
            std::cerr << "\r\033[K" << text << std::flush;
            Shown = true;
        } else if (now - LastPrinted >= std::chrono::seconds(1)) {
            std::cerr << text << '\n';
            LastPrinted = now;
            Printed = text;
        }
    }
    // Ends the live line before other output.
    void Interrupt() {
        if (Terminal && Shown) {
            std::cerr << '\n';
            Shown = false;
        }
    }
    void Finish() {
        if (Terminal) {
            Interrupt();
        } else if (!Last.empty() && Last != Printed) {
            std::cerr << Last << '\n';
        }
    }

private:
    bool Terminal;
    bool Shown = false;
    std::string Last, Printed;
    std::chrono::steady_clock::time_point LastPrinted{};
};

}  // namespace

int RunCrawlCommand(const std::vector<std::string>& args) {
    TCrawlOptions options;
    try {
        options = ParseOptions(args);
    } catch (const std::invalid_argument& error) {
        std::cerr << "sitewend-cli crawl: " << error.what() << "\n"
                  << "Try 'sitewend-cli crawl --help'.\n";
        return 2;
    }
    if (options.Help) {
        std::cout << CrawlUsage;
        return 0;
    }

    TEventLoop loop;
    THttpScan scan(loop);
    if (options.Depth) scan.SetDepthSearchLevel(*options.Depth);
    if (options.Threads) scan.SetConcurrentDownloads(*options.Threads);
    if (options.Retries) scan.SetRetries(*options.Retries);
    if (options.TimeOut) scan.SetTimeOut(*options.TimeOut);
    if (options.TickMs) scan.SetTickInterval(*options.TickMs);
    if (options.Follow) scan.SetLinkScan(*options.Follow);
    if (options.Report) scan.SetLinkReport(*options.Report);
    if (options.ProxyType) scan.SetProxyType(*options.ProxyType);
    if (!options.ProxyHost.empty()) {
        scan.SetProxyAddress(options.ProxyHost);
        scan.SetProxyPort(options.ProxyPort);
    }
    scan.SetProxyUser(options.ProxyUser);
    scan.SetProxyPassword(EnvironmentValue("SITEWEND_PROXY_PASSWORD"));
    scan.SetUserName(options.User);
    scan.SetPassword(EnvironmentValue("SITEWEND_PASSWORD"));
    if (!options.UserAgent.empty()) scan.SetAgent(options.UserAgent);
    scan.SetSeekRobotsTxt(options.Robots);
    scan.SetEagerTicks(options.Eager);

    if (options.Out.empty()) {
        scan.SetFileOfResults("");
    } else {
        std::error_code error;
        const auto path = std::filesystem::absolute(options.Out, error);
        scan.SetFileOfResults(error ? options.Out : path.string());
    }

    TProgress progress;
    std::string startMessage;
    scan.OnMessage = [&](THttpScan&, const std::string& message) { startMessage = message; };
    scan.OnLinkFound = [&](THttpScan&, const std::string& url, const std::string& type,
                           const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&, std::string&, char, int,
                           bool&) {
        if (options.Out.empty()) {
            progress.Interrupt();
            std::cout << '"' << type << "\";\"" << url << "\"\n";
        }
    };
    scan.OnError = [&](THttpScan&, const std::string& url, std::uint32_t code,
                       const std::string& message) {
        progress.Interrupt();
        std::cerr << "error: " << url << " (status " << code
                  << (message.empty() ? std::string(", given up") : ", " + message) << ")\n";
    };
    scan.OnUpdatedStats = [&](THttpScan&, int inQueue, int downloading, int toAnalyze, int done,
                              int retries, int errors) {
        progress.Update("queued " + std::to_string(inQueue) + "  downloading " +
                        std::to_string(downloading) + "  to analyze " +
                        std::to_string(toAnalyze) + "  done " + std::to_string(done) +
                        "  retries " + std::to_string(retries) + "  errors " +
                        std::to_string(errors));
    };
    scan.OnWorking = [&](THttpScan&, bool working) {
        if (!working) {
            loop.Quit();
        }
    };

    if (!scan.Start(options.Url)) {
        std::cerr << "sitewend-cli crawl: "
                  << (startMessage.empty() ? "the start address was already visited"
                                           : startMessage)
                  << "\n";
        return 2;
    }
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const int watch = loop.StartTimer(100, [&] {
        if (InterruptRequested.load() && scan.Stop()) {
            progress.Interrupt();
            std::cerr << "stopping...\n";
        }
    });
    loop.Run();
    loop.StopTimer(watch);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    progress.Finish();
    std::cout.flush();
    return 0;
}
