/*
 * Runs the cache subcommand. It parses "list [--json]" or "clear [START]", loads the settings to
 * find the cache folder, and then either prints one line per cached crawl or clears one start
 * address or every crawl. Argument errors and failures of the cache operations end with status 2.
 * It also provides CachedCrawlWarnings, which compares a cached crawl's record with the --depth
 * and --follow a search asked for and with the crawl's state. The result is a list of warning
 * texts for the search to show before it reads the cache.
 */
#include "cli/CacheCommand.h"

#include <iostream>
#include <stdexcept>

#include "cli/JsonText.h"
#include "cli/Options.h"
#include "search/session/Session.h"
#include "search/settings/SettingsFiles.h"

const char* const CacheUsage =
    "Usage: sitewend-cli cache list [--json]\n"
    "       sitewend-cli cache clear [START]\n"
    "\n"
    "Shows and clears the page cache that searches keep their crawls in (the cache of the\n"
    "settings file, shared with the window).\n"
    "\n"
    "  list                  print one line per start address in the cache: the address, the\n"
    "                        pages its index holds, when the crawl took place (UTC), whether it\n"
    "                        was complete or interrupted (stopped, Ctrl-C, killed), and the\n"
    "                        depth and scope (--follow) it was crawled with, separated by tabs.\n"
    "                        A cache written by an earlier version has no record of its crawl:\n"
    "                        its date is the index's, its state, depth and scope \"unknown\"\n"
    "  list --json           the same, one JSON object per line: {\"start\": ..., \"pages\": N,\n"
    "                        \"date\": \"YYYY-MM-DDTHH:MM:SSZ\", \"state\": \"complete\",\n"
    "                        \"depth\": N, \"follow\": \"all\"|\"site\"|\"path\"}; an unknown\n"
    "                        date, depth or scope is null, an unknown state \"unknown\"\n"
    "  clear START           remove the crawl of START: its index, its record and the pages\n"
    "                        no other start address's index lists. A folder's address and its\n"
    "                        index pages (http://h/ and http://h/index.html) are one start\n"
    "                        address\n"
    "  clear                 remove every crawl in the cache. The settings, the search\n"
    "                        histories and errors.log are kept\n"
    "  --help                show this text\n"
    "\n"
    "Nothing outside the cache folder is touched and no symbolic link is followed. A site that\n"
    "another process is crawling is not cleared.\n"
    "\n"
    "Exit status: 0 when done, 2 when the options are wrong, the cache cannot be read or cleared,\n"
    "START is not in the cache, or its site is being crawled.\n";

namespace {

// Parsed cache options. An unset Start with the clear action means every crawl is cleared.
struct TCacheOptions {
    std::string Action;  // "list" or "clear"
    bool Json = false;
    std::optional<std::string> Start;
    bool Help = false;
};

// Throws std::invalid_argument for each usage error. After "--", even text starting with '-' is
// positional, and a lone "-" is always positional. Help returns before the action is checked, so
// "cache --help anything" is accepted.
TCacheOptions ParseOptions(const std::vector<std::string>& args) {
    TCacheOptions options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            options.Help = true;
        } else if (!optionsEnded && arg == "--json") {
            options.Json = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            throw std::invalid_argument("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (options.Help) {
        return options;
    }
    if (positional.empty()) {
        throw std::invalid_argument("no action given (list or clear)");
    }
    options.Action = positional[0];
    if (options.Action == "list") {
        if (positional.size() > 1) {
            throw std::invalid_argument("unexpected argument \"" + positional[1] + "\"");
        }
    } else if (options.Action == "clear") {
        if (options.Json) {
            throw std::invalid_argument("--json goes with list only");
        }
        if (positional.size() > 2) {
            throw std::invalid_argument("unexpected argument \"" + positional[2] + "\"");
        }
        if (positional.size() == 2) {
            options.Start = positional[1];
        }
    } else {
        throw std::invalid_argument("unknown action \"" + options.Action + "\" (list or clear)");
    }
    return options;
}

// "YYYY-MM-DDTHH:MM:SSZ" of CrawlTimeText's "YYYY-MM-DD HH:MM:SS UTC".
std::string JsonTime(std::int64_t time) {
    std::string text = CrawlTimeText(time);
    if (text.size() < 19) {
        return "null";
    }
    text.resize(19);
    text[10] = 'T';
    return "\"" + text + "Z\"";
}

std::string StateOf(const TCachedSite& site) {
    return CrawlStateName(site.Crawl.State);
}

// A depth of 0 and an empty follow scope mean the record does not know them. JSON prints them as
// null, the text form as "unknown". The page count is the number of the site's Lines.
void PrintSite(const TCachedSite& site, bool json) {
    const TCrawlRecord& crawl = site.Crawl;
    if (json) {
        std::cout << "{\"start\": " << JsonString(site.StartAddress)
                  << ", \"pages\": " << site.Lines.size() << ", \"date\": " << JsonTime(site.Date)
                  << ", \"state\": \"" << StateOf(site)
                  << "\", \"depth\": " << (crawl.Depth > 0 ? std::to_string(crawl.Depth) : "null")
                  << ", \"follow\": " << (crawl.Follow.empty() ? "null" : JsonString(crawl.Follow))
                  << "}\n";
        return;
    }
    const std::string date = CrawlTimeText(site.Date);
    std::cout << site.StartAddress << '\t' << site.Lines.size()
              << (site.Lines.size() == 1 ? " page" : " pages") << '\t'
              << (date.empty() ? "date unknown" : date) << '\t' << StateOf(site) << '\t' << "depth "
              << (crawl.Depth > 0 ? std::to_string(crawl.Depth) : "unknown") << '\t' << "follow "
              << (crawl.Follow.empty() ? "unknown" : crawl.Follow) << '\n';
}

// Every failure of the command exits with status 2, as the usage text states.
int Fail(const std::string& subject, const std::string& text) {
    std::cerr << "sitewend-cli: " << subject << ": " << text << "\n";
    return 2;
}

}  // namespace

// Each warning ends with Hint. The result is empty when the record matches what was asked and the
// crawl is neither interrupted nor still running. Example: --depth 3 against a record of depth 5
// gives "the cached crawl went to depth 5, not 3 as --depth asks" followed by the hint.
std::vector<std::string> CachedCrawlWarnings(const TCrawlRecord& crawl,
                                             std::optional<int> depthGiven,
                                             std::optional<TLinkScan> followGiven) {
    static const std::string Hint = "; searching the cached pages (--cache no crawls again)";
    std::vector<std::string> warnings;
    if (depthGiven && crawl.Depth == 0) {
        warnings.push_back("the depth of the cached crawl is not known, --depth " +
                           std::to_string(*depthGiven) + " does not apply" + Hint);
    } else if (depthGiven && crawl.Depth != *depthGiven) {
        warnings.push_back("the cached crawl went to depth " + std::to_string(crawl.Depth) +
                           ", not " + std::to_string(*depthGiven) + " as --depth asks" + Hint);
    }
    if (followGiven && crawl.Follow.empty()) {
        warnings.push_back("the scope of the cached crawl is not known, --follow " +
                           FollowName(*followGiven) + " does not apply" + Hint);
    } else if (followGiven && crawl.Follow != FollowName(*followGiven)) {
        warnings.push_back("the cached crawl followed " + crawl.Follow + " links, not " +
                           FollowName(*followGiven) + " as --follow asks" + Hint);
    }
    const std::string date = CrawlTimeText(CrawlDate(crawl));
    if (crawl.State == TCrawlState::Interrupted) {
        // The date is left out when the crawl's date has no text.
        warnings.push_back("the cached crawl" + (date.empty() ? "" : " of " + date) +
                           " was interrupted and may lack pages" + Hint);
    } else if (crawl.State == TCrawlState::Crawling) {
        warnings.push_back("the cached crawl still runs in another process and may lack pages" +
                           Hint);
    }
    return warnings;
}

int RunCacheCommand(const std::vector<std::string>& args) {
    TCacheOptions options;
    // A returned status means parsing already ended the command, for help or for bad options, and
    // that status is the exit status.
    if (const std::optional<int> status =
            ParseCommandOptions("cache", args, ParseOptions, CacheUsage, options)) {
        return *status;
    }
    TSettings settings;
    LoadSettings(SettingsFilePath(), settings);
    const std::string cacheDirectory = CacheDirectory(settings.CashDirectory);

    if (options.Action == "list") {
        std::vector<TCachedSite> sites;
        std::string error;
        if (!ListCachedSites(cacheDirectory, sites, error)) {
            return Fail("cache", "cannot read the cache: " + error);
        }
        for (const TCachedSite& site : sites) {
            PrintSite(site, options.Json);
        }
        // Flushing before the stream check makes write errors visible, such as output into a
        // closed pipe, so they give status 2 instead of 0.
        std::cout.flush();
        return std::cout ? 0 : Fail("cache", "cannot write the output");
    }

    std::string error;
    if (!options.Start) {
        switch (ClearAllCachedSites(cacheDirectory, error)) {
            case TCacheClear::Cleared:
            // Clearing everything counts as done even when nothing was found to clear.
            case TCacheClear::Unknown:
                return 0;
            case TCacheClear::Busy:
                // For Busy, the text placed in error is used as the subject of the message.
                return Fail(error, "another process is crawling this site; nothing was cleared");
            case TCacheClear::Failed:
                break;
        }
        return Fail("cache", "cannot clear the cache: " + error);
    }
    // Turns START into the key the cache stores crawls under. Per the usage text, a folder's
    // address and its index pages share one key. Text that the search could not crawl gives no
    // key.
    const std::optional<std::string> key = CacheStartKeyOfText(*options.Start);
    if (!key) {
        return Fail(*options.Start, "not a web address the search could crawl");
    }
    switch (ClearCachedSite(cacheDirectory, *key, error)) {
        case TCacheClear::Cleared:
            return 0;
        // Unlike clearing everything, naming a start address the cache does not hold is an error.
        case TCacheClear::Unknown:
            return Fail(*options.Start,
                        "the cache holds no crawl of this address (see "
                        "'sitewend-cli cache list')");
        case TCacheClear::Busy:
            return Fail(*options.Start,
                        "another process is crawling this site; it was not cleared");
        case TCacheClear::Failed:
            break;
    }
    return Fail(*options.Start, "cannot clear its cache: " + error);
}
