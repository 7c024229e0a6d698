#include "cli/Options.h"

#include <cstdlib>

#include "search/settings/SettingsFiles.h"

int WholeNumber(const std::string& option, const std::string& text, int minimum) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < minimum) {
        throw std::invalid_argument(option + " needs a " +
                                    (minimum == 1 ? std::string("positive whole number")
                                     : minimum == 0
                                         ? std::string("whole number of 0 or more")
                                         : "whole number of at least " + std::to_string(minimum)) +
                                    ", not \"" + text + "\"");
    }
    return value;
}

double RequestRate(const std::string& option, const std::string& text) {
    if (const std::optional<double> rate = RateTextValue(text)) {
        return *rate;
    }
    throw std::invalid_argument(option +
                                " needs a number of requests per second of 0 or more, such as 2 "
                                "or 0.5, not \"" +
                                text + "\"");
}

const std::string& OptionValue(const std::vector<std::string>& args, std::size_t& i) {
    if (i + 1 >= args.size()) {
        throw std::invalid_argument(args[i] + " needs a value");
    }
    return args[++i];
}

// The value of a header option (args[i]); throws when it could not stand in a request head as it
// is, rather than have it refused later without a word.
const std::string& HeaderValueOption(const std::vector<std::string>& args, std::size_t& i) {
    const std::string& option = args[i];
    const std::string& value = OptionValue(args, i);
    if (!FitsRequestHead(value)) {
        throw std::invalid_argument(option +
                                    " cannot hold a line break, a tab or another control "
                                    "character: it is sent in the request head");
    }
    return value;
}

bool ParseCrawlerOption(const std::vector<std::string>& args, std::size_t& i,
                        TCrawlerOptions& options) {
    static const char* const scopeNames[] = {"all", "site", "path"};
    static const TLinkScan scans[] = {scanAllLinks, scanInitialSite, scanInitialPath};
    static const char* const proxyNames[] = {"direct", "proxy", "default"};
    static const TProxyType proxyTypes[] = {PROXY_DIRECT, PROXY_USEPROXY, PROXY_DEFAULT};

    const std::string& arg = args[i];
    if (arg == "--depth") {
        options.Depth = PositiveInteger(arg, OptionValue(args, i));
    } else if (arg == "--threads") {
        options.Threads = PositiveInteger(arg, OptionValue(args, i));
    } else if (arg == "--streams") {
        const std::string& text = OptionValue(args, i);
        options.Streams = PositiveInteger(arg, text);
        if (*options.Streams > MaxStreamsPerConnection) {
            throw std::invalid_argument(arg + " takes at most " +
                                        std::to_string(MaxStreamsPerConnection) +
                                        " requests on one connection, not \"" + text + "\"");
        }
    } else if (arg == "--retries") {
        const std::string& text = OptionValue(args, i);
        options.Retries = WholeNumber(arg, text, 0);
        if (*options.Retries > MaxRetries) {
            throw std::invalid_argument(arg + " takes at most " + std::to_string(MaxRetries) +
                                        " new attempts, not \"" + text + "\"");
        }
    } else if (arg == "--timeout") {
        options.TimeOut = PositiveInteger(arg, OptionValue(args, i));
    } else if (arg == "--tick-ms") {
        options.TickMs = PositiveInteger(arg, OptionValue(args, i));
    } else if (arg == "--follow") {
        options.Follow = Choice(arg, OptionValue(args, i), scopeNames, scans);
    } else if (arg == "-H" || arg == "--span-hosts") {
        options.Follow = scanAllLinks;
    } else if (arg == "--proxy-type") {
        options.ProxyType = Choice(arg, OptionValue(args, i), proxyNames, proxyTypes);
    } else if (arg == "--proxy") {
        const std::string& text = OptionValue(args, i);
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            throw std::invalid_argument("--proxy takes HOST:PORT, not \"" + text + "\"");
        }
        options.ProxyHost = text.substr(0, colon);
        options.ProxyPort = PositiveInteger("the port of --proxy", text.substr(colon + 1));
    } else if (arg == "--proxy-user") {
        options.ProxyUser = HeaderValueOption(args, i);
    } else if (arg == "--user") {
        options.User = HeaderValueOption(args, i);
    } else if (arg == "--user-agent") {
        options.UserAgent = HeaderValueOption(args, i);
    } else if (arg == "--ca-certificate") {
        options.CaCertificate = OptionValue(args, i);
        if (options.CaCertificate->empty()) {
            throw std::invalid_argument("--ca-certificate needs a file name");
        }
    } else if (arg == "--robots") {
        options.Robots = true;
    } else if (arg == "--obey-robots") {
        options.ObeyRobots = true;
    } else if (arg == "--rate") {
        options.Rate = RequestRate(arg, OptionValue(args, i));
    } else if (arg == "--eager") {
        options.Eager = true;
    } else if (arg == "--no-eager") {
        options.Eager = false;
    } else {
        return false;
    }
    return true;
}

void CheckCrawlerOptions(const TCrawlerOptions& options) {
    if (options.ProxyType == PROXY_USEPROXY && options.ProxyHost.empty()) {
        throw std::invalid_argument("--proxy-type proxy needs --proxy HOST:PORT");
    }
}

void ApplyCrawlerOptions(const TCrawlerOptions& options, THttpScan& scan) {
    if (options.Depth)
        scan.SetDepthSearchLevel(*options.Depth);
    if (options.Threads)
        scan.SetConcurrentDownloads(*options.Threads);
    if (options.Streams)
        scan.SetStreamsPerConnection(*options.Streams);
    if (options.Retries)
        scan.SetRetries(*options.Retries);
    if (options.TimeOut)
        scan.SetTimeOut(*options.TimeOut);
    if (options.TickMs)
        scan.SetTickInterval(*options.TickMs);
    // The command line stays on the start site unless told otherwise, as the window's setting
    // does not reach it: a crawl that wanders to every linked host is never what a search meant.
    scan.SetLinkScan(options.Follow.value_or(scanInitialSite));
    if (options.ProxyType)
        scan.SetProxyType(*options.ProxyType);
    if (!options.ProxyHost.empty()) {
        scan.SetProxyAddress(options.ProxyHost);
        scan.SetProxyPort(options.ProxyPort);
    }
    if (options.ProxyUser)
        scan.SetProxyUser(*options.ProxyUser);
    if (const char* password = std::getenv("SITEWEND_PROXY_PASSWORD")) {
        scan.SetProxyPassword(password);
    }
    if (options.User)
        scan.SetUserName(*options.User);
    if (const char* password = std::getenv("SITEWEND_PASSWORD")) {
        scan.SetPassword(password);
    }
    if (options.UserAgent)
        scan.SetAgent(*options.UserAgent);
    if (options.CaCertificate)
        scan.SetCaFile(*options.CaCertificate);
    if (options.Robots)
        scan.SetSeekRobotsTxt(true);
    if (options.ObeyRobots)
        scan.SetObeyRobotsTxt(true);
    if (options.Rate)
        scan.SetMaxRequestsPerSecond(*options.Rate);
    if (options.Eager)
        scan.SetEagerTicks(*options.Eager);
}
