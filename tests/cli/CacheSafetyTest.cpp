// The command line against sites and situations that break naive crawlers: killed processes,
// several processes on one program folder, credentials in the start address, pages built to blow
// up the output. Each test runs the real sitewend-cli in a program folder of its own.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "search/base/TextLines.h"
#include "search/cache/PageCache.h"
#include "tests/cli/CliRun.h"
#include "tests/cli/Terminal.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using ::testing::HasSubstr;
using ::testing::Le;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

constexpr int SitePages = 40;

// A site of SitePages pages, each answered after delayMs: the start page links every page, every
// page links the next one. Every page holds "needle", repeat times more after its first one.
void ServeSlowSite(TTestServer& server, int delayMs, int repeat = 0) {
    std::string start = "<p>start needle</p>";
    for (int i = 0; i < SitePages; ++i) {
        start += "<a href=\"p" + std::to_string(i) + ".html\">p</a> ";
    }
    server.Page("/", 200, "text/html", start);
    for (int i = 0; i < SitePages; ++i) {
        std::string body = "<p>page " + std::to_string(i) + " needle</p>";
        for (int r = 0; r < repeat; ++r) {
            body += "<p>another needle in the text</p>";
        }
        body += "<a href=\"p" + std::to_string((i + 1) % SitePages) + ".html\">next</a>";
        server.Handle("/p" + std::to_string(i) + ".html",
                      [body, delayMs](const httplib::Request&, httplib::Response& response) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                          response.set_content(body, "text/html");
                      });
    }
}

std::set<std::string> LineSet(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    return {lines.begin(), lines.end()};
}

class CacheSafety : public ::testing::Test {
  protected:
    TRun Run(const std::string& args, const std::string& errName = "stderr.txt") const {
        return RunCli(args + " </dev/null", Root / errName,
                      "SITEWEND_HOME=" + Quote(Home.string()) + " timeout 120 ");
    }

    // A fast, direct search of server's start page.
    TRun Search(const TTestServer& server, const std::string& query, const std::string& options,
                const std::string& errName = "stderr.txt") const {
        return Run("search " + Quote(server.Url("/")) + " " + Quote(query) +
                       " --tick-ms 1 --proxy-type direct --depth 5 " + options,
                   errName);
    }

    // Starts a search of server's start page as a child process; its output goes to a file.
    pid_t StartSearch(const TTestServer& server, const std::string& query,
                      const std::string& outName) const {
        pid_t pid = -1;
        const int error = StartChild(
            {"env", "SITEWEND_HOME=" + Home.string(), SITEWEND_CLI, "search", server.Url("/"),
             query, "--tick-ms", "1", "--proxy-type", "direct", "--depth", "5", "--cache", "no"},
            (Root / outName).string(), pid);
        EXPECT_EQ(error, 0);
        return pid;
    }

    static int Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path CacheDir() const { return Home / "Cache"; }
    std::string Prefix() const { return CacheDir().string() + "/"; }
    std::string IndexOf(const TTestServer& server) const {
        return CacheFilePathOf(Prefix(), server.Url("/"), false, true);
    }

    // The addresses of the lines of path whose page file is in the cache; whole lines only.
    std::set<std::string> CachedLines(const std::string& path) const {
        std::set<std::string> cached;
        std::string text = ReadFile(path);
        const std::size_t end = text.rfind("\r\n");
        text.erase(end == std::string::npos ? 0 : end + 2);
        for (const std::string& line : ReadTextLinesOf(text)) {
            if (fs::exists(CachedFileOf(Prefix(), line, false))) {
                cached.insert(line);
            }
        }
        return cached;
    }

    static std::vector<std::string> ReadTextLinesOf(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t begin = 0;
        for (std::size_t end; (end = text.find("\r\n", begin)) != std::string::npos;
             begin = end + 2) {
            lines.push_back(text.substr(begin, end - begin));
        }
        return lines;
    }

    TTempFolder Root{"sitewend-safety"};
    fs::path Home = Root / "home";  // created by the program itself
};

TEST_F(CacheSafety, KilledCrawlsLoseNoIndexedPageAndLeaveNoCutLine) {
    TTestServer server;
    ServeSlowSite(server, 15);
    std::mt19937 random(20261213);
    std::set<std::string> indexed;
    for (int trial = 0; trial < 6; ++trial) {
        // Even trials start from an empty program folder; odd ones re-crawl a full index.
        if (trial % 2 == 0) {
            fs::remove_all(Home);
            indexed.clear();
        }
        const pid_t pid = StartSearch(server, "needle", "killed.txt");
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 600)(random)));
        kill(pid, SIGKILL);
        Wait(pid);

        // What the index held before plus what the killed crawl had indexed and stored.
        std::set<std::string> expected = indexed;
        const std::string index = IndexOf(server);
        if (fs::exists(CachedFileOf(Prefix(), server.Url("/"), false))) {
            expected.insert(server.Url("/"));
        }
        for (const std::string& file : {index, CacheIndexJournalPathOf(index)}) {
            const std::set<std::string> lines = CachedLines(file);
            expected.insert(lines.begin(), lines.end());
        }

        const TRun cached = Search(server, "", "--cache yes");
        const std::set<std::string> listed = LineSet(cached.Out);
        for (const std::string& address : expected) {
            EXPECT_TRUE(listed.contains(address)) << "trial " << trial << ": " << address;
        }
        if (!expected.empty()) {
            EXPECT_EQ(cached.Status, 0) << cached.Err;
            // The recovered index is made of whole lines, each a page address.
            const std::string text = ReadFile(index);
            EXPECT_TRUE(text.ends_with("\r\n")) << "trial " << trial;
            for (const std::string& line : ReadTextLinesOf(text)) {
                EXPECT_TRUE(line.starts_with(server.Url("/"))) << line;
            }
        } else {
            EXPECT_EQ(cached.Status, 2) << "nothing indexed yet: the cache cannot answer";
        }
        indexed = listed;

        if (trial % 2 == 0) {
            // Complete the crawl, so the next trial kills a re-crawl of a full index.
            const TRun full = Search(server, "needle", "--cache no");
            ASSERT_EQ(full.Status, 0) << full.Err;
            indexed = LineSet(Search(server, "", "--cache yes").Out);
            ASSERT_EQ(indexed.size(), static_cast<std::size_t>(SitePages + 1));
        }
    }
}

TEST_F(CacheSafety, TwoCrawlsOfOneSiteAtOnceKeepTheIndexWhole) {
    TTestServer server;
    ServeSlowSite(server, 150);
    const pid_t first = StartSearch(server, "needle", "first.txt");
    // The second starts while the first one still crawls.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const TRun second = Search(server, "needle", "--cache no");
    const int firstStatus = Wait(first);

    EXPECT_EQ(firstStatus, 0) << ReadFile(Root / "first.txt");
    EXPECT_EQ(second.Status, 2) << "the second crawl of the same site is refused";
    EXPECT_EQ(second.Out, "");
    const TRun cached = Search(server, "needle", "--cache yes");
    EXPECT_EQ(LineSet(cached.Out).size(), static_cast<std::size_t>(SitePages + 1)) << cached.Err;
}

TEST_F(CacheSafety, SearchesAtOnceKeepEveryHistoryLine) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<p>needle</p>");
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        children.push_back(
            StartSearch(server, "query" + std::to_string(i), "out" + std::to_string(i) + ".txt"));
    }
    for (const pid_t pid : children) {
        Wait(pid);
    }
    const auto lines = ReadTextLines((CacheDir() / "query_history.txt").string());
    ASSERT_TRUE(lines.has_value());
    const std::set<std::string> queries(lines->begin(), lines->end());
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(queries.contains("query" + std::to_string(i))) << i;
    }
    EXPECT_THAT(ReadFile(CacheDir() / "site_history.txt"), HasSubstr(server.Url("/")));
}

TEST_F(CacheSafety, ProgramFolderCacheAndHistoriesAreTheUsersAlone) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<p>needle</p><a href=\"d/a.html\">a</a>");
    server.Page("/d/a.html", 200, "text/html", "<p>needle</p>");
    const TRun run = Search(server, "needle", "--cache no");
    ASSERT_EQ(run.Status, 0) << run.Err;

    const auto modeOf = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(Home), 0700u);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(CacheDir())) {
        EXPECT_EQ(modeOf(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(modeOf(CacheDir()), 0700u);
    EXPECT_GE(files, 4);  // two pages, the index, the histories
    EXPECT_TRUE(fs::exists(CacheDir() / "site_history.txt"));
}

// A folder below the cache replaced by a symbolic link: the re-crawl's page write fails with a
// message that names the link, and nothing lands in the folder the link points to.
TEST_F(CacheSafety, ACrawlWritesNothingThroughALinkedFolderBelowTheCache) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<p>needle</p><a href=\"a/\">a</a>");
    server.Page("/a/", 200, "text/html", "<p>needle in a</p>");
    ASSERT_EQ(Search(server, "needle", "--cache no").Status, 0);
    const fs::path folder =
        fs::path(CacheFilePathOf(Prefix(), server.Url("/a/"), false, false)).parent_path();
    ASSERT_TRUE(fs::is_directory(folder));
    fs::remove_all(folder);
    const fs::path elsewhere = Root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, folder);

    const TRun run = Search(server, "needle", "--cache no");

    EXPECT_THAT(run.Err, HasSubstr("Error writing file: " +
                                   CacheFilePathOf(Prefix(), server.Url("/a/"), false, false)));
    EXPECT_THAT(run.Err, HasSubstr(folder.string() + ": "));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::is_symlink(folder));
}

// A page file of the cache replaced by a symbolic link to a file outside: a cache search neither
// finds nor shows that file's text.
TEST_F(CacheSafety, ACacheSearchDoesNotReadThroughALinkedPageFile) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<p>needle</p><a href=\"a.html\">a</a>");
    server.Page("/a.html", 200, "text/html", "<p>needle in a</p>");
    ASSERT_EQ(Search(server, "needle", "--cache no").Status, 0);
    const fs::path page = CacheFilePathOf(Prefix(), server.Url("/a.html"), false, false);
    ASSERT_TRUE(fs::is_regular_file(page));
    const fs::path outside = Root / "outside.html";
    WriteFile(outside, "<p>needle outside-secret-text</p>");
    fs::remove(page);
    fs::create_symlink(outside, page);

    for (const std::string query : {"needle", "outside-secret-text"}) {
        const TRun run = Search(server, query, "--cache yes --show");
        EXPECT_THAT(run.Out, Not(HasSubstr("outside-secret-text"))) << query;
        EXPECT_THAT(run.Out, Not(HasSubstr(server.Url("/a.html")))) << query;
    }
    EXPECT_EQ(ReadFile(outside), "<p>needle outside-secret-text</p>");
}

// A site on the IPv6 loopback address: its pages are cached under a folder named after the
// host and found again by a cache search.
TEST_F(CacheSafety, ASiteOnAnIpv6LiteralIsCachedAndSearchedAgain) {
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>needle</p><a href=\"a.html\">a</a>", "text/html");
    });
    server.Get("/a.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>needle in a</p>", "text/html");
    });
    const int port = server.bind_to_any_port("::1");
    if (port <= 0) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    std::thread listener([&server] { server.listen_after_bind(); });
    const std::string start = "http://[::1]:" + std::to_string(port) + "/";
    const std::string options = " needle --tick-ms 1 --proxy-type direct ";

    const TRun crawl = Run("search " + Quote(start) + options + "--cache no");
    const TRun cached = Run("search " + Quote(start) + options + "--cache yes");
    server.stop();
    listener.join();

    ASSERT_EQ(crawl.Status, 0) << crawl.Err;
    EXPECT_EQ(LineSet(crawl.Out), (std::set<std::string>{start, start + "a.html"}));
    const fs::path hostFolder = CacheDir() / "http" / "[::1]" / std::to_string(port);
    EXPECT_EQ(ReadFile(hostFolder / "a.html"), "<p>needle in a</p>");
    EXPECT_TRUE(fs::is_regular_file(hostFolder / "[dir].html"));
    ASSERT_EQ(cached.Status, 0) << cached.Err;
    EXPECT_EQ(LineSet(cached.Out), (std::set<std::string>{start, start + "a.html"}));
}

TEST_F(CacheSafety, CredentialsOfTheStartAddressGoToItsHostOnly) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<p>needle</p><a href=\"a.html\">a</a>");
    server.Page("/a.html", 200, "text/html", "<p>needle</p>");
    const std::string start = "http://bob:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/";
    const TRun run =
        Run("search " + Quote(start) + " needle --tick-ms 1 --proxy-type direct --json --cache no");
    ASSERT_EQ(run.Status, 0) << run.Err;

    EXPECT_THAT(run.Out + run.Err, Not(HasSubstr("s3cret")));
    for (const auto& entry : fs::recursive_directory_iterator(Home)) {
        EXPECT_THAT(entry.path().string(), Not(HasSubstr("s3cret")));
        if (entry.is_regular_file()) {
            EXPECT_THAT(ReadFile(entry.path()), Not(HasSubstr("s3cret"))) << entry.path();
        }
    }
    bool authorized = false;
    for (const TSeenRequest& request : server.Requests()) {
        EXPECT_THAT(request.Header("Referer"), Not(HasSubstr("s3cret")));
        authorized = authorized || request.Header("Authorization") == "Basic Ym9iOnMzY3JldA==";
    }
    EXPECT_TRUE(authorized);
}

TEST_F(CacheSafety, APageOfOneLongWordGivesOutputInProportion) {
    TTestServer server;
    std::string word;
    for (int i = 0; i < 300; ++i) {
        word += std::string(94, 'x') + "needle";
    }
    server.Page("/", 200, "text/html", "<p>" + word + "</p>");
    for (const std::string format : {"--show", "--json"}) {
        const TRun run = Search(server, "needle", "--cache no " + format);
        ASSERT_EQ(run.Status, 0) << run.Err;
        // 300 hits over a 30 KB page; each hit with its context is a few hundred bytes at most.
        EXPECT_LT(run.Out.size(), 300u * 600u) << format;
        EXPECT_GT(run.Out.size(), 300u * 6u) << format;
    }
}

TEST_F(CacheSafety, FailuresEndInAClearStatusAndLeaveFilesAlone) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<p>needle</p><a href=\"http://127.0.0.1:1/x.html\">x</a>");
    const fs::path html = Root / "kept.html";
    WriteFile(html, "kept");

    // No crawl of the site in the cache: --cache yes is an error, and nothing is fetched.
    const TRun cacheOnly = Search(server, "needle", "--cache yes --html " + Quote(html.string()));
    EXPECT_EQ(cacheOnly.Status, 2);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(ReadFile(html), "kept");

    // An ftp start address cannot be searched.
    const TRun ftp = Run("search ftp://127.0.0.1/ needle --cache no");
    EXPECT_EQ(ftp.Status, 2) << ftp.Err;

    // A refused connection says so; the rest of the site is still searched.
    const TRun refused = Search(server, "needle", "--cache no --retries 0");
    EXPECT_EQ(refused.Status, 0) << refused.Err;
    EXPECT_THAT(refused.Err,
                HasSubstr("sitewend-cli: http://127.0.0.1:1/x.html: connection refused\n"));
}

TEST_F(CacheSafety, AReaderThatGoesAwayEndsTheSearchAndLeavesAWholeCache) {
    TTestServer server;
    // Each page's JSON line is long enough to be written out while the crawl still runs.
    ServeSlowSite(server, 5, 200);
    const fs::path status = Root / "status.txt";
    const std::string pipeline = "SITEWEND_HOME=" + Quote(Home.string()) + " timeout 120 " +
                                 Quote(SITEWEND_CLI) + " search " + Quote(server.Url("/")) +
                                 " needle --json --tick-ms 1 --proxy-type direct --depth 5 "
                                 "--cache no 2>" +
                                 Quote((Root / "pipe.txt").string()) +
                                 " | head -c 1 >/dev/null; echo ${PIPESTATUS[0]} >" +
                                 Quote(status.string());
    ASSERT_EQ(std::system(("bash -c " + Quote(pipeline)).c_str()), 0);
    // Not killed by the broken pipe: the reader had what it wanted, so the search stops without
    // a word and exits as one that listed pages.
    EXPECT_EQ(ReadFile(status), "0\n") << ReadFile(Root / "pipe.txt");
    EXPECT_THAT(ReadFile(Root / "pipe.txt"), Not(HasSubstr("sitewend-cli")));
    const TRun cached = Search(server, "", "--cache yes");
    EXPECT_EQ(cached.Status, 0) << cached.Err;
    EXPECT_TRUE(LineSet(cached.Out).contains(server.Url("/")));
}

// Runs command (its program by path) with standard error on a terminal of its own (a
// pseudo-terminal), standard input empty and standard output into outPath; returns what the
// terminal received and sets seconds to the time from the start to the exit.
std::string RunOnTerminal(const std::vector<std::string>& command, const fs::path& outPath,
                          double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    std::string shown = ::RunOnTerminal(command, STDERR_FILENO, outPath);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return shown;
}

// On a terminal the progress line of a long cache search is redrawn ten times a second at most,
// not once for every index line, counts the index's lines, and is cleared at the end.
TEST_F(CacheSafety, TheProgressLineOnATerminalIsRedrawnTenTimesASecondAtMost) {
    TTestServer server;
    ServeSlowSite(server, 0);
    ASSERT_EQ(Search(server, "needle", "--cache no").Status, 0);
    std::string lines;
    for (int i = 0; i < 30000; ++i) {
        lines += server.Url("/missing/" + std::to_string(i) + ".html") + "\r\n";
    }
    WriteFile(IndexOf(server), ReadFile(IndexOf(server)) + lines);
    const std::size_t lineCount = ReadTextLines(IndexOf(server)).value().size();

    double seconds = 0;
    const std::string shown =
        RunOnTerminal({"/usr/bin/env", "SITEWEND_HOME=" + Home.string(), SITEWEND_CLI, "search",
                       server.Url("/"), "needle", "--proxy-type", "direct", "--cache", "yes"},
                      Root / "terminal-out.txt", seconds);
    EXPECT_EQ(LineSet(ReadFile(Root / "terminal-out.txt")).size(), SitePages + 1u);

    // Each redraw goes back to the line's start and clears it.
    std::vector<std::string> draws;
    const std::string redraw = "\r\033[K";
    for (std::size_t at = shown.find(redraw); at != std::string::npos;) {
        const std::size_t next = shown.find(redraw, at + redraw.size());
        draws.push_back(
            shown.substr(at + redraw.size(),
                         (next == std::string::npos ? shown.size() : next) - at - redraw.size()));
        at = next;
    }
    ASSERT_FALSE(draws.empty()) << shown.substr(0, 2000);
    // The first state at once, then one draw per tenth of a second, and the clear.
    EXPECT_THAT(draws.size(), Le(static_cast<std::size_t>(seconds * 10) + 2)) << seconds << " s";
    EXPECT_EQ(draws.back(), "");
    draws.pop_back();
    ASSERT_FALSE(draws.empty()) << shown.substr(0, 2000);
    std::smatch numbers;
    const std::string last = draws.back();
    ASSERT_TRUE(std::regex_search(last, numbers, std::regex("([0-9]+)/([0-9]+)"))) << last;
    EXPECT_LE(std::stoul(numbers[1].str()), lineCount);
    EXPECT_EQ(numbers[2].str(), std::to_string(lineCount));
}

// Ctrl-C and SIGTERM stop a search of the cache as they stop a crawl: the cache search posts its
// next slice as soon as one ends, and the interrupt check still gets its turn. The index is made
// far longer than the crawl left it (its extra pages are not cached and are skipped), so that the
// search still runs when the signal comes, sent once it has shown its first progress line (on a
// terminal: standard error elsewhere shows no progress before the end); a missed signal shows as
// a search that runs to its end without "stopping...".
TEST_F(CacheSafety, AnInterruptStopsACacheSearch) {
    TTestServer server;
    ServeSlowSite(server, 0);
    ASSERT_EQ(Search(server, "needle", "--cache no").Status, 0);
    std::string lines;
    for (int i = 0; i < 300000; ++i) {
        lines += server.Url("/missing/" + std::to_string(i) + ".html") + "\r\n";
    }
    WriteFile(IndexOf(server), ReadFile(IndexOf(server)) + lines);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path output = Root / ("interrupted-" + std::to_string(signal) + ".txt");
        TTerminalChild child(
            {"/usr/bin/env", "SITEWEND_HOME=" + Home.string(), SITEWEND_CLI, "search",
             server.Url("/"), "needle", "--proxy-type", "direct", "--cache", "yes"},
            {STDERR_FILENO}, output.string());
        ASSERT_TRUE(child.Started());
        // A generous limit for slow (sanitizer) builds; it only bounds a broken run.
        child.ReadUntil(
            [](const std::string& shown) { return shown.find("PAGE: ") != std::string::npos; },
            std::chrono::seconds(60));
        kill(child.Pid, signal);
        // The search stops, then exits as a shell reports a process its signal ended.
        EXPECT_EQ(child.ReadToEnd(std::chrono::seconds(60)), 128 + signal) << child.Received();
        EXPECT_THAT(child.Received(), HasSubstr("stopping...")) << child.Received();
    }
}

}  // namespace
