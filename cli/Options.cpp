/*
 * Reads the command-line options shared by the crawl and search commands into a TCrawlerOptions,
 * checks them together, and then copies the ones given onto a THttpScan. Arguments are walked by
 * index: SplitAttachedValue first splits "--name=value" in place, and ParseCrawlerOption then
 * consumes an option and, through OptionValue, its value by advancing i. CheckCrawlerOptions runs
 * once every argument is read. Misspelt long names get a suggestion from ClosestName.
 */
#include "cli/Options.h"

#include <algorithm>
#include <cstdlib>

#include "search/settings/SettingsFiles.h"

// stoi accepts leading whitespace and a sign and stops at the first non-digit, so used must cover
// the whole text: "12x" gives used 2 of 3 and is refused. A non-numeric or out-of-range text
// throws, and the throw is mapped to used 0 so that the same message results.
int WholeNumber(const std::string& option, const std::string& text, int minimum) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // minimum picks the wording: 1 gives "positive whole number", 0 gives "whole number of 0 or
    // more", and 3 gives "whole number of at least 3".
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

// Only long names are listed, split by whether they take a value: SplitAttachedValue splits
// "--name=value" only for names in the first list and refuses a value for names in the second.
const std::vector<std::string> CrawlerValueOptions = {
    "--depth",   "--threads",    "--streams",        "--retries", "--timeout",
    "--tick-ms", "--follow",     "--proxy-type",     "--proxy",   "--proxy-user",
    "--user",    "--user-agent", "--ca-certificate", "--rate"};
const std::vector<std::string> CrawlerFlagOptions = {"--robots", "--obey-robots", "--eager",
                                                     "--no-eager"};

// current[j] is the distance between the first i characters of a and the first j characters of b.
// The swap rule reads older, the row for i-2, so "ab" to "ba" costs 1 rather than 2. The swaps at
// the end of each row reuse the three buffers and leave the last row in previous; when a is empty
// the loop never runs and the result is b.size().
std::size_t EditDistance(std::string_view a, std::string_view b) {
    // Three rows of the optimal string alignment table: two back, one back and the current one.
    std::vector<std::size_t> older(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], older[j - 2] + 1);
            }
        }
        older.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

// Keeps the first name with the strictly smallest distance, so a tie goes to the earlier name.
// Distance 0 is skipped, since an exact match needs no suggestion. For "--dpeth" against "--depth"
// the distance is 1 (one swap), and "depth" has five letters, which allows 2, so "--depth" is
// returned. A name made only of dashes has 0 letters, because min caps npos at the size.
std::string ClosestName(std::string_view given, const std::vector<std::string>& names) {
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& name : names) {
        const std::size_t distance = EditDistance(given, name);
        // Leading dashes are no part of what the name says.
        const std::size_t letters =
            name.size() - std::min(name.find_first_not_of('-'), name.size());
        const std::size_t allowed = letters <= 4 ? 1 : 2;
        if (distance > 0 && distance <= allowed && (best.empty() || distance < bestDistance)) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string UnknownOptionMessage(const std::string& arg, const std::vector<std::string>& names) {
    std::string message = "unknown option " + arg;
    // A single letter is too short to guess from.
    if (arg.starts_with("--")) {
        if (const std::string near = ClosestName(arg, names); !near.empty()) {
            message += "; did you mean '" + near + "'?";
        }
    }
    return message;
}

void SplitAttachedValue(std::vector<std::string>& args, std::size_t i,
                        const std::vector<std::string>& valueOptions,
                        const std::vector<std::string>& flagOptions) {
    // This is a copy, not a reference, because the insert below may reallocate args.
    const std::string arg = args[i];
    const std::size_t equals = arg.find('=');
    // Single-dash arguments, arguments without '=' and "--=..." pass through unchanged;
    // "--depth=2" becomes "--depth" at i and "2" at i+1.
    if (!arg.starts_with("--") || equals == std::string::npos || equals == 2) {
        return;
    }
    const std::string name = arg.substr(0, equals);
    const auto holds = [&](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    if (holds(valueOptions)) {
        args[i] = name;
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, arg.substr(equals + 1));
        return;
    }
    if (holds(flagOptions)) {
        throw std::invalid_argument(name + " takes no value (\"" + arg + "\")");
    }
    // The suggestion searches both lists, so a flag's name can be offered even though it would
    // then be refused a value.
    std::vector<std::string> names = valueOptions;
    names.insert(names.end(), flagOptions.begin(), flagOptions.end());
    std::string message = "unknown option " + name;
    if (const std::string near = ClosestName(name, names); !near.empty()) {
        message += "; did you mean '" + near + "'?";
    }
    throw std::invalid_argument(message);
}

// On return i indexes the value itself, not the argument after it.
const std::string& OptionValue(const std::vector<std::string>& args, std::size_t& i) {
    if (i + 1 >= args.size()) {
        throw std::invalid_argument(args[i] + " needs a value");
    }
    return args[++i];
}

// The value of a header option (args[i]); throws when it could not stand in a request head as it
// is, rather than have it refused later without a word.
const std::string& HeaderValueOption(const std::vector<std::string>& args, std::size_t& i) {
    // The reference is bound while i still indexes the option, so it keeps naming the option after
    // OptionValue moves i.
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
    // Each name array pairs index for index with its value array; Choice's signature makes both
    // arrays have the same length N at compile time.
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
        // The limit is checked after PositiveInteger, so "0" and non-numbers get the general
        // message first.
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
        // rfind takes the last colon, so the host may itself hold colons: "::1:8080" gives host
        // "::1" and port 8080. A text that starts with ':' has no host and is refused.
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

// This runs after all arguments are read, because --proxy may come after --proxy-type; only a
// proxy type given on the command line is seen here.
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
    // The test is whether the optional holds a value, not its value, so "--retries 0" does reach
    // SetRetries(0).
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
    // The passwords come only from the environment, never from an argument, and
    // SITEWEND_PROXY_PASSWORD is applied even without --proxy-user.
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
    // This tests the optional's presence, so --no-eager calls SetEagerTicks(false).
    if (options.Eager)
        scan.SetEagerTicks(*options.Eager);
}
