/*
 * Entry point of sitewend-cli. It reads the first argument as a command name, answers --version
 * and --help itself, and hands the remaining arguments to the search, demo, crawl or cache
 * command, whose return value becomes the exit status. An empty or unknown command prints the
 * usage text to standard error and exits with 2. For an unknown name, the closest of the four
 * command names may be suggested.
 */
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CacheCommand.h"
#include "cli/CrawlCommand.h"
#include "cli/DemoCommand.h"
#include "cli/Options.h"
#include "cli/SearchCommand.h"

namespace {

constexpr const char* Usage =
    "Usage: sitewend-cli COMMAND [options]\n"
    "\n"
    "Searches the text of a web site: crawls it from a start address, keeps every page in a\n"
    "local page cache and lists the pages that contain a query.\n"
    "\n"
    "Commands:\n"
    "  search START QUERY [options], search START -e QUERY [-e QUERY]... [options]\n"
    "                        list the pages of a site that contain QUERY (any of the queries),\n"
    "                        crawling it from START or searching the page cache (see search\n"
    "                        --help)\n"
    "  demo [QUERY]          serve the bundled demo site on 127.0.0.1 and search it\n"
    "  crawl URL [options]   crawl a site and list every link found (see crawl --help)\n"
    "  cache list [--json], cache clear [START]\n"
    "                        show what the page cache holds per start address, or remove one\n"
    "                        site's crawl or all of them (see cache --help)\n"
    "  --help                show this text\n"
    "  -V, --version         show the version\n";

}  // namespace

int main(int argc, char** argv) {
    // A closed output pipe is reported by the failing write, so that a search can still wind down
    // and keep its cache whole instead of being killed mid-crawl, and then end quietly with the
    // status of what it listed.
    std::signal(SIGPIPE, SIG_IGN);
    // The program name is dropped, so args[0] is the command itself.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // No command at all is a usage error: the usage goes to standard error and the exit status is
    // 2, the same as for an unknown command.
    if (args.empty()) {
        std::cerr << Usage;
        return 2;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::cout << VersionText;
        return 0;
    }
    // Help that was asked for goes to standard output and succeeds, unlike the usage printed after
    // a mistake.
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << Usage;
        return 0;
    }
    // Each command gets only the arguments after its own name, so its option parsing starts at its
    // first real argument.
    if (args[0] == "search") {
        return RunSearchCommand({args.begin() + 1, args.end()});
    }
    if (args[0] == "demo") {
        return RunDemoCommand({args.begin() + 1, args.end()});
    }
    if (args[0] == "crawl") {
        return RunCrawlCommand({args.begin() + 1, args.end()});
    }
    if (args[0] == "cache") {
        return RunCacheCommand({args.begin() + 1, args.end()});
    }
    std::cerr << "sitewend-cli: unknown command \"" << args[0] << "\"";
    // The suggestion is offered only when ClosestName returns a non-empty name; the candidate list
    // has to name the same commands dispatched above.
    if (const std::string near = ClosestName(args[0], {"search", "demo", "crawl", "cache"});
        !near.empty()) {
        std::cerr << "; did you mean '" << near << "'?";
    }
    // The usage follows the error on standard error, and the status 2 matches the one returned for
    // an empty command line.
    std::cerr << "\n" << Usage;
    return 2;
}
