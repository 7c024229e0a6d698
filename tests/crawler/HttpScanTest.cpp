/*
 * Tests the crawler class by running it on a private event loop against an in-process HTTP server,
 * and against raw socket servers where a failure has to be staged. The fixture sends every
 * callback into plain vectors (journal, pages, errors, last statistics). RunCrawl then turns the
 * loop until the not-working event sets Finished. That same event takes a snapshot of the results
 * file, and ResultLines splits the snapshot into CR LF lines. The tests cover property defaults
 * and range checks, failed starts and event order. They also cover how links are reported and
 * followed, scopes, meta tags, robots.txt, stopping or destroying mid-crawl, tick pacing, and the
 * reason attached to each kind of failure.
 */
#include "crawler/HttpScan.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "crawler/EventLoop.h"
#include "tests/support/FileText.h"
#include "tests/support/RawServer.h"
#include "tests/support/TestServer.h"

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A crawler on a private loop against an in-process site, with every event written to a journal.
class HttpScanTest : public ::testing::Test {
  protected:
    // Each test gets a new crawler built on Loop, so none of its events run until a test turns the
    // loop. The tick interval is set to 1, the smallest value the property test shows is accepted
    // (0 is rejected), so steps follow one another almost at once. The time-out is set to 20,
    // below the default of 300.
    void SetUp() override {
        // The folder name carries the process id and the test name, for example
        // sitewend-scan-4242-StopEndsTheCrawlWithoutMorePagesOrErrors, so parallel runs and
        // separate tests never share a results file.
        Folder = std::filesystem::temp_directory_path() /
                 ("sitewend-scan-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Folder);
        Scan = std::make_unique<THttpScan>(Loop);
        Scan->SetTickInterval(1);
        // A direct proxy type makes the requests go straight to the loopback server instead of
        // depending on the default proxy type.
        Scan->SetProxyType(PROXY_DIRECT);
        Scan->SetTimeOut(20);
        // The results file lives inside Folder, so TearDown's remove_all also deletes it.
        Scan->SetFileOfResults((Folder / "results.txt").string());
        // The "message " prefix lets the start-failure test compare whole journal entries against
        // one expected string.
        Scan->OnMessage = [this](THttpScan&, const std::string& text) {
            Journal.push_back("message " + text);
        };
        // The results file is read at the moment the crawl reports it has stopped. ResultLines
        // always works on this snapshot, so a test that reuses Scan for a second crawl still
        // checks what the crawl in progress had written when it ended.
        Scan->OnWorking = [this](THttpScan&, bool working) {
            Journal.push_back(working ? "working" : "not working");
            if (!working) {
                ResultsAtFinish = ReadFile(Folder / "results.txt");
                // Finished is the only condition RunCrawl waits on, so a crawl that never reports
                // not working makes RunCrawl fail on its time limit.
                Finished = true;
            }
        };
        // Six counts arrive with each update. The tests read three positions. The fourth reaches 1
        // after a single page. The sixth must equal the number of OnError reports. The second is
        // what the Stop test reads as downloads in progress.
        Scan->OnUpdatedStats = [this](THttpScan&, int q, int d, int a, int done, int r, int e) {
            LastStats = {q, d, a, done, r, e};
            Journal.push_back("stats " + std::to_string(q) + " " + std::to_string(d) + " " +
                              std::to_string(a) + " " + std::to_string(done) + " " +
                              std::to_string(r) + " " + std::to_string(e));
        };
        Scan->OnPageReceived = [this](THttpScan&, const std::string& host, const std::string& url,
                                      const std::string&, const std::string& body) {
            Pages.push_back(url);
            EXPECT_EQ(host, "127.0.0.1");
            // Only the page made to be empty is.
            EXPECT_EQ(body.empty(), url.ends_with("/empty.html")) << url;
        };
        // Each entry has the form "url code message", which EveryFailureComesWithItsReason splits
        // apart again.
        Scan->OnError = [this](THttpScan&, const std::string& url, std::uint32_t code,
                               const std::string& message) {
            Errors.push_back(url + " " + std::to_string(code) + " " + message);
        };
    }

    // The crawler is destroyed before its folder is removed, so the crawl has ended before its
    // results file disappears. The error_code overload keeps a failed removal from throwing during
    // teardown.
    void TearDown() override {
        Scan.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    // Tests assert on the result and treat false as the crawl not ending within the limit. The
    // error test passes 60 s because a silent server has to run into its time-out.
    bool RunCrawl(std::chrono::milliseconds limit = 30s) {
        return Loop.RunUntil([this] { return Finished; }, limit);
    }

    // The results file's lines, without their CR LF.
    std::vector<std::string> ResultLines() const {
        // Example: "a\r\nb\r\n" gives "a" (start moves 0 to 3), then "b" (start moves 3 to 6 =
        // size), then the loop stops. An empty snapshot gives no lines. A tail without CR LF fails
        // the test and is dropped.
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < ResultsAtFinish.size()) {
            const std::size_t end = ResultsAtFinish.find("\r\n", start);
            EXPECT_NE(end, std::string::npos) << "a line without CR LF";
            if (end == std::string::npos) {
                break;
            }
            lines.push_back(ResultsAtFinish.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    // Declared before Scan, so the crawler is destroyed before the loop it was built on, even if
    // TearDown's reset did not run first.
    TEventLoop Loop;
    // The server keeps its hit counters across crawls within one test, which the robots.txt test
    // relies on.
    TTestServer Server;
    std::unique_ptr<THttpScan> Scan;
    std::filesystem::path Folder;
    std::vector<std::string> Journal;
    std::vector<std::string> Pages;
    std::vector<std::string> Errors;
    // Stays empty until the first statistics event, so indexing it assumes at least one update
    // arrived.
    std::vector<int> LastStats;
    std::string ResultsAtFinish;
    // Tests that start a second crawl on the same Scan clear this flag first; otherwise RunCrawl
    // would return at once.
    bool Finished = false;
};

// Out-of-range values are rejected by keeping the previous value, not by clamping. Retries is the
// exception: it is clamped at its upper bound.
TEST_F(HttpScanTest, PropertiesKeepTheirDefaultsAndRejectOutOfRangeValues) {
    THttpScan scan(Loop);
    EXPECT_EQ(scan.Agent(), "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)");
    EXPECT_TRUE(scan.AllowRedirect());
    EXPECT_EQ(scan.ConcurrentDownloads(), 6);
    EXPECT_EQ(scan.DepthSearchLevel(), 3);
    EXPECT_EQ(scan.FileOfResults(), "thttpscan_results.txt");
    EXPECT_EQ(scan.HttpPort(), 80);
    EXPECT_EQ(scan.MaxQueueSize(), 5000);
    EXPECT_EQ(scan.ProxyPort(), 80);
    EXPECT_EQ(scan.ProxyType(), PROXY_DEFAULT);
    EXPECT_EQ(scan.Retries(), 3);
    EXPECT_EQ(scan.TimeOut(), 300);
    EXPECT_EQ(scan.TickInterval(), 50);
    EXPECT_EQ(scan.MaxBodySize(), 64u * 1024 * 1024);
    EXPECT_EQ(scan.LinkScan(), scanAllLinks);
    EXPECT_EQ(scan.LinkReport(), reportAllLinks);
    EXPECT_FALSE(scan.LogsEnabled() || scan.SeekRobotsTxt() || scan.LeavesFirst() ||
                 scan.TypeFilterEnabled() || scan.KeywordsFilterEnabled() ||
                 scan.KeywordsLimiterEnabled() || scan.ObeyRobotsTxt());
    EXPECT_TRUE(scan.EagerTicks());
    EXPECT_EQ(scan.MaxRequestsPerSecond(), 0);
    EXPECT_EQ(scan.Version(), "v4.2 (build 4.2.1)");

    // Each value here lies just outside its accepted range. Every getter below still returns its
    // default, and NaN is refused like a negative rate.
    scan.SetConcurrentDownloads(0);
    scan.SetDepthSearchLevel(-1);
    scan.SetMaxQueueSize(9);
    scan.SetRetries(-1);
    scan.SetTimeOut(0);
    scan.SetTickInterval(0);
    scan.SetMaxBodySize(0);
    scan.SetMaxRequestsPerSecond(-1);
    scan.SetMaxRequestsPerSecond(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(scan.ConcurrentDownloads(), 6);
    EXPECT_EQ(scan.DepthSearchLevel(), 3);
    EXPECT_EQ(scan.MaxQueueSize(), 5000);
    EXPECT_EQ(scan.Retries(), 3);
    EXPECT_EQ(scan.TimeOut(), 300);
    EXPECT_EQ(scan.TickInterval(), 50);
    EXPECT_EQ(scan.MaxBodySize(), 64u * 1024 * 1024);
    EXPECT_EQ(scan.MaxRequestsPerSecond(), 0);
    // Together with 9 being refused, this shows that 10 is the smallest accepted queue size.
    // Retries of 0 is accepted where -1 was not.
    scan.SetMaxQueueSize(10);
    scan.SetMaxRequestsPerSecond(2.5);
    EXPECT_EQ(scan.MaxRequestsPerSecond(), 2.5);
    scan.SetTickInterval(1);
    scan.SetRetries(0);
    EXPECT_EQ(scan.MaxQueueSize(), 10);
    EXPECT_EQ(scan.Retries(), 0);
    EXPECT_EQ(scan.TickInterval(), 1);
    // Retries beyond the bound are taken as the bound.
    scan.SetRetries(1000000000);
    // Unlike the rejected low values, a too-high retry count becomes MaxRetries instead of leaving
    // 3 in place.
    EXPECT_EQ(scan.Retries(), MaxRetries);
    scan.SetRetries(MaxRetries);
    EXPECT_EQ(scan.Retries(), MaxRetries);

    // A relative name is placed under the current directory's Download folder. An absolute path is
    // kept as given, and an empty name stays empty.
    scan.SetFileOfResults("res.txt");
    EXPECT_EQ(scan.FileOfResults(),
              (std::filesystem::current_path() / "Download/res.txt").string());
    scan.SetFileOfResults("/tmp/x/res.txt");
    EXPECT_EQ(scan.FileOfResults(), "/tmp/x/res.txt");
    scan.SetFileOfResults("");
    EXPECT_EQ(scan.FileOfResults(), "");
}

// For each case, Start must return false, leave nothing running, and put exactly one message in
// the journal, with no working or not-working event around it.
TEST_F(HttpScanTest, AStartThatCannotBeginSaysWhyAndRaisesNothingElse) {
    struct TCase {
        std::string Url;
        std::string FileOfResults;
        std::string Message;
    };
    // missing-folder is never created, so the results file cannot be opened, although the URL is
    // valid.
    const std::string unwritable = (Folder / "missing-folder/results.txt").string();
    const TCase cases[] = {
        {"", "", "message no URL specified"},
        {"no-scheme/page.html", "", "message Invalid Url : no-scheme/page.html"},
        {Server.Url("/"), unwritable, "message unable to create file: " + unwritable},
    };
    for (const TCase& c : cases) {
        Journal.clear();
        // A fresh crawler is used for every case, because
        // AFailedStartLeavesTheResultsFileOpenForTheNextCrawl shows that a failed start can leave
        // state behind for the next Start.
        THttpScan scan(Loop);
        scan.SetFileOfResults(c.FileOfResults);
        // The copied handlers capture the fixture, so their entries land in the same Journal that
        // was cleared above.
        scan.OnMessage = Scan->OnMessage;
        scan.OnWorking = Scan->OnWorking;
        EXPECT_FALSE(scan.Start(c.Url));
        EXPECT_FALSE(scan.IsRunning());
        EXPECT_THAT(Journal, ElementsAre(c.Message));
    }
}

TEST_F(HttpScanTest, OneCrawlOfOnePageRaisesItsEventsAndLogsInOrder) {
    Server.Page("/index.html", 200, "text/html", "<p>no links here</p>");
    const std::string url = Server.Url("/index.html");
    std::vector<std::string> logs;
    // Log lines are only delivered while logging is enabled; the property test shows it is off by
    // default.
    Scan->SetLogsEnabled(true);
    Scan->OnLog = [&](THttpScan&, const std::string& line) { logs.push_back(line); };
    ASSERT_TRUE(Scan->Start(url));
    EXPECT_TRUE(Scan->IsRunning());
    // Statistics with six zeros, then working, both before Start returns.
    EXPECT_THAT(Journal, ElementsAre("stats 0 0 0 0 0 0", "working"));
    ASSERT_TRUE(RunCrawl());
    EXPECT_FALSE(Scan->IsRunning());
    EXPECT_THAT(Pages, ElementsAre(url));
    // The four log lines follow one page from download start, through the head and the thread
    // ending, to processing.
    EXPECT_THAT(logs,
                ElementsAre("HTML: starting download for " + url, "html head complete (200):" + url,
                            "HTML: thread done: " + url, "page received, processing:" + url));
    // Only the fourth count, pages done, is 1; nothing is queued, downloading or failed at the
    // end.
    EXPECT_EQ(LastStats, (std::vector<int>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(Journal.back(), "not working");
    EXPECT_EQ(ResultsAtFinish, "");  // the start address itself is never written
}

// The two spellings of p2.html give one line, the javascript: link gives none, and the mailto link
// is written as "mail" with its query cut off. The extension sets the type in lower case (GIF
// becomes gif). With the default depth of 3, the start page and two levels of links are fetched.
// p4 is reported but never requested.
TEST_F(HttpScanTest, LinksAreReportedOnceWrittenAsLinesAndFollowedWithinDepth) {
    Server.Page("/", 200, "text/html",
                "<a href=\"p2.html\">2</a> <IMG SRC='pic.GIF'> <a href='mailto:me@x.example?s=1'>"
                "<a href=\"./p2.html\">same page, other writing</a> <a href=\"doc.pdf\">pdf</a>"
                "<a href=\"javascript:go()\">js</a>");
    Server.Page("/p2.html", 200, "text/html", "<a href=\"p3.html\">3</a><a href='/'>home</a>");
    Server.Page("/p3.html", 200, "text/html", "<a href=\"p4.html\">4</a>");
    Server.Page("/p4.html", 200, "text/html", "<p>too deep</p>");
    ASSERT_TRUE(Scan->Start(Server.Url("/")));
    ASSERT_TRUE(RunCrawl());
    // Pages arrive in link-depth order, because each page is found only on the page before it.
    EXPECT_THAT(Pages,
                ElementsAre(Server.Url("/"), Server.Url("/p2.html"), Server.Url("/p3.html")));
    EXPECT_EQ(Server.Hits("/p4.html"), 0);
    // Lines appear in the order links are found: the start page's four links first, then p3 from
    // p2, then p4 from p3. The link from p2 back to / is not written, because it is the start
    // address.
    EXPECT_THAT(ResultLines(), ElementsAre("\"htm\";\"" + Server.Url("/p2.html") + "\"",
                                           "\"gif\";\"" + Server.Url("/pic.GIF") + "\"",
                                           "\"mail\";\"me@x.example\"",
                                           "\"pdf\";\"" + Server.Url("/doc.pdf") + "\"",
                                           "\"htm\";\"" + Server.Url("/p3.html") + "\"",
                                           "\"htm\";\"" + Server.Url("/p4.html") + "\""));
    EXPECT_THAT(Errors, IsEmpty());
}

// The crawl knows a page by its canonical address: scheme and host in any case are one, while
// path and query are compared exactly, as a server may serve other pages under them.
TEST_F(HttpScanTest, AddressesThatDifferOnlyInPathCaseAreDistinctPages) {
    // The upper-case scheme spells the same origin as Server.Url, so its Apple.html link must
    // merge with the relative one.
    const std::string upperOrigin = "HTTP://127.0.0.1:" + std::to_string(Server.Port());
    Server.Page("/", 200, "text/html",
                "<a href=\"/case/Apple.html\">A</a> <a href=\"/case/apple.html\">a</a>"
                "<a href=\"" +
                    upperOrigin +
                    "/case/Apple.html\">A again</a>"
                    "<a href=\"/docs/README\">R</a> <a href=\"/docs/readme\">r</a>"
                    "<a href=\"/q?Id=A\">Q</a> <a href=\"/q?id=a\">q</a>");
    // The server routes by path alone, so /q answers both query forms. Every page links back to
    // Apple.html, which is already known, so these back links add no lines.
    for (const char* page :
         {"/case/Apple.html", "/case/apple.html", "/docs/README", "/docs/readme", "/q"}) {
        Server.Page(page, 200, "text/html", "<a href=\"/case/Apple.html\">back</a>");
    }
    ASSERT_TRUE(Scan->Start(Server.Url("/")));
    ASSERT_TRUE(RunCrawl());
    // /q is left out because the two query addresses both reach it, so its hit count is 2.
    for (const char* page :
         {"/case/Apple.html", "/case/apple.html", "/docs/README", "/docs/readme"}) {
        // Exactly one request per address shows that the upper-case-scheme link did not cause a
        // second fetch of Apple.html.
        EXPECT_EQ(Server.Hits(page), 1) << page;
    }
    EXPECT_THAT(ResultLines(),
                UnorderedElementsAre("\"htm\";\"" + Server.Url("/case/Apple.html") + "\"",
                                     "\"htm\";\"" + Server.Url("/case/apple.html") + "\"",
                                     "\"htm\";\"" + Server.Url("/docs/README") + "\"",
                                     "\"htm\";\"" + Server.Url("/docs/readme") + "\"",
                                     "\"htm\";\"" + Server.Url("/q?Id=A") + "\"",
                                     "\"htm\";\"" + Server.Url("/q?id=a") + "\""));
    EXPECT_THAT(Errors, IsEmpty());
}

TEST_F(HttpScanTest, TheLinkHandlerDecidesTheLineAndWhetherAPageIsFollowed) {
    Server.Page(
        "/", 200, "text/html",
        "<a href=\"quiet.html\">x</a> <a href=\"custom.html\">y</a> <a href=\"stay.html\">z</a>");
    Server.Page("/quiet.html", 200, "text/html", "q");
    Server.Page("/custom.html", 200, "text/html", "c");
    Server.Page("/stay.html", 200, "text/html", "s");
    std::vector<std::string> seen;
    // The handler receives writeToFile preset to "x" and follow preset to true. Leaving "x" in
    // place writes the default quoted type-and-address line. Clearing it writes nothing, and any
    // other text is written as given. Setting follow to false keeps the page from being fetched.
    Scan->OnLinkFound = [&](THttpScan&, const std::string& url, const std::string& type,
                            const std::string& from, const std::string& host,
                            const std::string& dir, const std::string& path,
                            const std::string& extra, std::string& writeToFile, char hrefOrSrc,
                            int countArea, bool& follow) {
        seen.push_back(type + " " + url + " from " + from + " " + host + " " + dir + " " + path +
                       " [" + extra + "] " + hrefOrSrc + " " + std::to_string(countArea) +
                       (follow ? " follow" : ""));
        EXPECT_EQ(writeToFile, "x");
        if (url.ends_with("quiet.html")) {
            writeToFile.clear();
        } else if (url.ends_with("custom.html")) {
            writeToFile = "custom line";
        } else {
            follow = false;
        }
    };
    ASSERT_TRUE(Scan->Start(Server.Url("/")));
    ASSERT_TRUE(RunCrawl());
    EXPECT_THAT(seen, ElementsAre("htm " + Server.Url("/quiet.html") + " from " + Server.Url("/") +
                                      " 127.0.0.1 / /quiet.html [] H 0 follow",
                                  "htm " + Server.Url("/custom.html") + " from " + Server.Url("/") +
                                      " 127.0.0.1 / /custom.html [] H 0 follow",
                                  "htm " + Server.Url("/stay.html") + " from " + Server.Url("/") +
                                      " 127.0.0.1 / /stay.html [] H 0 follow"));
    // quiet.html contributes no line, custom.html its own text, and stay.html the default line,
    // since its text was left unchanged.
    EXPECT_THAT(ResultLines(),
                ElementsAre("custom line", "\"htm\";\"" + Server.Url("/stay.html") + "\""));
    // Clearing the line does not stop the fetch (quiet.html is hit once), while follow false alone
    // keeps stay.html unrequested.
    EXPECT_EQ(Server.Hits("/stay.html"), 0);
    EXPECT_EQ(Server.Hits("/quiet.html"), 1);
}

// The first crawl follows only addresses under the start folder but reports any link on the start
// host. As a result, /other/x.html is written but not fetched, and the localhost link is neither
// written nor fetched.
TEST_F(HttpScanTest, FollowAndReportScopesKeepToTheStartSiteAndThePagesFolder) {
    // "localhost" is another site than 127.0.0.1 to the crawler.
    const std::string elsewhere = "http://localhost:" + std::to_string(Server.Port());
    Server.Page("/docs/guide/", 200, "text/html",
                "<a href=\"part.html\">in</a> <a href=\"/other/x.html\">out</a> <a href=\"" +
                    elsewhere + "/docs/guide/y.html\">away</a>");
    Server.Page("/docs/guide/part.html", 200, "text/html", "p");
    Server.Page("/other/x.html", 200, "text/html", "o");
    Server.Page("/docs/guide/y.html", 200, "text/html", "y");
    Scan->SetLinkScan(scanInitialPath);
    Scan->SetLinkReport(reportCurrentSiteLinks);
    ASSERT_TRUE(Scan->Start(Server.Url("/docs/guide/")));
    ASSERT_TRUE(RunCrawl());
    EXPECT_THAT(Pages,
                ElementsAre(Server.Url("/docs/guide/"), Server.Url("/docs/guide/part.html")));
    EXPECT_THAT(ResultLines(),
                ElementsAre("\"htm\";\"" + Server.Url("/docs/guide/part.html") + "\"",
                            "\"htm\";\"" + Server.Url("/other/x.html") + "\""));

    // With the whole site in scope the two pages of the site are fetched, not the other host's.
    Finished = false;
    Pages.clear();
    Scan->SetLinkScan(scanInitialSite);
    ASSERT_TRUE(Scan->Start(Server.Url("/docs/guide/")));
    ASSERT_TRUE(RunCrawl());
    EXPECT_THAT(
        Pages, UnorderedElementsAre(Server.Url("/docs/guide/"), Server.Url("/docs/guide/part.html"),
                                    Server.Url("/other/x.html")));
    // localhost reaches the same server, so a zero hit count here shows that the host-name
    // difference alone kept y.html out of the crawl.
    EXPECT_EQ(Server.Hits("/docs/guide/y.html"), 0);
}

TEST_F(HttpScanTest, BaseHrefAndMetaRefreshRedirectTheCrawl) {
    Server.Page("/a/page.html", 200, "text/html",
                "<html><head><title>Home</title>"
                "<meta http-equiv=\"refresh\" content=\"0; URL=next.html\"></head>"
                "<body><base href=\"" +
                    Server.Url("/b/") + "\"><a href=\"in-b.html\">x</a></body>");
    Server.Page("/a/next.html", 200, "text/html", "next");
    Server.Page("/b/in-b.html", 200, "text/html", "b");
    std::vector<std::string> tags;
    // Only the start page contains tags, so every call must name it. The title arrives as a tag
    // whose first attribute carries the title text.
    Scan->OnMetaTag = [&](THttpScan&, const std::string& url, const std::string&,
                          const std::string& type, const std::string& a1, const std::string& v1,
                          const std::string& a2, const std::string& v2, const std::string&,
                          const std::string&) {
        EXPECT_EQ(url, Server.Url("/a/page.html"));
        // The title has no second attribute, which leaves the trailing " =" in its entry.
        tags.push_back(type + " " + a1 + "=" + v1 + " " + a2 + "=" + v2);
    };
    ASSERT_TRUE(Scan->Start(Server.Url("/a/page.html")));
    ASSERT_TRUE(RunCrawl());
    // Inside quotes a value keeps its case but loses its '='.
    EXPECT_THAT(
        tags, ElementsAre("TITLE TITLE=Home =", "META HTTP-EQUIV=refresh CONTENT=0; URLnext.html"));
    // next.html is resolved against the page's own folder /a/, while in-b.html is resolved against
    // the base address /b/.
    EXPECT_THAT(Pages, UnorderedElementsAre(Server.Url("/a/page.html"), Server.Url("/a/next.html"),
                                            Server.Url("/b/in-b.html")));
    // The refresh target is reported as a page link, read with the head before the body; the
    // base is itself a link.
    EXPECT_THAT(ResultLines(), ElementsAre("\"htm\";\"" + Server.Url("/a/next.html") + "\"",
                                           "\"htm\";\"" + Server.Url("/b/") + "\"",
                                           "\"htm\";\"" + Server.Url("/b/in-b.html") + "\""));
}

TEST_F(HttpScanTest, RobotsTxtIsRequestedOncePerNewHostAndReportedAsAFile) {
    // The robots file disallows q.html, yet q.html is fetched, because obeying robots.txt is off
    // by default, as the property test shows.
    Server.Page("/", 200, "text/html", "<a href=\"/p.html\">p</a> <a href=\"/q.html\">q</a>");
    Server.Page("/p.html", 200, "text/html", "<img src=\"/i.gif\">");
    Server.Page("/q.html", 200, "text/html", "q");
    Server.Page("/robots.txt", 200, "text/html", "User-agent: *\nDisallow: /q.html\n");
    Scan->SetSeekRobotsTxt(true);
    ASSERT_TRUE(Scan->Start(Server.Url("/")));
    ASSERT_TRUE(RunCrawl());
    // The start page, p.html and q.html share one host, so robots.txt is asked for once.
    EXPECT_EQ(Server.Hits("/robots.txt"), 1);
    EXPECT_EQ(Server.Hits("/q.html"), 1);  // its rules change nothing
    // robots.txt is served as text/html, but its line says "txt": the type comes from the
    // address's extension, not from the response.
    EXPECT_THAT(ResultLines(), UnorderedElementsAre("\"htm\";\"" + Server.Url("/p.html") + "\"",
                                                    "\"htm\";\"" + Server.Url("/q.html") + "\"",
                                                    "\"txt\";\"" + Server.Url("/robots.txt") + "\"",
                                                    "\"gif\";\"" + Server.Url("/i.gif") + "\""));

    // Without the setting nothing asks for it.
    Finished = false;
    Scan->SetSeekRobotsTxt(false);
    ASSERT_TRUE(Scan->Start(Server.Url("/")));
    ASSERT_TRUE(RunCrawl());
    // The count stays at 1 from the first crawl, because the server's counters are not reset
    // between crawls.
    EXPECT_EQ(Server.Hits("/robots.txt"), 1);
}

TEST_F(HttpScanTest, ALinkToTheStartAddressRecordsItsHostLikeAnyLink) {
    // The start address was taken without a link, so the link back to it is the first of its
    // host: the host counts as known from then on, and /p.html, the first address of the host
    // that is taken from a link, asks for no robots.txt.
    Server.Page("/", 200, "text/html", "<a href=\"/\">home</a> <a href=\"/p.html\">p</a>");
    Server.Page("/p.html", 200, "text/html", "<a href=\"/\">home</a>");
    Server.Page("/robots.txt", 200, "text/html", "User-agent: *\n");
    Scan->SetSeekRobotsTxt(true);
    ASSERT_TRUE(Scan->Start(Server.Url("/")));
    ASSERT_TRUE(RunCrawl());
    // Had /p.html counted as the first link of a new host, robots.txt would have been asked for
    // once here.
    EXPECT_EQ(Server.Hits("/robots.txt"), 0);
    // Only /p.html is written: both links to / name the start address, which is never written.
    EXPECT_THAT(ResultLines(), ElementsAre("\"htm\";\"" + Server.Url("/p.html") + "\""));
}

TEST_F(HttpScanTest, StopEndsTheCrawlWithoutMorePagesOrErrors) {
    // Twenty links to pages that each take half a second keep all download slots busy long enough
    // for Stop to act mid-crawl.
    for (int i = 0; i < 20; ++i) {
        Server.Handle("/slow" + std::to_string(i),
                      [](const httplib::Request&, httplib::Response& r) {
                          std::this_thread::sleep_for(500ms);
                          r.set_content("<p>late</p>", "text/html");
                      });
    }
    std::string links;
    for (int i = 0; i < 20; ++i) {
        links += "<a href=\"/slow" + std::to_string(i) + "\">x</a> ";
    }
    Server.Page("/", 200, "text/html", links);
    // The aborted downloads may still count as downloading in a later report; stop once.
    bool stopped = false;
    // This replaces the fixture's statistics handler, so LastStats and the journal's stats entries
    // are not recorded here. Six in progress matches the default ConcurrentDownloads.
    Scan->OnUpdatedStats = [&](THttpScan& scan, int, int downloading, int, int, int, int) {
        if (downloading >= 6 && !stopped) {
            stopped = true;
            EXPECT_TRUE(scan.Stop());
            EXPECT_FALSE(scan.Stop());  // already stopping
        }
    };
    ASSERT_TRUE(Scan->Start(Server.Url("/")));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunCrawl());
    // The bound shows that the crawl ends without waiting for the slow pages still queued or in
    // flight.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_THAT(Pages, ElementsAre(Server.Url("/")));
    // Aborted downloads are neither delivered as pages nor reported as errors.
    EXPECT_THAT(Errors, IsEmpty());
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(Scan->Stop());  // nothing runs any more
}

TEST_F(HttpScanTest, DestroyingTheComponentDuringACrawlStopsItCleanly) {
    // The page links to itself, so there is always a request in flight to interrupt.
    Server.Handle("/slow", [](const httplib::Request&, httplib::Response& r) {
        std::this_thread::sleep_for(300ms);
        r.set_content("<a href=\"/slow\">again</a>", "text/html");
    });
    ASSERT_TRUE(Scan->Start(Server.Url("/slow")));
    // The predicate is never true, so this only turns the loop for 50 ms, letting the first fetch
    // begin.
    Loop.RunUntil([] { return false; }, 50ms);
    const auto start = std::chrono::steady_clock::now();
    // Destruction must end the crawl without waiting out the 300 ms responses, and must still
    // raise the not-working event through the fixture handler.
    Scan.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(Journal.back(), "not working");
}

TEST_F(HttpScanTest, DestroyingTheComponentAfterItsHostShutDownTheLoopStillEndsTheCrawl) {
    // A shut-down loop drops the ends the fetch threads post; the destruction must not wait for
    // them, and still ends the crawl with its last event.
    // The handler outlives this test body (the server ends after it), so it shares the count.
    auto requests = std::make_shared<std::atomic<int>>(0);
    // The atomic count lets the test thread wait until a request has really reached the server.
    Server.Handle("/slow", [requests](const httplib::Request&, httplib::Response& r) {
        ++*requests;
        std::this_thread::sleep_for(300ms);
        r.set_content("<a href=\"/slow\">again</a>", "text/html");
    });
    ASSERT_TRUE(Scan->Start(Server.Url("/slow")));
    // Waiting for the first request guarantees that a fetch thread is in progress when the loop is
    // shut down.
    ASSERT_TRUE(Loop.RunUntil([&] { return *requests > 0; }, 10s));
    Loop.Shutdown();
    Scan.reset();
    ASSERT_FALSE(Journal.empty());
    EXPECT_EQ(Journal.back(), "not working");
    // The fetch's result is never delivered once the loop is shut down, so no page is received.
    EXPECT_THAT(Pages, IsEmpty());
}

TEST_F(HttpScanTest, AFailedStartLeavesTheResultsFileOpenForTheNextCrawl) {
    Server.Page("/", 200, "text/html", "<a href=\"x.html\">x</a>");
    Server.Page("/x.html", 200, "text/html", "x");
    // Start without an argument uses the stored starting URL, here empty, so it fails. Even so,
    // the results file exists afterwards.
    Scan->SetStartingUrl("");
    EXPECT_FALSE(Scan->Start());
    ASSERT_TRUE(std::filesystem::exists(Folder / "results.txt"));
    // Pointing the component elsewhere now changes nothing: the open file is used.
    Scan->SetFileOfResults((Folder / "other.txt").string());
    ASSERT_TRUE(Scan->Start(Server.Url("/")));
    ASSERT_TRUE(RunCrawl());
    EXPECT_FALSE(std::filesystem::exists(Folder / "other.txt"));
    EXPECT_THAT(ResultLines(), ElementsAre("\"htm\";\"" + Server.Url("/x.html") + "\""));
}

TEST_F(HttpScanTest, EagerTicksHurryBusyStepsAndTheCrawlEndsOnceIdle) {
    Server.Page("/", 200, "text/html", "<a href=\"p2.html\">2</a>");
    Server.Page("/p2.html", 200, "text/html", "<a href=\"p3.html\">3</a>");
    Server.Page("/p3.html", 200, "text/html", "end");
    // Each page takes three steps after its fetch, so at 300 ms a tick the chain alone would need
    // about 2.7 s without eager ticks. The crawl ends at the first tick with nothing left to do,
    // without waiting for more ticks.
    Scan->SetTickInterval(300);
    // Eager ticks are already on by default; setting them keeps this test independent of that
    // default.
    Scan->SetEagerTicks(true);
    // This replaces the fixture handler to record when the last page arrived. The body check is
    // dropped with it.
    std::chrono::steady_clock::time_point lastPage;
    Scan->OnPageReceived = [&](THttpScan&, const std::string& host, const std::string& url,
                               const std::string&, const std::string&) {
        Pages.push_back(url);
        lastPage = std::chrono::steady_clock::now();
        EXPECT_EQ(host, "127.0.0.1");
    };
    // Timing starts before Start, so the first fetch counts towards the 1.5 s bound.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Scan->Start(Server.Url("/")));
    ASSERT_TRUE(RunCrawl());
    const auto finished = std::chrono::steady_clock::now();
    EXPECT_THAT(Pages,
                ElementsAre(Server.Url("/"), Server.Url("/p2.html"), Server.Url("/p3.html")));
    // 1.5 s is well under the roughly 2.7 s that plain 300 ms ticks would need for the chain.
    EXPECT_LT(lastPage - start, 1500ms);
    // Ten idle ticks of 300 ms used to follow the last page before the end.
    EXPECT_LT(finished - lastPage, 10 * 300ms);
}

TEST_F(HttpScanTest, EveryFailureComesWithItsReason) {
    const int refusedPort = RefusedLoopbackPort();
    TRawServer resetting(TRawServer::ResetAfterRequestHead);
    TRawServer silent(TRawServer::SilentAfterRequestHead);
    TRawServer headOnly([](TRawServer& server, int fd) {
        TRawServer::ReadRequestHead(fd);
        TRawServer::SendAll(fd,
                            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                            "Content-Length: 0\r\n\r\n");
        server.Close(fd);
    });
    // Each redirect appends ?again to the same page, so the chain never ends and runs into the
    // redirect limit.
    Server.Handle("/loop.html", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "/loop.html?again");
    });
    Server.Page("/missing.html", 404, "text/html", "<p>gone</p>");
    Server.Page("/broken.html", 500, "text/html", "<p>broken</p>");
    // 4096 bytes exceed the 2048-byte body limit set below.
    Server.Page("/large.html", 200, "text/html", std::string(4096, 'x'));
    Server.Page("/nowhere.html", 301, "text/html", "<p>moved, but not said where</p>");
    const std::vector<std::string> failing = {
        "http://127.0.0.1:" + std::to_string(refusedPort) + "/refused.html",
        resetting.Url("/reset.html"),
        silent.Url("/silent.html"),
        Server.Url("/loop.html"),
        Server.Url("/missing.html"),
        Server.Url("/broken.html"),
        Server.Url("/large.html"),
        Server.Url("/nowhere.html")};
    std::string root = "<html>";
    for (const std::string& url : failing) {
        root += "<a href=\"" + url + "\">x</a>";
    }
    // An empty page is a page without text, no failure.
    root += "<a href=\"" + headOnly.Url("/empty.html") + "\">x</a>";
    Server.Page("/", 200, "text/html", root + "</html>");
    // With no retries, each failing address is tried once, so exactly one error per address is
    // expected. The 2-unit time-out keeps the silent server's failure within the 60 s limit.
    Scan->SetRetries(0);
    Scan->SetTimeOut(2);
    Scan->SetMaxBodySize(2048);
    ASSERT_TRUE(Scan->Start(Server.Url("/")));
    ASSERT_TRUE(RunCrawl(60s));

    // The headOnly page is absent from failing, so an empty 200 page must not add a report.
    EXPECT_EQ(Errors.size(), failing.size());
    for (const std::string& url : failing) {
        SCOPED_TRACE(url);
        const auto error = std::find_if(Errors.begin(), Errors.end(), [&](const std::string& e) {
            return e.starts_with(url + " ");
        });
        ASSERT_NE(error, Errors.end());
        // "url code reason": the reason is what follows the code's blank.
        const std::size_t codeEnd = error->find(' ', url.size() + 1);
        ASSERT_NE(codeEnd, std::string::npos);
        const std::string reason = error->substr(codeEnd + 1);
        EXPECT_FALSE(reason.empty());
        EXPECT_NE(reason.front(), ' ');
    }
    // Failures that never produce an HTTP status carry code 0 (refused, timed out, redirect loop,
    // oversize body). A received status keeps its code and reason phrase.
    EXPECT_THAT(Errors, Contains(failing[0] + " 0 connection refused"));
    EXPECT_THAT(Errors, Contains(failing[2] + " 0 timed out"));
    EXPECT_THAT(Errors, Contains(failing[3] + " 0 too many redirects"));
    EXPECT_THAT(Errors, Contains(failing[4] + " 404 Not Found"));
    EXPECT_THAT(Errors, Contains(failing[5] + " 500 Internal Server Error"));
    EXPECT_THAT(Errors, Contains(failing[6] + " 0 body too large"));
    EXPECT_THAT(Errors, Contains(failing[7] + " 301 Moved Permanently (no Location)"));
    EXPECT_THAT(Pages, Contains(headOnly.Url("/empty.html")));
    // The error count is the number of reports.
    EXPECT_EQ(LastStats[5], static_cast<int>(Errors.size()));
}
