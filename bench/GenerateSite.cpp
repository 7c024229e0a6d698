// generate_site: writes a deterministic fixture site (see tests/support/FixtureSite.h) into a
// folder, for benchmarks that crawl it. Prints "pages N", "depth D" and "files F" on stdout: the
// number of page addresses, the depth a crawl needs to reach them all (start page = depth 1) and
// the number of files written.
#include "tests/support/FixtureSite.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Usage and default values of generate_site, printed by --help and after each usage error.
constexpr std::string_view Usage =
    "usage: generate_site --origin http://127.0.0.1:PORT [--seed N] [--levels L] [--pages K]\n"
    "                     [--links E] FOLDER\n"
    "  --origin  the address the site will be served at (written into its absolute links)\n"
    "  --seed    seed of the site (default 1)\n"
    "  --levels  levels of the page tree, start page included (default 5)\n"
    "  --pages   pages on each level below the start page (default 500)\n"
    "  --links   extra links of each tree page to pages met before it (default 3)\n";

// Usage errors go to stderr, followed by the usage text, and end the program with status 2. Status
// 1 is left for failures while building or writing the site.
int Fail(const std::string& message) {
    std::cerr << "generate_site: " << message << "\n" << Usage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string origin;
    std::string folder;
    std::uint64_t seed = 1;
    // The starting shape. --levels, --pages and --links overwrite its fields one at a time, so any
    // option not given keeps the value set here.
    TFixtureShape shape{5, 500, 3};
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view option = argv[i];
            // An option that takes a value is recognised only when a value follows it. As the last
            // argument, a bare --seed for example falls through to the final branch and is
            // reported as unexpected.
            const bool hasValue = i + 1 < argc;
            if (option == "--help" || option == "-h") {
                std::cout << Usage;
                return 0;
            } else if (option == "--origin" && hasValue) {
                origin = argv[++i];
            } else if (option == "--seed" && hasValue) {
                seed = std::stoull(argv[++i]);
            } else if (option == "--levels" && hasValue) {
                shape.Levels = std::stoi(argv[++i]);
            } else if (option == "--pages" && hasValue) {
                shape.PagesPerLevel = std::stoi(argv[++i]);
            } else if (option == "--links" && hasValue) {
                shape.LinksPerPage = std::stoi(argv[++i]);
            } else if (!option.empty() && option.front() != '-' && folder.empty()) {
                folder = option;
            } else {
                return Fail("unexpected argument " + std::string(option));
            }
        }
    } catch (const std::exception&) {
        // std::stoull and std::stoi throw std::invalid_argument on text that is not a number and
        // std::out_of_range when it does not fit; both end up here.
        return Fail("a number was expected");
    }
    if (origin.empty() || folder.empty()) {
        return Fail("--origin and FOLDER are required");
    }
    try {
        const TFixtureSite site(seed, shape, origin);
        site.Write(folder);
        std::cout << "pages " << site.Pages().size() << "\n"
                  << "depth " << site.MaxDepth() << "\n"
                  << "files " << site.Files().size() << "\n";
    } catch (const std::invalid_argument& error) {
        // An invalid_argument from building or writing the site counts as a bad option: status 2
        // with the usage text. Any other exception gives status 1 without the usage text.
        return Fail(error.what());
    } catch (const std::exception& error) {
        std::cerr << "generate_site: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
