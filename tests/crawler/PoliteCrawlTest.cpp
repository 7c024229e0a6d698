#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "tests/support/TestServer.h"

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace {

using TClock = std::chrono::steady_clock;

// When requests reached a test server, per path, in arrival order; shared with its handlers,
// which may outlive a test body.
struct TArrivals {
    std::mutex Mutex;
    std::vector<std::pair<std::string, TClock::time_point>> Seen;

    void Note(const std::string& path) {
        std::lock_guard lock(Mutex);
        Seen.emplace_back(path, TClock::now());
    }
    std::vector<TClock::time_point> Times() {
        std::lock_guard lock(Mutex);
        std::vector<TClock::time_point> times;
        for (const auto& seen : Seen) {
            times.push_back(seen.second);
        }
        return times;
    }
};

// A site of four pages: the start page links to the three others.
void ServeSite(TTestServer& server, const std::shared_ptr<TArrivals>& arrivals = nullptr) {
    const std::pair<const char*, const char*> pages[] = {
        {"/",
         "<a href=\"/private/a.html\">a</a> <a href=\"/private/open.html\">open</a> "
         "<a href=\"/public.html\">public</a>"},
        {"/private/a.html", "<p>a</p>"},
        {"/private/open.html", "<p>open</p>"},
        {"/public.html", "<p>public</p>"},
    };
    for (const auto& [path, body] : pages) {
        server.Handle(path, [arrivals, path = std::string(path), body = std::string(body)](
                                const httplib::Request&, httplib::Response& response) {
            if (arrivals) {
                arrivals->Note(path);
            }
            response.set_content(body, "text/html");
        });
    }
}

}  // namespace

// Crawlers obeying robots.txt on a private loop, with their pages, errors and statistics noted.
// Each crawler is made after its server and goes before it, so that no connection it keeps holds
// the server's shutdown up.
class PoliteCrawlTest : public ::testing::Test {
  protected:
    std::unique_ptr<THttpScan> NewScan() {
        auto scan = std::make_unique<THttpScan>(Loop);
        scan->SetTickInterval(1);
        scan->SetProxyType(PROXY_DIRECT);
        scan->SetTimeOut(20);
        scan->SetFileOfResults("");
        scan->SetObeyRobotsTxt(true);
        scan->OnWorking = [this](THttpScan&, bool working) { Finished = !working; };
        scan->OnPageReceived = [this](THttpScan&, const std::string&, const std::string& url,
                                      const std::string&, const std::string&) {
            Pages.push_back(url);
            Events.push_back("page " + url);
        };
        scan->OnError = [this](THttpScan&, const std::string& url, std::uint32_t code,
                               const std::string& message) {
            Errors.push_back(url + " " + std::to_string(code) + " " + message);
            Events.push_back("error " + url);
        };
        scan->OnUpdatedStats = [this](THttpScan&, int q, int d, int a, int done, int r, int e) {
            LastStats = {q, d, a, done, r, e};
        };
        return scan;
    }

    // Crawls from url to the end; false when it did not end within limit.
    bool Crawl(THttpScan& scan, const std::string& url, std::chrono::milliseconds limit = 30s) {
        Finished = false;
        Pages.clear();
        Errors.clear();
        Events.clear();
        if (!scan.Start(url)) {
            return false;
        }
        return Loop.RunUntil([this] { return Finished; }, limit);
    }

    TEventLoop Loop;
    std::vector<std::string> Pages;
    std::vector<std::string> Errors;
    std::vector<std::string> Events;
    std::vector<int> LastStats;
    bool Finished = false;
};

TEST_F(PoliteCrawlTest, RobotsTxtDecidesWhichPagesAreFetchedAndTheOthersAreReported) {
    struct TCase {
        std::string Name;
        std::string Agent;  // empty: the default
        int RobotsStatus;
        std::string RobotsBody;
        int RobotsHits;
        std::vector<std::string> Fetched;
        std::vector<std::string> Disallowed;
        std::string Message;
    };
    const std::string disallowed = "0 disallowed by robots.txt";
    const std::vector<std::string> all = {"/", "/private/a.html", "/private/open.html",
                                          "/public.html"};
    const TCase cases[] = {
        {"an Allow overrides a shorter Disallow",
         "",
         200,
         "User-agent: *\nDisallow: /private/\nAllow: /private/open.html\n",
         1,
         {"/", "/private/open.html", "/public.html"},
         {"/private/a.html"},
         disallowed},
        {"the start page is subject to the rules",
         "",
         200,
         "User-agent: *\nDisallow: /\n",
         1,
         {},
         {"/"},
         disallowed},
        {"the agent's own group applies",
         "SitewendTest/2.0",
         200,
         "User-agent: *\nDisallow: /\n\nUser-agent: sitewendtest\nDisallow: /public.html\n",
         1,
         {"/", "/private/a.html", "/private/open.html"},
         {"/public.html"},
         disallowed},
        {"a missing robots.txt allows everything", "", 404, "not here", 1, all, {}, ""},
        {"an unreadable robots.txt, asked again once, disallows everything",
         "",
         500,
         "oops",
         2,
         {},
         {"/"},
         disallowed + " (robots.txt unreadable: 500 Internal Server Error)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestServer server;
        ServeSite(server);
        server.Page("/robots.txt", c.RobotsStatus, "text/plain", c.RobotsBody);
        const auto scan = NewScan();
        if (!c.Agent.empty()) {
            scan->SetAgent(c.Agent);
        }
        scan->SetRetries(1);
        ASSERT_TRUE(Crawl(*scan, server.Url("/")));

        EXPECT_EQ(server.Hits("/robots.txt"), c.RobotsHits);
        const auto requests = server.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().Path, "/robots.txt");
        std::vector<std::string> fetched;
        for (const std::string& path : c.Fetched) {
            fetched.push_back(server.Url(path));
        }
        EXPECT_THAT(Pages, UnorderedElementsAreArray(fetched));
        for (const std::string& path : all) {
            const bool expected =
                std::find(c.Fetched.begin(), c.Fetched.end(), path) != c.Fetched.end();
            EXPECT_EQ(server.Hits(path), expected ? 1 : 0) << path;
        }
        std::vector<std::string> errors;
        for (const std::string& path : c.Disallowed) {
            errors.push_back(server.Url(path) + " " + c.Message);
        }
        EXPECT_THAT(Errors, UnorderedElementsAreArray(errors));
        // robots.txt is no page: neither done nor an error; each disallowed page is an error
        // reported.
        EXPECT_EQ(LastStats, (std::vector<int>{0, 0, 0, static_cast<int>(c.Fetched.size()), 0,
                                               static_cast<int>(c.Disallowed.size())}));
    }
}

TEST_F(PoliteCrawlTest, CrawlDelayAndTheRateLimitSpaceTheRequestsToAHost) {
    struct TCase {
        std::string Name;
        bool ObeyRobotsTxt;
        std::string Robots;
        double MaxRequestsPerSecond;
        std::chrono::milliseconds Spacing;
    };
    const TCase cases[] = {
        {"Crawl-delay", true, "User-agent: *\nCrawl-delay: 0.4\n", 0, 400ms},
        {"rate limit", false, "", 3, 333ms},
        {"the longer of the two", true, "User-agent: *\nCrawl-delay: 0.2\n", 2, 500ms},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto arrivals = std::make_shared<TArrivals>();
        TTestServer server;
        ServeSite(server, arrivals);
        server.Handle("/robots.txt",
                      [arrivals, body = c.Robots](const httplib::Request&, httplib::Response& r) {
                          arrivals->Note("/robots.txt");
                          r.set_content(body, "text/plain");
                      });
        const auto scan = NewScan();
        scan->SetObeyRobotsTxt(c.ObeyRobotsTxt);
        scan->SetMaxRequestsPerSecond(c.MaxRequestsPerSecond);
        ASSERT_TRUE(Crawl(*scan, server.Url("/")));
        EXPECT_EQ(Pages.size(), 4u);

        const auto times = arrivals->Times();
        ASSERT_EQ(times.size(), c.ObeyRobotsTxt ? 5u : 4u);
        // The starts are spaced on the crawler's side; a request's way here takes its own time.
        // The first one's also sets up the crawl's network engine and its connection, so the
        // spacing is judged from the second arrival on; later ones may still come a little late
        // or early, which over the run shifts only its two ends.
        const auto intervals = static_cast<int>(times.size()) - 2;
        EXPECT_GE(times.back() - times[1], intervals * c.Spacing - c.Spacing / 2);
        for (std::size_t i = 2; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], c.Spacing / 2) << "request " << i;
        }
    }
}

TEST_F(PoliteCrawlTest, ARobotsTxtAnsweredWithRetryAfterIsAskedAgainOnceTheWaitIsOver) {
    auto arrivals = std::make_shared<TArrivals>();
    TTestServer server;
    ServeSite(server);
    auto calls = std::make_shared<std::atomic<int>>(0);
    server.Handle(
        "/robots.txt", [arrivals, calls](const httplib::Request&, httplib::Response& response) {
            arrivals->Note("/robots.txt");
            if (++*calls == 1) {
                response.status = 503;
                response.set_header("Retry-After", "1");
                response.set_content("busy", "text/plain");
            } else {
                response.set_content("User-agent: *\nDisallow: /private/\n", "text/plain");
            }
        });
    // Without a retry to spend, only the hold brings the rules.
    const auto scan = NewScan();
    scan->SetRetries(0);
    ASSERT_TRUE(Crawl(*scan, server.Url("/")));
    EXPECT_THAT(Pages, UnorderedElementsAreArray({server.Url("/"), server.Url("/public.html")}));
    EXPECT_THAT(Errors, UnorderedElementsAreArray(
                            {server.Url("/private/a.html") + " 0 disallowed by robots.txt",
                             server.Url("/private/open.html") + " 0 disallowed by robots.txt"}));
    const auto times = arrivals->Times();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], 900ms);
}

TEST_F(PoliteCrawlTest, AHostWhoseRobotsTxtIsPendingHoldsUpNoOtherHostAndTheCrawlStillEnds) {
    TTestServer server;
    // "localhost" and "127.0.0.1" are two hosts to the crawler, served by one server: the first
    // never answers its robots.txt in time.
    const std::string slowHost = "http://localhost:" + std::to_string(server.Port());
    server.Handle("/robots.txt", [](const httplib::Request& request, httplib::Response& r) {
        if (request.get_header_value("Host").starts_with("localhost")) {
            std::this_thread::sleep_for(1500ms);
        }
        r.set_content("User-agent: *\nDisallow:\n", "text/plain");
    });
    server.Page("/", 200, "text/html",
                "<a href=\"" + slowHost + "/a.html\">a</a> <a href=\"/b.html\">b</a>");
    server.Page("/a.html", 200, "text/html", "<p>a</p>");
    server.Page("/b.html", 200, "text/html", "<p>b</p>");
    const auto scan = NewScan();
    scan->SetTimeOut(1);
    scan->SetRetries(0);
    ASSERT_TRUE(Crawl(*scan, server.Url("/")));
    EXPECT_THAT(Pages, ElementsAre(server.Url("/"), server.Url("/b.html")));
    EXPECT_THAT(
        Errors,
        ElementsAre(slowHost +
                    "/a.html 0 disallowed by robots.txt (robots.txt unreadable: timed out)"));
    // The other host's page came while the slow robots.txt was still awaited.
    EXPECT_THAT(Events, ElementsAre("page " + server.Url("/"), "page " + server.Url("/b.html"),
                                    "error " + slowHost + "/a.html"));
    EXPECT_EQ(server.Hits("/a.html"), 0);
    EXPECT_EQ(server.Hits("/robots.txt"), 2);
}
