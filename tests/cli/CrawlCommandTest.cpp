/*
 * Tests the crawl command end to end by running the built sitewend-cli against servers on
 * 127.0.0.1. Each test sets up a TTestServer, a TTimedSite or an httplib SSL server, runs the
 * program through RunCli with standard error captured in a temporary file, then checks the exit
 * status, the lines of standard output, text on standard error and how often the server was asked
 * for each path. Tests with several inputs loop over a table of cases and attach each case's
 * argument text to its failures. The timing tests compare millisecond gaps between arrival times
 * that the server's handler threads record under a mutex.
 */
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/CliRun.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Runs sitewend-cli with args (standard error goes to a file, so it is not a terminal).
TRun RunCli(const std::string& args) {
    // ::RunCli reads the error file before it returns, so the folder only has to exist for the
    // length of that call.
    const TTempFolder folder("sitewend-cli-err");
    return ::RunCli(args, folder / "stderr.txt");
}

using TClock = std::chrono::steady_clock;

// A test server that notes when each request arrived, by path.
class TTimedSite {
  public:
    // Serves body as text/html at path and notes each request's arrival.
    void Page(const std::string& path, const std::string& body) {
        // path and body are captured by value, so each handler keeps its own copy after Page
        // returns; this is captured so the handler can reach Mutex and Arrivals.
        Server.Handle(path, [this, path, body](const httplib::Request&, httplib::Response& answer) {
            {
                // Handlers run on the server's threads while the test thread may be calling Seen,
                // so the arrival is recorded under the lock, which is released before the answer
                // is built.
                const std::lock_guard<std::mutex> lock(Mutex);
                Arrivals.emplace_back(path, TClock::now());
            }
            answer.set_content(body, "text/html");
        });
    }
    // The arrival times of the requests so far, in order, with their paths.
    std::vector<std::pair<std::string, TClock::time_point>> Seen() const {
        // Returns a copy made under the lock, so the caller can index it while later requests keep
        // appending to Arrivals.
        const std::lock_guard<std::mutex> lock(Mutex);
        return Arrivals;
    }

    TTestServer Server;

  private:
    // Declared mutable so that the const Seen can still lock it.
    mutable std::mutex Mutex;
    std::vector<std::pair<std::string, TClock::time_point>> Arrivals;
};

// Truncates to whole milliseconds: a gap of 249.9 ms counts as 249. The result is negative when to
// comes before from.
long long MillisecondsBetween(TClock::time_point from, TClock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

// Links are printed in the order they are found, typed by extension: a.html as htm, i.png as png.
// The mailto link on a.html is printed as mail, with its scheme dropped.
TEST(CrawlCommand, PrintsEveryFoundLinkAndEndsWithStatusZero) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<a href=\"a.html\">a</a> <img src=\"i.png\">");
    server.Page("/a.html", 200, "text/html", "<a href=\"mailto:x@y.example\">mail</a>");
    // --tick-ms 1 keeps the scheduler fast, and --proxy-type direct sends the requests straight to
    // the test server.
    const TRun run = RunCli("crawl " + Quote(server.Url("/")) + " --tick-ms 1 --proxy-type direct");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_THAT(Lines(run.Out), ElementsAre("\"htm\";\"" + server.Url("/a.html") + "\"",
                                            "\"png\";\"" + server.Url("/i.png") + "\"",
                                            "\"mail\";\"x@y.example\""));
    EXPECT_THAT(run.Err, HasSubstr("DONE: 2 "));
}

TEST(CrawlCommand, WritesTheResultsFileWithOut) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<a href=\"a.html\">a</a>");
    server.Page("/a.html", 200, "text/html", "a");
    const TTempFolder folder("sitewend-cli-out");
    const auto out = folder / "out.txt";
    const TRun run =
        RunCli("crawl " + Quote(server.Url("/")) +
               " --tick-ms 1 --proxy-type direct --depth 1 --out " + Quote(out.string()));
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    // Only a.html is listed, because the start page links nothing else. Its line ends in CR LF,
    // while standard output stays empty because --out takes the results.
    EXPECT_EQ(ReadFile(out), "\"htm\";\"" + server.Url("/a.html") + "\"\r\n");
    EXPECT_EQ(server.Hits("/a.html"), 0);  // depth 1: the start page only
}

// Every case must stop the program with status 2 and an explanation on standard error, and nothing
// may reach standard output.
TEST(CrawlCommand, ReportsWhatKeepsACrawlFromStartingWithStatusTwo) {
    struct TCase {
        std::string Args;
        std::string Message;
    };
    const TCase cases[] = {
        {"crawl not-an-address",
         "not-an-address: not a web address (it needs http:// or https://)"},
        {"crawl http:/127.0.0.1:1/",
         "http:/127.0.0.1:1/: not a web address (it needs http:// or https://)"},
        {"crawl ftp://127.0.0.1:1/",
         "ftp://127.0.0.1:1/: not a web address (it needs http:// or https://)"},
        {"crawl javascript:x", "javascript:x: not a web address (it needs http:// or https://)"},
        {"crawl", "no start address given"},
        {"crawl http://127.0.0.1:1/ --depth zero", "--depth needs a positive whole number"},
        {"crawl http://127.0.0.1:1/ --follow everything", "--follow takes all, site or path"},
        {"crawl http://127.0.0.1:1/ --proxy-type proxy", "needs --proxy HOST:PORT"},
        {"crawl http://127.0.0.1:1/ --bogus", "unknown option --bogus"},
        {"crawl http://127.0.0.1:1/ --retries 1000000000",
         "--retries takes at most 10 new attempts, not \"1000000000\""},
        {"crawl http://127.0.0.1:1/ --retries 11", "--retries takes at most 10 new attempts"},
        {"crawl http://127.0.0.1:1/ --streams 129",
         "--streams takes at most 128 requests on one connection, not \"129\""},
        {"crawl http://127.0.0.1:1/ --streams 0", "--streams needs a positive whole number"},
        {"crawl http://127.0.0.1:1/ --rate fast", "--rate needs a number of requests per second"},
        {"crawl http://127.0.0.1:1/ --rate -1", "of 0 or more, such as 2 or 0.5, not \"-1\""},
        {"crawl http://127.0.0.1:1/ --rate 1e3", "--rate needs a number"},
        {"crawl http://127.0.0.1:1/ --rate ''", "--rate needs a number"},
        {"crawl http://127.0.0.1:1/ --rate", "--rate needs a value"},
        {"crawl http://127.0.0.1:1/ --no-eager=1", "--no-eager takes no value"},
        {"crawl http://127.0.0.1:1/ --out /nonexistent-folder/x.txt",
         "unable to create file: /nonexistent-folder/x.txt"},
        {"frobnicate", "unknown command"},
    };
    // HasSubstr lets a case check only the telling part of a longer message, such as "needs
    // --proxy HOST:PORT".
    for (const TCase& c : cases) {
        const TRun run = RunCli(c.Args);
        EXPECT_EQ(run.Status, 2) << c.Args;
        EXPECT_THAT(run.Err, HasSubstr(c.Message)) << c.Args;
        EXPECT_EQ(run.Out, "") << c.Args;
    }
}

TEST(CrawlCommand, HelpDocumentsEveryOption) {
    const TRun run = RunCli("crawl --help");
    EXPECT_EQ(run.Status, 0);
    // "--proxy " and "--user " carry a trailing blank, so a help text that showed only
    // "--proxy-type" or "--user-agent" would not satisfy them.
    for (const char* option : {"--depth",          "--follow",
                               "--report",         "--threads",
                               "--streams",        "--retries",
                               "--timeout",        "--proxy-type",
                               "--proxy ",         "--proxy-user",
                               "--user ",          "--user-agent",
                               "--robots",         "--obey-robots",
                               "--rate",           "--tick-ms",
                               "--eager",          "--no-eager",
                               "--ca-certificate", "--out",
                               "--version",        "-V"}) {
        EXPECT_THAT(run.Out, HasSubstr(option));
    }
    EXPECT_THAT(run.Out, HasSubstr("--no-progress"));
    EXPECT_THAT(run.Out, HasSubstr("-H, --span-hosts"));
    // Standard output and the results file end their lines differently; the help says so.
    EXPECT_THAT(run.Out, HasSubstr("Lines on\nstandard output end in LF; the results file written "
                                   "with --out keeps CR LF."));
}

TEST(CommandLine, VersionPrintsTheBuildsVersionOnStandardOutputAndExitsZero) {
    const TRun version = RunCli("--version");
    EXPECT_EQ(version.Status, 0);
    // SITEWEND_VERSION is pasted into the literal at compile time, so the expected line is exactly
    // "sitewend-cli " followed by the build's version and LF.
    EXPECT_EQ(version.Out, "sitewend-cli " SITEWEND_VERSION "\n");
    EXPECT_EQ(version.Err, "");

    const TRun help = RunCli("--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_THAT(help.Out, HasSubstr("\n  -V, --version "));

    const TRun shortForm = RunCli("-V");
    EXPECT_EQ(shortForm.Status, 0);
    // -V must print exactly what --version printed.
    EXPECT_EQ(shortForm.Out, version.Out);
}

TEST(CrawlCommand, RobotsRequestsRobotsTxtAndOnlyObeyRobotsFollowsItsRules) {
    struct TCase {
        std::string Options;
        bool RobotsAsked;
        int SecretHits;
    };
    // robots.txt is asked for only when --robots or --obey-robots is given, and the disallowed
    // page is skipped only under --obey-robots. open.html is fetched exactly once in every case.
    const TCase cases[] = {
        {"", false, 1},
        {"--robots", true, 1},
        {"--obey-robots", true, 0},
        {"--robots --obey-robots", true, 0},
    };
    for (const TCase& c : cases) {
        // Each case gets a new server, so its hit counts start at zero.
        TTestServer server;
        server.Page("/robots.txt", 200, "text/plain", "User-agent: *\nDisallow: /private/\n");
        server.Page("/", 200, "text/html",
                    "<a href=\"open.html\">open</a> <a href=\"private/secret.html\">secret</a>");
        server.Page("/open.html", 200, "text/html", "open");
        server.Page("/private/secret.html", 200, "text/html", "secret");
        const TRun run = RunCli("crawl " + Quote(server.Url("/")) +
                                " --tick-ms 1 --proxy-type direct " + c.Options);
        EXPECT_EQ(run.Status, 0) << c.Options << "\n" << run.Err;
        EXPECT_EQ(server.Hits("/robots.txt") > 0, c.RobotsAsked) << c.Options;
        EXPECT_EQ(server.Hits("/open.html"), 1) << c.Options;
        EXPECT_EQ(server.Hits("/private/secret.html"), c.SecretHits) << c.Options;
    }
}

TEST(CrawlCommand, RateSpacesTheRequestsToOneHost) {
    TTimedSite site;
    site.Page("/", "<a href=\"a.html\">a</a> <a href=\"b.html\">b</a> <a href=\"c.html\">c</a>");
    for (const char* path : {"/a.html", "/b.html", "/c.html"}) {
        site.Page(path, "page");
    }
    // Four requests per second: a quarter of a second between two starts, however many
    // downloads run at once.
    const TRun run = RunCli("crawl " + Quote(site.Server.Url("/")) +
                            " --tick-ms 1 --threads 4 --proxy-type direct --rate 4");
    EXPECT_EQ(run.Status, 0) << run.Err;
    const auto seen = site.Seen();
    // Four arrivals: the start page and its three links.
    ASSERT_EQ(seen.size(), 4u);
    // Arrivals, not starts, are seen here. The first request's way also sets up the network
    // engine and its connection, so the spacing is judged from the second arrival on; later ones
    // may still come a little late or early, which shifts only the ends of the run.
    EXPECT_GE(MillisecondsBetween(seen[1].second, seen.back().second), 2 * 250 - 125);
    // Each single gap from the second arrival on must be at least half the 250 ms spacing.
    for (std::size_t i = 2; i < seen.size(); ++i) {
        EXPECT_GE(MillisecondsBetween(seen[i - 1].second, seen[i].second), 125)
            << seen[i - 1].first << " then " << seen[i].first;
    }
}

TEST(CrawlCommand, NoEagerKeepsToOneSchedulerPassPerTick) {
    TTimedSite site;
    site.Page("/", "<a href=\"a.html\">a</a>");
    site.Page("/a.html", "page");
    // The last of --eager and --no-eager counts. Without passes between ticks the link found on
    // the start page is fetched one tick later at the earliest.
    const TRun run = RunCli("crawl " + Quote(site.Server.Url("/")) +
                            " --tick-ms 300 --proxy-type direct --eager --no-eager");
    EXPECT_EQ(run.Status, 0) << run.Err;
    const auto seen = site.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, "/a.html");
    // The link can be fetched one 300 ms tick after the start page at the earliest. The 200 ms
    // bound leaves 100 ms of slack for timer jitter.
    EXPECT_GE(MillisecondsBetween(seen[0].second, seen[1].second), 200);
}

TEST(CrawlCommand, CaCertificateTrustsTheServersThatItsCertificatesVouchFor) {
    const std::string fixtures = SITEWEND_TEST_FIXTURES;
    httplib::SSLServer server((fixtures + "/selfsigned-cert.pem").c_str(),
                              (fixtures + "/selfsigned-key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>private heron</p>", "text/html");
    });
    // Port 0 is not fixed in advance; bind_to_any_port returns whichever free port it bound.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    // Waits until the listener thread is serving, so the first run is not refused because it
    // arrived too early.
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string address = "https://127.0.0.1:" + std::to_string(port) + "/";
    // With --retries 0 the untrusted run gives up after its first failed handshake instead of
    // retrying.
    const TRun trusted = RunCli("crawl " + Quote(address) + " --proxy-type direct --retries 0" +
                                " --ca-certificate " + Quote(fixtures + "/selfsigned-cert.pem"));
    const TRun untrusted = RunCli("crawl " + Quote(address) + " --proxy-type direct --retries 0");
    // listen_after_bind blocks until the server is stopped, so stop must come before join.
    server.stop();
    listener.join();
    EXPECT_EQ(trusted.Status, 0) << trusted.Err;
    EXPECT_THAT(trusted.Err, HasSubstr("DONE: 1 "));
    // Without the fixture's certificate the self-signed server is not trusted. The failure is
    // reported, and the summary counts no page.
    EXPECT_THAT(untrusted.Err, HasSubstr("TLS certificate problem"));
    EXPECT_THAT(untrusted.Err, HasSubstr("DONE: 0 "));
}
