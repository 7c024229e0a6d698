// sitewend-cli cache list and cache clear, and what a search over the cache says about the crawl
// it searches, over real crawls of the test server into a program folder of the test's own.

#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "search/cache/CacheIndexLock.h"
#include "search/cache/CrawlRecord.h"
#include "search/cache/PageCache.h"
#include "tests/cli/CliRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

// The start page links a.html and the folder sub/; a.html links b.html (level 3).
void ServeSite(TTestServer& server) {
    server.Page("/", 200, "text/html",
                "<p>start needle</p><a href=\"a.html\">a</a> "
                "<a href=\"sub/\">sub</a>");
    server.Page("/index.html", 200, "text/html",
                "<p>start needle</p><a href=\"a.html\">a</a> <a href=\"sub/\">sub</a>");
    server.Page("/a.html", 200, "text/html", "<p>a needle</p><a href=\"b.html\">b</a>");
    server.Page("/b.html", 200, "text/html", "<p>b needle</p>");
    server.Page("/sub/", 200, "text/html", "<p>sub needle</p><a href=\"s.html\">s</a>");
    server.Page("/sub/index.html", 200, "text/html", "<p>sub needle</p><a href=\"s.html\">s</a>");
    server.Page("/sub/s.html", 200, "text/html", "<p>s needle</p>");
}

// A start page that links 40 pages, each answered after 150 ms.
void ServeSlowSite(TTestServer& server) {
    std::string start = "<p>needle</p>";
    for (int i = 0; i < 40; ++i) {
        start += "<a href=\"p" + std::to_string(i) + ".html\">p</a> ";
        server.Handle("/p" + std::to_string(i) + ".html",
                      [](const httplib::Request&, httplib::Response& response) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(150));
                          response.set_content("<p>needle</p>", "text/html");
                      });
    }
    server.Page("/", 200, "text/html", start);
}

// One line of `cache list`: its tab-separated fields.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (std::size_t tab; (tab = line.find('\t', begin)) != std::string::npos; begin = tab + 1) {
        fields.push_back(line.substr(begin, tab - begin));
    }
    fields.push_back(line.substr(begin));
    return fields;
}

class CacheCommand : public ::testing::Test {
  protected:
    TRun Run(const std::string& args) const {
        return RunCli(args + " </dev/null", Root / "stderr.txt",
                      "SITEWEND_HOME=" + Quote(Home.string()) + " timeout 120 ");
    }
    TRun Crawl(const std::string& start, const std::string& options = "--depth 3") const {
        return Run("search " + Quote(start) +
                   " needle --cache no --tick-ms 1 --proxy-type direct " + options);
    }
    TRun CacheSearch(const std::string& start, const std::string& options = {}) const {
        return Run("search " + Quote(start) + " needle --cache yes --proxy-type direct " + options);
    }
    // The lines of `cache list`, each split into its fields.
    std::vector<std::vector<std::string>> List() const {
        const TRun list = Run("cache list");
        EXPECT_EQ(list.Status, 0) << list.Err;
        std::vector<std::vector<std::string>> sites;
        for (const std::string& line : Lines(list.Out)) {
            sites.push_back(Fields(line));
        }
        return sites;
    }
    std::vector<nlohmann::json> ListJson() const {
        const TRun list = Run("cache list --json");
        EXPECT_EQ(list.Status, 0) << list.Err;
        std::vector<nlohmann::json> sites;
        for (const std::string& line : Lines(list.Out)) {
            sites.push_back(nlohmann::json::parse(line));
        }
        return sites;
    }

    std::string Prefix() const { return (Home / "Cache").string() + "/"; }
    std::string IndexOf(const std::string& start) const {
        return CacheFilePathOf(Prefix(), start, false, true);
    }
    std::string PageOf(const std::string& address) const {
        return CacheFilePathOf(Prefix(), address, false, false);
    }

    TTempFolder Root{"sitewend-cache-command"};
    fs::path Home = Root / "home";
};

const std::regex DatePattern(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)");

TEST_F(CacheCommand, ListTellsPagesDateStateDepthAndScopeOfACompleteCrawl) {
    TTestServer server;
    ServeSite(server);
    ASSERT_EQ(Crawl(server.Url("/"), "--depth 2 --follow site").Status, 0);

    const auto sites = List();
    ASSERT_EQ(sites.size(), 1u);
    const std::vector<std::string>& site = sites[0];
    ASSERT_EQ(site.size(), 6u);
    EXPECT_EQ(site[0], server.Url("/"));
    // Depth 2: the start page, a.html and sub/.
    EXPECT_EQ(site[1], "3 pages");
    EXPECT_TRUE(std::regex_match(site[2], DatePattern)) << site[2];
    EXPECT_EQ(site[3], "complete");
    EXPECT_EQ(site[4], "depth 2");
    EXPECT_EQ(site[5], "follow site");

    const auto json = ListJson();
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["start"], server.Url("/"));
    EXPECT_EQ(json[0]["pages"], 3);
    EXPECT_TRUE(std::regex_match(json[0]["date"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << json[0]["date"];
    EXPECT_EQ(json[0]["state"], "complete");
    EXPECT_EQ(json[0]["depth"], 2);
    EXPECT_EQ(json[0]["follow"], "site");
}

// A crawl stopped with Ctrl-C and one killed both list as interrupted; while a crawl runs in
// another process it lists as crawling. A search over an interrupted crawl says so.
TEST_F(CacheCommand, AnInterruptedCrawlListsAndSearchesAsInterrupted) {
    TTestServer server;
    ServeSlowSite(server);
    for (const int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        fs::remove_all(Home);
        pid_t pid = -1;
        ASSERT_EQ(StartChild({"env", "SITEWEND_HOME=" + Home.string(), SITEWEND_CLI, "search",
                              server.Url("/"), "needle", "--cache", "no", "--proxy-type", "direct",
                              "--tick-ms", "1", "--threads", "1"},
                             (Root / "crawl.txt").string(), pid),
                  0);
        // Until the crawl has indexed its start page.
        const std::string journal = CacheIndexJournalPathOf(IndexOf(server.Url("/")));
        for (int wait = 0; wait < 600 && ReadFile(journal).find("\r\n") == std::string::npos;
             ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto running = List();
        ASSERT_EQ(running.size(), 1u);
        EXPECT_EQ(running[0][3], "crawling");
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);

        const auto sites = List();
        ASSERT_EQ(sites.size(), 1u);
        EXPECT_EQ(sites[0][0], server.Url("/"));
        EXPECT_EQ(sites[0][3], "interrupted");
        EXPECT_EQ(ListJson()[0]["state"], "interrupted");

        const TRun search = CacheSearch(server.Url("/"));
        EXPECT_EQ(search.Status, 0) << search.Err;
        EXPECT_THAT(search.Err,
                    HasSubstr("sitewend-cli: " + server.Url("/") + ": the cached crawl of "));
        EXPECT_THAT(search.Err, HasSubstr(" was interrupted and may lack pages"));
    }
}

// A cache written before crawls were recorded lists what can be known: its pages, the index's
// time as its date, and an unknown state, depth and scope.
TEST_F(CacheCommand, AnOldCacheListsWhatCanBeKnown) {
    TTestServer server;
    ServeSite(server);
    ASSERT_EQ(Crawl(server.Url("/")).Status, 0);
    const std::string index = IndexOf(server.Url("/"));
    ASSERT_TRUE(fs::remove(CrawlRecordPathOf(index)));
    struct stat status {};
    ASSERT_EQ(stat(index.c_str(), &status), 0);

    const auto sites = List();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_THAT(sites[0], ElementsAre(server.Url("/"), "5 pages", CrawlTimeText(status.st_mtime),
                                      "unknown", "depth unknown", "follow unknown"));
    const auto json = ListJson();
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["pages"], 5);
    EXPECT_EQ(json[0]["state"], "unknown");
    EXPECT_TRUE(json[0]["depth"].is_null());
    EXPECT_TRUE(json[0]["follow"].is_null());
    EXPECT_TRUE(json[0]["date"].is_string());
}

// The folder's address and its index page are one start key: a crawl of either is found by a
// search of the other, in a cache written now and in one written when each kept its own index.
TEST_F(CacheCommand, AFolderAndItsIndexPagesFindEachOthersCache) {
    struct TCase {
        std::string Crawled, Searched;
        bool OldIndex;  // the index moved to where an earlier version kept it
    };
    const TCase cases[] = {
        {"/", "/index.html", false},         {"/index.html", "/", false},
        {"/sub/", "/sub/index.html", false}, {"/sub/index.html", "/sub/", false},
        {"/index.html", "/", true},          {"/sub/index.html", "/sub/", true},
    };
    TTestServer server;
    ServeSite(server);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Crawled + " then " + c.Searched + (c.OldIndex ? " (old index)" : ""));
        fs::remove_all(Home);
        ASSERT_EQ(Crawl(server.Url(c.Crawled)).Status, 0);
        if (c.OldIndex) {
            const std::string key = c.Crawled.substr(0, c.Crawled.rfind('/') + 1);
            const std::string index = IndexOf(server.Url(key));
            ASSERT_TRUE(fs::exists(index));
            fs::rename(index, IndexOf(server.Url(c.Crawled)));
            fs::remove(CrawlRecordPathOf(index));
        }
        const TRun search = CacheSearch(server.Url(c.Searched));
        EXPECT_EQ(search.Status, 0) << search.Err;
        // The crawl's own start page is one of its pages.
        EXPECT_THAT(Lines(search.Out), Contains(server.Url(c.Crawled)));
        EXPECT_THAT(search.Out, HasSubstr(server.Url(c.Crawled.starts_with("/sub/") ? "/sub/s.html"
                                                                                    : "/a.html")));
        // Clearing by the other name clears it too.
        const TRun clear = Run("cache clear " + Quote(server.Url(c.Searched)));
        EXPECT_EQ(clear.Status, 0) << clear.Err;
        EXPECT_THAT(List(), IsEmpty());
        // Nothing of the site is left, not even its emptied folders.
        EXPECT_FALSE(fs::exists(Home / "Cache" / "http")) << "the emptied folders go too";
    }
}

// --depth and --follow that differ from the cached crawl's, or that cannot be compared with a
// crawl of unknown depth and scope, are warned about; those that agree are not.
TEST_F(CacheCommand, ACacheSearchWarnsWhenDepthOrScopeDifferFromTheCrawl) {
    TTestServer server;
    ServeSite(server);
    ASSERT_EQ(Crawl(server.Url("/"), "--depth 2 --follow site").Status, 0);
    const std::string start = server.Url("/");
    const std::string lead = "sitewend-cli: " + start + ": ";
    struct TCase {
        std::string Options;
        bool OldCache;
        std::vector<std::string> Warnings;
    };
    const TCase cases[] = {
        {"", false, {}},
        {"--depth 2 --follow site", false, {}},
        {"--depth 1", false, {"the cached crawl went to depth 2, not 1 as --depth asks"}},
        {"--follow path",
         false,
         {"the cached crawl followed site links, not path as --follow asks"}},
        {"--depth 5 --follow all",
         false,
         {"the cached crawl went to depth 2, not 5 as --depth asks",
          "the cached crawl followed site links, not all as --follow asks"}},
        {"", true, {}},
        {"--depth 2",
         true,
         {"the depth of the cached crawl is not known, --depth 2 does not apply"}},
        {"--follow site",
         true,
         {"the scope of the cached crawl is not known, --follow site does not apply"}},
    };
    const std::string record = CrawlRecordPathOf(IndexOf(start));
    const std::string recordText = ReadFile(record);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options + (c.OldCache ? " (old cache)" : ""));
        if (c.OldCache) {
            fs::remove(record);
        } else {
            WriteFile(record, recordText);
        }
        const TRun search = CacheSearch(start, c.Options);
        EXPECT_EQ(search.Status, 0) << search.Err;
        std::vector<std::string> warnings;
        for (const std::string& line : Lines(search.Err)) {
            if (line.starts_with(lead)) {
                warnings.push_back(line.substr(lead.size(), line.find(';') - lead.size()));
            }
        }
        EXPECT_EQ(warnings, c.Warnings) << search.Err;
    }
}

// Clearing one site removes its index, record and pages, keeps the pages another site's index
// lists, and keeps histories, settings and errors.log; clearing all empties the cache of crawls
// and keeps them too.
TEST_F(CacheCommand, ClearRemovesOneSiteOrAllAndKeepsHistoriesAndSettings) {
    TTestServer first, second;
    ServeSite(first);
    ServeSite(second);
    ASSERT_EQ(Crawl(first.Url("/")).Status, 0);
    ASSERT_EQ(Crawl(first.Url("/sub/")).Status, 0);
    ASSERT_EQ(Crawl(second.Url("/")).Status, 0);
    WriteFile(Home / "sitewend.ini", "[Options]\r\nDepth=3\r\n");
    WriteFile(Home / "errors.log", "an old error\n");
    const fs::path cache = Home / "Cache";
    ASSERT_THAT(ReadFile(cache / "site_history.txt"), HasSubstr(second.Url("/")));
    ASSERT_EQ(List().size(), 3u);

    // The folder sub/ shares its pages with the first site's crawl, which keeps them.
    TRun clear = Run("cache clear " + Quote(first.Url("/sub/")));
    ASSERT_EQ(clear.Status, 0) << clear.Err;
    auto sites = List();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ((std::set<std::string>{sites[0][0], sites[1][0]}),
              (std::set<std::string>{first.Url("/"), second.Url("/")}));
    EXPECT_FALSE(fs::exists(IndexOf(first.Url("/sub/"))));
    EXPECT_FALSE(fs::exists(CrawlRecordPathOf(IndexOf(first.Url("/sub/")))));
    EXPECT_TRUE(fs::exists(PageOf(first.Url("/sub/s.html"))));
    EXPECT_EQ(CacheSearch(first.Url("/sub/")).Status, 2);

    clear = Run("cache clear " + Quote(first.Url("/")));
    ASSERT_EQ(clear.Status, 0) << clear.Err;
    sites = List();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0][0], second.Url("/"));
    for (const char* path : {"/", "/a.html", "/b.html", "/sub/", "/sub/s.html"}) {
        EXPECT_FALSE(fs::exists(PageOf(first.Url(path)))) << path;
        EXPECT_TRUE(fs::exists(PageOf(second.Url(path)))) << path;
    }
    EXPECT_EQ(CacheSearch(first.Url("/")).Status, 2);
    EXPECT_EQ(CacheSearch(second.Url("/")).Status, 0);

    const std::string siteHistory = ReadFile(cache / "site_history.txt");
    const std::string queryHistory = ReadFile(cache / "query_history.txt");
    clear = Run("cache clear");
    ASSERT_EQ(clear.Status, 0) << clear.Err;
    EXPECT_THAT(List(), IsEmpty());
    std::set<std::string> left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(cache)) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{".names3", "query_history.txt", "query_history.txt.lock",
                                           "site_history.txt", "site_history.txt.lock"}));
    EXPECT_EQ(ReadFile(cache / "site_history.txt"), siteHistory);
    EXPECT_EQ(ReadFile(cache / "query_history.txt"), queryHistory);
    EXPECT_EQ(CacheSearch(second.Url("/")).Status, 2);
    EXPECT_EQ(ReadFile(Home / "sitewend.ini"), "[Options]\r\nDepth=3\r\n");
    EXPECT_EQ(ReadFile(Home / "errors.log"), "an old error\n");
}

// Symbolic links in the cache are removed as links: what they point to, outside the cache, stays.
TEST_F(CacheCommand, ClearNeverFollowsASymbolicLink) {
    TTestServer server;
    ServeSite(server);
    ASSERT_EQ(Crawl(server.Url("/")).Status, 0);
    const fs::path outside = Root / "outside";
    fs::create_directories(outside / "folder");
    WriteFile(outside / "page.html", "keep me");
    WriteFile(outside / "folder" / "file.html", "keep me too");
    // A page file replaced by a link to a file outside, and a folder of the cache that is a link.
    const fs::path page = PageOf(server.Url("/b.html"));
    fs::remove(page);
    fs::create_symlink(outside / "page.html", page);
    fs::create_directory_symlink(outside / "folder", fs::path(page).parent_path() / "linked");

    TRun clear = Run("cache clear " + Quote(server.Url("/")));
    EXPECT_EQ(clear.Status, 0) << clear.Err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(page)));
    EXPECT_EQ(ReadFile(outside / "page.html"), "keep me");

    ASSERT_EQ(Crawl(server.Url("/")).Status, 0);
    fs::create_directory_symlink(outside / "folder", Home / "Cache" / "linked");
    clear = Run("cache clear");
    EXPECT_EQ(clear.Status, 0) << clear.Err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Home / "Cache" / "linked")));
    EXPECT_EQ(ReadFile(outside / "folder" / "file.html"), "keep me too");
    EXPECT_EQ(ReadFile(outside / "page.html"), "keep me");
}

// Every refusal names what is wrong in the command line's one message format, exits 2 and
// removes nothing.
TEST_F(CacheCommand, ClearRefusesAnUnknownAddressABusySiteAndAnUnreadableCache) {
    TTestServer server;
    ServeSite(server);
    ASSERT_EQ(Crawl(server.Url("/")).Status, 0);
    const std::string index = IndexOf(server.Url("/"));
    const std::string indexText = ReadFile(index);

    TRun run = Run("cache clear " + Quote(server.Url("/other/")));
    EXPECT_EQ(run.Status, 2);
    EXPECT_THAT(run.Err, HasSubstr("sitewend-cli: " + server.Url("/other/") +
                                   ": the cache holds no crawl of this address"));

    run = Run("cache clear ftp://host/");
    EXPECT_EQ(run.Status, 2);
    EXPECT_THAT(run.Err, HasSubstr("sitewend-cli: ftp://host/: "));

    {
        // As a crawl in another process holds it.
        TCacheIndexLock lock(index);
        ASSERT_EQ(lock.State(), TLockState::Locked);
        for (const std::string& args :
             {"cache clear " + Quote(server.Url("/")), std::string("cache clear")}) {
            SCOPED_TRACE(args);
            run = Run(args);
            EXPECT_EQ(run.Status, 2);
            EXPECT_THAT(run.Err, HasSubstr("sitewend-cli: " + server.Url("/") +
                                           ": another process is crawling this site"));
            EXPECT_EQ(ReadFile(index), indexText);
            EXPECT_TRUE(fs::exists(PageOf(server.Url("/a.html"))));
        }
    }

    // A cache folder that is no folder cannot be read.
    fs::remove_all(Home / "Cache");
    WriteFile(Home / "Cache", "not a folder");
    for (const std::string args : {"cache list", "cache clear", "cache list --json"}) {
        SCOPED_TRACE(args);
        run = Run(args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_THAT(run.Err, HasSubstr("sitewend-cli: cache: cannot "));
        EXPECT_EQ(ReadFile(Home / "Cache"), "not a folder");
    }
}

TEST_F(CacheCommand, BadArgumentsAreRefusedWithAHint) {
    const char* const cases[] = {"cache",           "cache lst",          "cache list extra",
                                 "cache clear a b", "cache clear --json", "cache list --bogus"};
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        const TRun run = Run(args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_THAT(run.Err, HasSubstr("sitewend-cli cache: "));
        EXPECT_THAT(run.Err, HasSubstr("Try 'sitewend-cli cache --help'."));
    }
    const TRun help = Run("cache --help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_THAT(help.Out, HasSubstr("sitewend-cli cache clear [START]"));
    EXPECT_THAT(Run("--help").Out, HasSubstr("cache list [--json], cache clear [START]"));
}

// On a terminal, --cache ask tells the cached crawl's page count and date before it asks.
TEST_F(CacheCommand, TheQuestionTellsTheCrawlsPagesAndDate) {
    TTestServer server;
    ServeSite(server);
    ASSERT_EQ(Crawl(server.Url("/")).Status, 0);
    const std::optional<TCrawlRecord> record =
        ReadCrawlRecord(Prefix(), CrawlRecordPathOf(IndexOf(server.Url("/"))));
    ASSERT_TRUE(record);
    const std::string date = CrawlTimeText(CrawlDate(*record));
    ASSERT_FALSE(date.empty());

    const std::vector<std::string> command = {SITEWEND_CLI, "search", server.Url("/"), "needle",
                                              "--cache",    "ask",    "--proxy-type",  "direct"};
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Everything the child needs is made before the fork: the server's threads run on.
    std::vector<std::string> environment = {"SITEWEND_HOME=" + Home.string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("SITEWEND_HOME=")) {
            environment.emplace_back(*variable);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string shown;
    bool answered = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            shown.append(buffer, static_cast<std::size_t>(n));
            if (!answered && shown.find("[y/N]") != std::string::npos) {
                answered = write(terminal, "y\n", 2) == 2;
            }
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    EXPECT_TRUE(answered) << shown;
    const std::string question = shown.substr(0, shown.find("[y/N]"));
    EXPECT_THAT(question, HasSubstr(std::to_string(record->Pages)));
    EXPECT_THAT(question, HasSubstr(date));
    EXPECT_THAT(shown.substr(question.size()), HasSubstr(server.Url("/a.html")));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
}

}  // namespace
