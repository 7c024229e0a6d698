#include "cli/DemoCommand.h"

#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "cli/SearchCommand.h"
#include "search/settings/SettingsFiles.h"

const char* const DemoUsage =
    "Usage: sitewend-cli demo [QUERY] [search options]\n"
    "\n"
    "Serves the bundled demo site, a small guide to rivers and river birds, on a free port of\n"
    "127.0.0.1 and searches it for QUERY (default: flood), printing every hit in context. It runs\n"
    "in a temporary program folder of its own, so your settings, histories and cache stay as they\n"
    "are. Any search option may follow (see sitewend-cli search --help), for example --regex,\n"
    "-i, --json, or -e QUERY, repeatable, to search for several queries instead of QUERY.\n";

namespace {

constexpr const char* DefaultDemoQuery = "flood";

// The first data folder holding demo-site/index.html is used.
std::optional<std::filesystem::path> DemoSiteFolder() {
    for (const auto& folder : DataFolders()) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / "demo-site" / "index.html", error)) {
            return folder / "demo-site";
        }
    }
    return std::nullopt;
}

// A fresh folder as SITEWEND_HOME for as long as it lives; then the folder is removed and the
// variable restored.
class TTemporaryHome {
  public:
    // mkdtemp replaces the XXXXXX in place. On failure Folder stays empty, so Made() is false and
    // SITEWEND_HOME is left unchanged.
    TTemporaryHome() {
        if (const char* old = std::getenv("SITEWEND_HOME")) {
            Previous = old;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "sitewend-demo-XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) {
            Folder = pattern;
            setenv("SITEWEND_HOME", Folder.c_str(), 1);
        }
    }
    // The variable is restored, or unset if it was not set before. Folder removal errors are
    // ignored.
    ~TTemporaryHome() {
        if (Previous) {
            setenv("SITEWEND_HOME", Previous->c_str(), 1);
        } else {
            unsetenv("SITEWEND_HOME");
        }
        if (!Folder.empty()) {
            std::error_code error;
            std::filesystem::remove_all(Folder, error);
        }
    }
    TTemporaryHome(const TTemporaryHome&) = delete;
    TTemporaryHome& operator=(const TTemporaryHome&) = delete;

    bool Made() const { return !Folder.empty(); }

  private:
    std::filesystem::path Folder;
    std::optional<std::string> Previous;
};

}  // namespace

int RunDemoCommand(const std::vector<std::string>& args) {
    std::string query = DefaultDemoQuery;
    bool queryGiven = false;
    std::vector<std::string> searchOptions;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << DemoUsage;
            return 0;
        }
        // Only the first argument can be QUERY, and only when it does not start with '-'; an empty
        // first argument also counts as QUERY.
        if (i == 0 && (args[i].empty() || args[i][0] != '-')) {
            query = args[i];
            queryGiven = true;
            continue;
        }
        // JSON output leaves out the --show and --heading added below.
        json = json || args[i] == "--json" || args[i] == "--json-lines";
        searchOptions.push_back(args[i]);
    }

    // This is made before any early return, so every exit path restores SITEWEND_HOME and removes
    // the folder.
    TTemporaryHome home;
    if (!home.Made()) {
        std::cerr << "sitewend-cli demo: cannot create a temporary folder\n";
        return 2;
    }
    const auto site = DemoSiteFolder();
    if (!site) {
        std::cerr << "sitewend-cli demo: the demo site (demo-site/index.html) is not installed "
                     "beside the program\n";
        return 2;
    }

    httplib::Server server;
    if (!server.set_mount_point("/", site->string())) {
        std::cerr << "sitewend-cli demo: cannot serve " << site->string() << "\n";
        return 2;
    }
    // Port 0 lets the system pick a free port; a result of 0 or less means the bind failed.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "sitewend-cli demo: no free port on 127.0.0.1\n";
        return 2;
    }
    std::thread listener([&server] { server.listen_after_bind(); });
    // The socket already listens; this only waits for the accepting loop (at most 5 s).
    for (int i = 0; i < 5000 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const std::string start = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Queries given with -e take the place of the default query; a QUERY besides them is passed on
    // for the search to refuse.
    const bool queriesInOptions = SearchOptionsGiveQueries(searchOptions);
    std::cerr << "Demo site served at " << start << "; searching it for "
              << (queriesInOptions ? "the queries given" : "\"" + query + "\"") << ".\n";
    // A --cache no with an empty home keeps the demo from asking about a cache. The short tick
    // speeds up the small crawl.
    std::vector<std::string> searchArgs = {"--cache",   "no",   "--proxy-type", "direct",
                                           "--follow",  "site", "--depth",      "5",
                                           "--tick-ms", "10"};
    if (!json) {
        searchArgs.insert(searchArgs.end(), {"--show", "--heading"});
    }
    // The user's options come after the fixed ones.
    searchArgs.insert(searchArgs.end(), searchOptions.begin(), searchOptions.end());
    // After "--" the start address and the query follow as plain arguments.
    searchArgs.insert(searchArgs.end(), {"--", start});
    // With "-e a -e b" and no QUERY, only the -e queries are searched. A QUERY given as well is
    // still passed on, so the search can refuse the pair.
    if (queryGiven || !queriesInOptions) {
        searchArgs.push_back(query);
    }
    const int status = RunSearchCommand(searchArgs);

    // The search has finished before the server stops; join waits for listen_after_bind to return.
    server.stop();
    listener.join();
    return status;
}
