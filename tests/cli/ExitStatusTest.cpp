// How search and crawl end: their exit statuses (grep's: 0 listed, 1 nothing listed, 2 an error,
// 128 + the signal after SIGINT and SIGTERM), a reader that goes away, the scope a crawl keeps by
// default, and the one line format of their failures on standard error.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "search/cache/PageCache.h"
#include "tests/cli/CliRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/RawServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The start page holds "needle" and links a page that holds it too and one that is missing.
void ServeSite(TTestServer& server) {
    server.Page("/", 200, "text/html",
                "<p>needle</p><a href=\"a.html\">a</a> <a href=\"missing.html\">m</a>");
    server.Page("/a.html", 200, "text/html", "<p>another needle</p>");
    server.Page("/gone.html", 404, "text/html", "<p>needle, but not found</p>");
}

// The lines of err that come from the program's failures and warnings: those that begin with its
// name. Progress lines, which name no address, are left out.
std::vector<std::string> MessageLines(const std::string& err) {
    std::vector<std::string> messages;
    for (const std::string& line : Lines(err)) {
        if (line.starts_with("sitewend-cli")) {
            messages.push_back(line);
        } else {
            // A failure in another format would name its address.
            EXPECT_THAT(line, Not(HasSubstr("http://"))) << "a message not in the format";
        }
    }
    return messages;
}

// Each test in a program folder of its own (settings, cache), fast and direct crawls.
class ExitStatus : public ::testing::Test {
  protected:
    // The shell text that runs sitewend-cli with args in Home, standard input empty.
    std::string Command(const std::string& args) const {
        return "SITEWEND_HOME=" + Quote(Home.string()) + " timeout 60 " + Quote(SITEWEND_CLI) +
               " " + args + " --tick-ms 1 --proxy-type direct </dev/null";
    }
    TRun Run(const std::string& args) const {
        return RunCli(args + " --tick-ms 1 --proxy-type direct </dev/null", Root / "stderr.txt",
                      "SITEWEND_HOME=" + Quote(Home.string()) + " timeout 60 ");
    }

    // Starts sitewend-cli with args (shell text) as a child process of its own (the shell
    // becomes it), standard output and standard error into files of their own.
    pid_t Start(const std::string& args, const fs::path& out, const fs::path& err) const {
        const std::string command =
            "SITEWEND_HOME=" + Quote(Home.string()) + " exec " + Quote(SITEWEND_CLI) + " " + args +
            " --tick-ms 1 --proxy-type direct </dev/null 2>" + Quote(err.string());
        pid_t pid = -1;
        EXPECT_EQ(StartChild({"bash", "-c", command}, out.string(), pid), 0);
        return pid;
    }

    // The exit status of child pid; -1 when it ended by a signal or was still running after a
    // minute (then killed: a hang, not a slow machine).
    static int Wait(pid_t pid) {
        int status = 0;
        for (int wait = 0; wait < 3000; ++wait) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    std::string Prefix() const { return (Home / "Cache").string() + "/"; }

    TTempFolder Root{"sitewend-exit"};
    fs::path Home = Root / "home";
};

// Every way a search or a crawl ends on its own, with its status, its standard output and the
// lines of its standard error, in the one format "sitewend-cli: URL: reason".
TEST_F(ExitStatus, EachEndHasItsStatusAndItsFailuresOneLineEach) {
    TTestServer server;
    ServeSite(server);
    const std::string site = server.Url("/");
    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusedLoopbackPort()) + "/";
    // A name no resolver asks the network about: a label over 63 bytes is refused at once.
    const std::string notAnAddress = "notaurl" + std::string(60, 'x');
    const std::string missingLine =
        "sitewend-cli: " + server.Url("/missing.html") + ": 404 Not Found";
    struct TCase {
        std::string Name;
        std::string Args;
        int Status;
        std::vector<std::string> Out;  // the lines of standard output, in any order
        std::vector<std::string> Err;  // the lines of standard error, in order
    };
    const TCase cases[] = {
        {"search: a start whose connection is refused",
         "search " + refused + " needle --retries 0",
         2,
         {},
         {"sitewend-cli: " + refused + ": connection refused"}},
        {"crawl: a start whose connection is refused",
         "crawl " + refused + " --retries 0",
         2,
         {},
         {"sitewend-cli: " + refused + ": connection refused"}},
        {"search: a start page not found",
         "search " + server.Url("/gone.html") + " needle",
         2,
         {},
         {"sitewend-cli: " + server.Url("/gone.html") + ": 404 Not Found"}},
        {"crawl: a start page not found",
         "crawl " + server.Url("/gone.html"),
         2,
         {},
         {"sitewend-cli: " + server.Url("/gone.html") + ": 404 Not Found"}},
        {"search: a start that is no address",
         "search " + notAnAddress + " needle",
         2,
         {},
         {"sitewend-cli: http://" + notAnAddress + "/: no such host"}},
        {"crawl: a start that is no address",
         "crawl notaurl",
         2,
         {},
         {"sitewend-cli: notaurl: not a web address (it needs http:// or https://)"}},
        {"search: no page matches", "search " + site + " haystack", 1, {}, {missingLine}},
        {"search: pages match",
         "search " + site + " needle",
         0,
         {site, server.Url("/a.html")},
         {missingLine}},
        {"crawl: a crawl whose start came",
         "crawl " + site,
         0,
         {"\"htm\";\"" + server.Url("/a.html") + "\"",
          "\"htm\";\"" + server.Url("/missing.html") + "\""},
         {missingLine}},
        {"search: no crawl of the start in the cache",
         "search " + server.Url("/gone.html") + " needle --cache yes",
         2,
         {},
         {"sitewend-cli: The cache holds no pages of this address: " + server.Url("/gone.html")}},
        {"search: a regular expression that does not compile",
         "search " + site + " 'a)b' --regex",
         2,
         {},
         {"sitewend-cli: Error in the regular expression (position: 1), unmatched closing "
          "parenthesis!"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Run(c.Args);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_THAT(Lines(run.Out), UnorderedElementsAreArray(c.Out));
        EXPECT_THAT(MessageLines(run.Err), ElementsAreArray(c.Err));
    }
}

// SIGINT and SIGTERM stop a crawl that still runs (a page is held back by the server): what was
// found before is printed and, for a search, kept in the cache with its index merged; the status
// is 128 + the signal.
TEST_F(ExitStatus, AnInterruptKeepsWhatWasFoundAndExitsWithTheSignalsStatus) {
    struct TCase {
        std::string Command;
        int Signal;
        int Status;
    };
    const TCase cases[] = {
        {"search", SIGINT, 130},
        {"search", SIGTERM, 143},
        {"crawl", SIGINT, 130},
        {"crawl", SIGTERM, 143},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command + " " + std::to_string(c.Signal));
        fs::remove_all(Home);
        TTestServer server;
        const auto release = std::make_shared<std::atomic<bool>>(false);
        server.Page("/", 200, "text/html", "<p>needle</p><a href=\"slow.html\">slow</a>");
        server.Handle("/slow.html", [release](const httplib::Request&, httplib::Response& r) {
            for (int wait = 0; wait < 3000 && !*release; ++wait) {
                std::this_thread::sleep_for(10ms);
            }
            r.set_content("<p>late needle</p>", "text/html");
        });
        const fs::path out = Root / "out.txt";
        const fs::path err = Root / "err.txt";
        const pid_t pid = Start(
            c.Command + " " + server.Url("/") + (c.Command == "search" ? " needle" : ""), out, err);
        ASSERT_GT(pid, 0);
        // The start page has been received and tested once the page it links is asked for.
        for (int wait = 0; wait < 3000 && server.Hits("/slow.html") == 0; ++wait) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(server.Hits("/slow.html"), 1) << ReadFile(err);
        kill(pid, c.Signal);
        const int status = Wait(pid);
        *release = true;
        EXPECT_EQ(status, c.Status) << ReadFile(err);
        if (c.Command == "search") {
            EXPECT_THAT(Lines(ReadFile(out)), ElementsAreArray({server.Url("/")}));
            const std::string index = CacheFilePathOf(Prefix(), server.Url("/"), false, true);
            EXPECT_THAT(Lines(ReadFile(index)), Contains(server.Url("/") + "\r"));
            EXPECT_FALSE(fs::exists(CacheIndexJournalPathOf(index)));
        } else {
            EXPECT_THAT(Lines(ReadFile(out)),
                        ElementsAreArray({"\"htm\";\"" + server.Url("/slow.html") + "\""}));
        }
        EXPECT_THAT(MessageLines(ReadFile(err)), IsEmpty());
    }
}

// A reader that stops reading (`| head -1`) ends the command without a word and with the status
// of what was listed, so that a pipeline under pipefail succeeds; a search still leaves its cache
// index whole. The output is far larger than a pipe holds, so that the reader is gone before it
// is all written.
TEST_F(ExitStatus, AReaderThatGoesAwayEndsTheCommandQuietlyWithStatusZero) {
    TTestServer server;
    const std::string longName(150, 'p');
    std::string start = "<p>needle</p>";
    for (int i = 0; i < 600; ++i) {
        const std::string path = "/" + longName + std::to_string(i) + ".html";
        start += "<a href=\"" + path + "\">x</a>";
        server.Page(path, 200, "text/html", "<p>needle " + std::to_string(i) + "</p>");
    }
    server.Page("/", 200, "text/html", start);
    for (const std::string& command : {"search " + Quote(server.Url("/")) + " needle",
                                       "crawl " + Quote(server.Url("/")) + " --depth 1"}) {
        SCOPED_TRACE(command);
        const fs::path err = Root / "pipe-err.txt";
        const fs::path first = Root / "first.txt";
        const std::string pipeline = "set -o pipefail; " + Command(command) + " 2>" +
                                     Quote(err.string()) + " | head -1 >" + Quote(first.string());
        const int status = std::system(("bash -c " + Quote(pipeline)).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(err);
        EXPECT_EQ(Lines(ReadFile(first)).size(), 1U);
        EXPECT_THAT(MessageLines(ReadFile(err)), IsEmpty());
    }
    // The search was stopped and wound down: its index is merged, no journal is left.
    const std::string index = CacheFilePathOf(Prefix(), server.Url("/"), false, true);
    EXPECT_THAT(Lines(ReadFile(index)), Contains(server.Url("/") + "\r"));
    EXPECT_FALSE(fs::exists(CacheIndexJournalPathOf(index)));
}

// By default a crawl stays on its start site, whatever the window's setting; -H (--span-hosts)
// follows every host, and the last of -H and --follow counts.
TEST_F(ExitStatus, TheCrawlStaysOnTheStartSiteUnlessToldOtherwise) {
    TTestServer other;
    other.Page("/elsewhere.html", 200, "text/html", "<p>needle elsewhere</p>");
    // Another host name for the other server: to the crawler "localhost" is not 127.0.0.1.
    const std::string elsewhere =
        "http://localhost:" + std::to_string(other.Port()) + "/elsewhere.html";
    TTestServer server;
    server.Page("/", 200, "text/html", "<p>needle</p><a href=\"" + elsewhere + "\">x</a>");
    // The window's setting says all; the command line does not take it.
    fs::create_directories(Home);
    WriteFile(Home / "sitewend.ini", "[Links]\nLINK_WALK=0\n");
    struct TCase {
        std::string Options;
        bool Followed;
    };
    const TCase cases[] = {
        {"", false},
        {"-H", true},
        {"--span-hosts", true},
        {"--follow all", true},
        {"-H --follow site", false},
        {"--follow site -H", true},
        {"--follow path --span-hosts", true},
    };
    int fetched = 0;
    for (const std::string command : {"search", "crawl"}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(command + " " + c.Options);
            const std::string args = command + " " + Quote(server.Url("/")) +
                                     (command == "search" ? " needle --cache no " : " ") +
                                     c.Options;
            const TRun run = Run(args);
            EXPECT_EQ(run.Status, 0) << run.Err;
            fetched += c.Followed ? 1 : 0;
            EXPECT_EQ(other.Hits("/elsewhere.html"), fetched);
            if (command == "search") {
                EXPECT_EQ(Lines(run.Out).size(), c.Followed ? 2U : 1U) << run.Out;
            }
        }
    }
}

}  // namespace
