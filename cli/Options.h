#pragma once

#include <cstddef>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/HttpScan.h"

// What --version and -V print.
inline constexpr const char* VersionText = "sitewend-cli " SITEWEND_VERSION "\n";

// Option parsing shared by the commands. Every parser throws std::invalid_argument with a message
// for the user when a value is wrong.

// text as a whole number of at least minimum; option names the option in the message.
int WholeNumber(const std::string& option, const std::string& text, int minimum);
// text as a whole number of at least 1.
inline int PositiveInteger(const std::string& option, const std::string& text) {
    return WholeNumber(option, text, 1);
}
// text as requests per second: a decimal number of 0 or more, a fraction allowed ("0.5"), as the
// settings read it (RateTextValue); option names the option in the message.
double RequestRate(const std::string& option, const std::string& text);

// The value of names[i] for the i at which text equals names[i].
template <typename TValue, std::size_t N>
TValue Choice(const std::string& option, const std::string& text, const char* const (&names)[N],
              const TValue (&values)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text == names[i]) {
            return values[i];
        }
    }
    std::string list;
    for (std::size_t i = 0; i < N; ++i) {
        list += i == 0 ? "" : i + 1 == N ? " or " : ", ";
        list += names[i];
    }
    throw std::invalid_argument(option + " takes " + list + ", not \"" + text + "\"");
}

// The crawler options the crawl and search commands share. An option not given leaves the
// crawler's property as it is (its default, or what the settings gave it).
struct TCrawlerOptions {
    std::optional<int> Depth, Threads, Streams, Retries, TimeOut, TickMs;
    // --follow or -H (all), the last one given; none: the start site, whatever the settings say.
    std::optional<TLinkScan> Follow;
    std::optional<TProxyType> ProxyType;
    std::string ProxyHost;
    int ProxyPort = 0;
    std::optional<std::string> ProxyUser, User, UserAgent, CaCertificate;
    std::optional<double> Rate;  // requests per second to one host; 0 for no limit
    bool Robots = false;         // request robots.txt and list it (SeekRobotsTxt)
    bool ObeyRobots = false;     // follow its rules (ObeyRobotsTxt)
    std::optional<bool> Eager;   // --eager or --no-eager, the last one given
};

// When args[i] is one of the shared crawler options (--depth, --follow, -H, --threads, --retries,
// --timeout, --tick-ms, --proxy-type, --proxy, --proxy-user, --user, --user-agent, --robots,
// --obey-robots, --rate, --eager, --no-eager, --ca-certificate), stores it in options, moves i past
// its value and returns true; else returns false.
bool ParseCrawlerOption(const std::vector<std::string>& args, std::size_t& i,
                        TCrawlerOptions& options);
// Checks the options together once all are parsed (--proxy-type proxy needs --proxy).
void CheckCrawlerOptions(const TCrawlerOptions& options);
// Sets the crawler's properties of the options given, and the scope of the links followed in any
// case: the start site unless --follow or -H says otherwise. The proxy password and the server
// password are taken from the environment variables SITEWEND_PROXY_PASSWORD and SITEWEND_PASSWORD
// when they are set.
void ApplyCrawlerOptions(const TCrawlerOptions& options, THttpScan& scan);

// The long crawler options ParseCrawlerOption reads that take a value, and those that take none.
extern const std::vector<std::string> CrawlerValueOptions;
extern const std::vector<std::string> CrawlerFlagOptions;

// The number of single-character edits (insertion, deletion, substitution, swap of two neighbours)
// that turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b);
// The name among names nearest to given when it is near enough to be a likely typo (one edit for
// a short name, at most two otherwise; the first of equals), else empty.
std::string ClosestName(std::string_view given, const std::vector<std::string>& names);
// "unknown option ARG", followed by "; did you mean 'NAME'?" when a name among names is close.
std::string UnknownOptionMessage(const std::string& arg, const std::vector<std::string>& names);

// When args[i] is a long option with its value attached ("--depth=2"), splits it in place into
// "--depth" and "2" so that the option is read as if given apart. Throws when the name is not in
// valueOptions: "--regex=x" for a name in flagOptions takes no value, any other name is unknown
// (with a near name of either list suggested). Anything else is left as it is.
void SplitAttachedValue(std::vector<std::string>& args, std::size_t i,
                        const std::vector<std::string>& valueOptions,
                        const std::vector<std::string>& flagOptions);

// The next argument after args[i], moving i to it; throws when there is none.
const std::string& OptionValue(const std::vector<std::string>& args, std::size_t& i);

// Parses a command's arguments with parse (returning options with a Help flag, or throwing
// std::invalid_argument). The exit status when the command ends here: 2 after the message and a
// hint on standard error, 0 after usage on standard output for --help; otherwise nullopt.
template <typename TOptions, typename TParse>
std::optional<int> ParseCommandOptions(std::string_view command,
                                       const std::vector<std::string>& args, const TParse& parse,
                                       std::string_view usage, TOptions& options) {
    try {
        options = parse(args);
    } catch (const std::invalid_argument& error) {
        std::cerr << "sitewend-cli " << command << ": " << error.what() << "\n"
                  << "Try 'sitewend-cli " << command << " --help'.\n";
        return 2;
    }
    if (options.Help) {
        std::cout << usage;
        return 0;
    }
    return std::nullopt;
}
