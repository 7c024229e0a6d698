/*
 * Tests THttpDwnld, the download manager that queues addresses, fetches them through a pool of
 * slots, retries transient failures, and reports pages, failures, statistics and working state
 * through callbacks. The fixture drives it as its owner does: a 2 ms timer on the event loop calls
 * Step and then UpdateStats, and the crawl ends when UpdateStats returns false. Every callback
 * appends to an ordered Journal and to a list of its own kind, so tests can check both what was
 * reported and in which order.
 */
#include "crawler/HttpDwnld.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "crawler/EventLoop.h"
#include "tests/crawler/FetchHarness.h"
#include "tests/support/RawServer.h"
#include "tests/support/TestServer.h"

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Joins the counters as InQueue, Downloading, ToAnalyze, Done, Retries, Errors, so "0 0 0 1 0 0"
// means one page done and nothing left.
std::string StatsText(const TCrawlStats& s) {
    return std::to_string(s.InQueue) + " " + std::to_string(s.Downloading) + " " +
           std::to_string(s.ToAnalyze) + " " + std::to_string(s.Done) + " " +
           std::to_string(s.Retries) + " " + std::to_string(s.Errors);
}

// Answers after a pause that ends early when the server shuts down.
void AnswerSlowly(httplib::Response& response, std::chrono::milliseconds pause) {
    for (auto waited = 0ms; waited < pause; waited += 10ms) {
        std::this_thread::sleep_for(10ms);
    }
    response.set_content("<p>slow</p>", "text/html");
}

}  // namespace

// Drives a download manager as its owner does: a tick runs Step and then UpdateStats, and the
// crawl ends when UpdateStats reports that it is no longer active.
class HttpDwnldTest : public ::testing::Test {
  protected:
    // One record for each tick that ran, kept in Ticks for ExpectEndedAtTheFirstIdleTick.
    struct TTick {
        bool Reported = false;  // statistics were reported in this tick
        bool Idle = false;      // queue empty and no slot busy after the tick
    };

    // The callbacks write to the fixture's lists. ReportedThisTick is cleared by Crawl before each
    // Step and set here by OnStats.
    void SetUp() override {
        Manager.Settings = DirectSettings(20);
        // Retries wait a little, so that tests of their counts need not wait seconds.
        Manager.RetryBaseDelay = 10ms;
        Manager.OnStats = [this](const TCrawlStats& stats) {
            Journal.push_back("stats " + StatsText(stats));
            LastStats = stats;
            ReportedThisTick = true;
        };
        Manager.OnWorkingChanged = [this](bool working) {
            Journal.push_back(working ? "working" : "not working");
        };
        Manager.OnFailure = [this](const std::string& url, unsigned code,
                                   const std::string& message) {
            Journal.push_back("failure " + url + " " + std::to_string(code) + " [" + message + "]");
            Failures.push_back(url + " " + std::to_string(code) + " [" + message + "]");
        };
        // Formats a page as "url depth N referer R body B", so a test can compare everything
        // handed over in one string.
        Manager.OnPage = [this](THttpGet& page) {
            Journal.push_back("page " + page.Address.Url);
            Pages.push_back(page.Address.Url + " depth " + std::to_string(page.Depth) +
                            " referer " + page.Referer + " body " + page.Body);
        };
        Manager.OnLogLine = [this](const std::string& line) { Logs.push_back(line); };
    }

    // Ticks every tickMs until the crawl finishes or limit passes; returns whether it finished.
    bool Crawl(std::chrono::milliseconds limit = 30s,
               const std::function<void(int tick)>& onTick = {}) {
        bool finished = false;
        int tick = 0;
        int timer = 0;
        // The timer does nothing while the manager is not working, as is the case after the crawl
        // has ended.
        timer = Loop.StartTimer(2, [&] {
            if (!Manager.Working()) {
                return;
            }
            ReportedThisTick = false;
            // Step comes before UpdateStats, so the statistics and the returned activity describe
            // the state after this tick's work.
            Manager.Step();
            const bool active = Manager.UpdateStats();
            // A slot counts as busy in any state after Idle; a tick is idle when the queue is
            // empty and no slot is busy.
            bool busy = Manager.QueueCount() > 0;
            for (const auto& slot : Manager.Slots()) {
                busy = busy || slot->SlotState > Idle;
            }
            Ticks.push_back({ReportedThisTick, !busy});
            if (onTick) {
                onTick(++tick);
            }
            // When the crawl is no longer active the test does what the owner does: it stops
            // ticking, clears the stopping and working flags, and ends the run.
            if (!active) {
                Loop.StopTimer(timer);
                Manager.SetStopping(false);
                Manager.SetWorking(false);
                finished = true;
            }
        });
        const bool done = Loop.RunUntil([&] { return finished; }, limit);
        // Stopped again in case RunUntil gave up at the limit while the timer was still running.
        Loop.StopTimer(timer);
        return done;
    }

    // The crawl ended at the first tick after which nothing was queued and no slot was busy.
    void ExpectEndedAtTheFirstIdleTick() const {
        ASSERT_FALSE(Ticks.empty());
        EXPECT_TRUE(Ticks.back().Idle);
        for (std::size_t i = 0; i + 1 < Ticks.size(); ++i) {
            EXPECT_FALSE(Ticks[i].Idle) << "tick " << i << " of " << Ticks.size();
        }
    }

    TEventLoop Loop;
    TTestServer Server;
    // Members are destroyed in reverse order, so the manager goes before the server and the loop
    // it was given.
    THttpDwnld Manager{Loop};
    std::vector<std::string> Journal;
    std::vector<std::string> Failures;
    std::vector<std::string> Pages;
    std::vector<std::string> Logs;
    std::vector<TTick> Ticks;
    TCrawlStats LastStats;
    bool ReportedThisTick = false;
};

TEST_F(HttpDwnldTest, TheFirstAddUrlReportsSixZerosThenWorkingAndLaterOnesNothing) {
    Manager.AddUrl(Server.Url("/a"), "", 1, 0);
    // The first AddUrl reports all-zero statistics and then the working state; a second one adds
    // to the queue without any notification.
    EXPECT_THAT(Journal, ElementsAre("stats 0 0 0 0 0 0", "working"));
    Manager.AddUrl(Server.Url("/b"), "", 1, 0);
    EXPECT_EQ(Journal.size(), 2u);
    EXPECT_EQ(Manager.QueueCount(), 2);
}

TEST_F(HttpDwnldTest, AReceivedPageIsHandedOverWithItsDepthRefererAndBody) {
    Server.Page("/index.html", 200, "text/html", "<p>home</p>");
    const std::string url = Server.Url("/index.html");
    // The depth and referer given here come back unchanged with the page.
    Manager.AddUrl(url, "http://referrer/", 2, 0);
    ASSERT_TRUE(Crawl());
    EXPECT_THAT(Pages, ElementsAre(url + " depth 2 referer http://referrer/ body <p>home</p>"));
    EXPECT_TRUE(Failures.empty());
    EXPECT_EQ(StatsText(LastStats), "0 0 0 1 0 0");
    EXPECT_EQ(Journal.back(), "not working");
    EXPECT_THAT(Logs, Contains("HTML: starting download for " + url));
    EXPECT_THAT(Logs, Contains("HTML: thread done: " + url));
    ExpectEndedAtTheFirstIdleTick();
}

TEST_F(HttpDwnldTest, ANotFoundPageIsReportedOnceAndNotRetried) {
    Server.Page("/missing", 404, "text/html", "<h1>not here</h1>");
    const std::string url = Server.Url("/missing");
    Manager.AddUrl(url, "", 1, 0);
    ASSERT_TRUE(Crawl());
    // A 404 is final: one request and one failure, counted as an error and not as a retry.
    EXPECT_THAT(Failures, ElementsAre(url + " 404 [Not Found]"));
    EXPECT_EQ(Server.Hits("/missing"), 1);
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 0 1");
    EXPECT_TRUE(Pages.empty());
}

// Answers a later attempt would only repeat are asked once and reported once, each naming its
// status first; the error count follows the reports.
TEST_F(HttpDwnldTest, FinalFailuresAreAskedOnceAndReportedOnce) {
    struct TCase {
        const char* Path;
        int Status;
        const char* ContentType;  // none when empty
        const char* Body;
        const char* Failure;
    };
    // The cases cover a 304 when no copy was kept, a 2xx other than 200, a 200 without
    // Content-Type, and 4xx answers with and without a body type.
    const TCase cases[] = {
        {"/typed-404", 404, "text/html", "<h1>gone</h1>", "404 [Not Found]"},
        {"/untyped-404", 404, "", "", "404 [Not Found]"},
        {"/gone", 410, "text/plain", "gone", "410 [Gone]"},
        {"/forbidden", 403, "", "no", "403 [Forbidden]"},
        {"/never-cached", 304, "", "", "304 [Not Modified (no copy of the page kept)]"},
        {"/created", 201, "text/html", "<p>made</p>", "201 [Created]"},
        {"/untyped-200", 200, "", "<p>x</p>", "200 [OK, no Content-Type]"},
    };
    std::vector<std::string> expected;
    for (const TCase& c : cases) {
        Server.Page(c.Path, c.Status, c.ContentType, c.Body);
        // All addresses are queued before the crawl, so failures may arrive in any order and are
        // compared unordered.
        Manager.AddUrl(Server.Url(c.Path), "", 2, 0);
        expected.push_back(Server.Url(c.Path) + " " + c.Failure);
    }
    ASSERT_TRUE(Crawl());
    EXPECT_THAT(Failures, ::testing::UnorderedElementsAreArray(expected));
    for (const TCase& c : cases) {
        EXPECT_EQ(Server.Hits(c.Path), 1) << c.Path;
    }
    EXPECT_EQ(LastStats.Retries, 0);
    EXPECT_EQ(LastStats.Errors, static_cast<int>(std::size(cases)));
    EXPECT_TRUE(Pages.empty());
}

TEST_F(HttpDwnldTest, AnEmptyPageIsAPageAskedOnce) {
    Server.Page("/empty", 200, "text/html", "");
    const std::string url = Server.Url("/empty");
    Manager.AddUrl(url, "", 1, 0);
    ASSERT_TRUE(Crawl());
    // An empty 200 HTML body is a page with an empty body, not a failure, and it is not asked for
    // again.
    EXPECT_THAT(Pages, ElementsAre(url + " depth 1 referer  body "));
    EXPECT_TRUE(Failures.empty());
    EXPECT_EQ(Server.Hits("/empty"), 1);
    EXPECT_EQ(StatsText(LastStats), "0 0 0 1 0 0");
}

// A host name that cannot be resolved is tried once. A label longer than 63 bytes cannot be put
// into a DNS query, so the system's resolver refuses the name without asking the network.
TEST_F(HttpDwnldTest, AnUnknownHostIsTriedOnce) {
    const std::string url = "http://" + std::string(64, 'n') + ".invalid/";
    Manager.AddUrl(url, "", 1, 0);
    ASSERT_TRUE(Crawl());
    // A name that does not resolve is reported with code 0 and counted once as an error, with no
    // retry.
    EXPECT_THAT(Failures, ElementsAre(url + " 0 [no such host]"));
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 0 1");
}

// Obeying robots.txt, the robots.txt of a host that cannot be resolved is asked once too, not
// once per allowed retry, and the host's page is reported with that reason.
TEST_F(HttpDwnldTest, TheRobotsTxtOfAnUnknownHostIsAskedOnce) {
    const std::string host = "http://" + std::string(64, 'n') + ".invalid";
    Manager.ObeyRobotsTxt = true;
    Manager.Retries = 3;
    Manager.AddUrl(host + "/a.html", "", 1, 0);
    ASSERT_TRUE(Crawl());
    // Even with three retries allowed, the robots.txt download starts only once.
    EXPECT_EQ(
        std::count(Logs.begin(), Logs.end(), "HTML: starting download for " + host + "/robots.txt"),
        1);
    ASSERT_EQ(Failures.size(), 1U);
    EXPECT_THAT(Failures.front(), HasSubstr("no such host"));
    EXPECT_TRUE(Pages.empty());
}

// Under the fixture's settings, four requests mean one attempt and three retries; the failure is
// reported once, after the last of them.
TEST_F(HttpDwnldTest, AnAlwaysFailingPageIsTriedFourTimesThenGivenUp) {
    Server.Page("/busy", 503, "text/html", "<h1>try later</h1>");
    const std::string url = Server.Url("/busy");
    Manager.AddUrl(url, "http://from/", 2, 0);
    ASSERT_TRUE(Crawl());
    EXPECT_EQ(Server.Hits("/busy"), 4);
    EXPECT_THAT(Failures, ElementsAre(url + " 503 [Service Unavailable]"));
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 3 1");
    EXPECT_THAT(Logs, Contains("HTML: GetHttp_Error " + url));
    // Every attempt keeps the referer of the first.
    for (const auto& request : Server.Requests()) {
        EXPECT_EQ(request.Header("Referer"), "http://from/");
    }
    ExpectEndedAtTheFirstIdleTick();
}

// One retry gives two requests for the 500. The 201 is counted as an error without a retry, so the
// totals are Retries 1 and Errors 2.
TEST_F(HttpDwnldTest, RetriesFollowTheSetting) {
    Server.Page("/busy", 500, "text/html", "x");
    Server.Page("/created", 201, "text/html", "x");
    Manager.Retries = 1;
    Manager.AddUrl(Server.Url("/busy"), "", 1, 0);
    Manager.AddUrl(Server.Url("/created"), "", 1, 0);
    ASSERT_TRUE(Crawl());
    EXPECT_EQ(Server.Hits("/busy"), 2);
    // A success that is no page would come back the same: not retried.
    EXPECT_EQ(Server.Hits("/created"), 1);
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 1 2");
}

// However large the setting, an address is asked at most MaxRetries + 1 times.
TEST_F(HttpDwnldTest, RetriesAreBounded) {
    Server.Page("/busy", 503, "text/html", "x");
    Manager.RetryBaseDelay = 1ms;
    Manager.Retries = 1000000000;
    Manager.AddUrl(Server.Url("/busy"), "", 1, 0);
    // The longer limit allows for MaxRetries + 1 attempts with waits that grow each time.
    ASSERT_TRUE(Crawl(60s));
    EXPECT_EQ(Server.Hits("/busy"), MaxRetries + 1);
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 " + std::to_string(MaxRetries) + " 1");
}

// A transient failure waits before each new attempt, longer each time; meanwhile the address
// takes no slot, other addresses go on, and the crawl stays active.
TEST_F(HttpDwnldTest, TransientFailuresAreRetriedAfterGrowingWaitsThatBlockNothing) {
    // The handlers run on server threads, so the times are shared through pointers and guarded by
    // a mutex.
    auto times = std::make_shared<std::vector<std::chrono::steady_clock::time_point>>();
    auto okAt = std::make_shared<std::chrono::steady_clock::time_point>();
    auto mutex = std::make_shared<std::mutex>();
    Server.Handle("/busy", [times, mutex](const httplib::Request&, httplib::Response& response) {
        {
            std::lock_guard lock(*mutex);
            times->push_back(std::chrono::steady_clock::now());
        }
        response.status = 503;
        response.set_content("<p>busy</p>", "text/html");
    });
    Server.Handle("/ok", [okAt, mutex](const httplib::Request&, httplib::Response& response) {
        {
            std::lock_guard lock(*mutex);
            *okAt = std::chrono::steady_clock::now();
        }
        response.set_content("<p>ok</p>", "text/html");
    });
    const auto base = 100ms;
    Manager.RetryBaseDelay = base;
    Manager.Retries = 3;
    // With a single slot, the second address can run only if a waiting retry does not occupy the
    // slot.
    Manager.ConcurrentDownloads = 1;
    Manager.AddUrl(Server.Url("/busy"), "", 1, 0);
    Manager.AddUrl(Server.Url("/ok"), "", 1, 0);
    ASSERT_TRUE(Crawl());
    std::lock_guard lock(*mutex);
    ASSERT_EQ(times->size(), 4u);
    std::chrono::steady_clock::duration previous{};
    for (std::size_t i = 1; i < times->size(); ++i) {
        const auto gap = (*times)[i] - (*times)[i - 1];
        // With a base of 100 ms the gaps must be at least 100, 200 and 400 ms, each longer than
        // the one before.
        EXPECT_GE(gap, base * (1 << (i - 1))) << "gap " << i;
        EXPECT_GT(gap, previous) << "gap " << i;
        previous = gap;
    }
    // The one slot fetched the other address while the first waited.
    EXPECT_GT(*okAt, (*times)[0]);
    EXPECT_LT(*okAt, (*times)[1]);
    EXPECT_THAT(Failures, ElementsAre(Server.Url("/busy") + " 503 [Service Unavailable]"));
    // The /ok page is the one done; the busy address accounts for three retries and one error.
    EXPECT_EQ(StatsText(LastStats), "0 0 0 1 3 1");
}

// A non-HTML body below depth 1 is dropped with no failure, no page and no counted error.
TEST_F(HttpDwnldTest, APageThatIsNotHtmlVanishesSilently) {
    Server.Page("/logo.png", 200, "image/png", "\x89PNG....");
    Manager.AddUrl(Server.Url("/logo.png"), "", 2, 0);
    ASSERT_TRUE(Crawl());
    EXPECT_EQ(Server.Hits("/logo.png"), 1);
    EXPECT_TRUE(Failures.empty());
    EXPECT_TRUE(Pages.empty());
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 0 0");
}

// A start address (depth 1) that is no HTML page leads nowhere: the user learns why.
TEST_F(HttpDwnldTest, AStartAddressThatIsNotHtmlIsReportedWithItsType) {
    // The reported type drops the parameters after ';', leaving "text/plain".
    Server.Page("/notes.txt", 200, "text/plain; charset=utf-8", "plain words");
    Manager.AddUrl(Server.Url("/notes.txt"), "", 1, 0);
    ASSERT_TRUE(Crawl());
    EXPECT_EQ(Server.Hits("/notes.txt"), 1);
    EXPECT_THAT(Failures,
                ElementsAre(Server.Url("/notes.txt") + " 200 [not an HTML page (text/plain)]"));
    EXPECT_TRUE(Pages.empty());
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 0 1");
}

TEST_F(HttpDwnldTest, AddressesThatDoNotSplitAreDroppedWithoutAnyReport) {
    // Neither address can be split: one has no scheme, and the other has a port above 65535. They
    // leave no trace in the statistics, and the crawl still ends at its first idle tick.
    Manager.AddUrl("no scheme here", "", 1, 0);
    Manager.AddUrl("http://127.0.0.1:99999/", "", 1, 0);
    ASSERT_TRUE(Crawl());
    EXPECT_TRUE(Failures.empty());
    EXPECT_TRUE(Pages.empty());
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 0 0");
    ExpectEndedAtTheFirstIdleTick();
}

TEST_F(HttpDwnldTest, ASilentServerIsGivenUpWithinItsTimeOuts) {
    // Reads the request and never answers, keeping the connection open until the server stops.
    TRawServer silent([](TRawServer& self, int fd) {
        TRawServer::ReadRequestHead(fd);
        self.WaitForStop();
    });
    Manager.Settings.TimeOut = 1;
    Manager.Retries = 1;
    const auto start = std::chrono::steady_clock::now();
    Manager.AddUrl(silent.Url("/"), "", 1, 0);
    ASSERT_TRUE(Crawl());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // One retry gives two connections, both ending by time-out and reported with code 0.
    EXPECT_EQ(silent.Connections(), 2);
    EXPECT_THAT(Failures, ElementsAre(silent.Url("/") + " 0 [timed out]"));
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 1 1");
}

// The setting is lowered once twelve slots are running. After that, no slot from the fifth on may
// newly enter Running, and the pool shrinks to four slots, twice the new setting, as the test
// expects.
TEST_F(HttpDwnldTest, LoweringConcurrentDownloadsLetsExtraSlotsFinishThenRemovesThem) {
    for (int i = 0; i < 24; ++i) {
        Server.Handle("/slow" + std::to_string(i),
                      [](const httplib::Request&, httplib::Response& response) {
                          AnswerSlowly(response, 300ms);
                      });
        Manager.AddUrl(Server.Url("/slow" + std::to_string(i)), "", 1, 0);
    }
    bool lowered = false;
    // Holds each slot's state at the previous tick, so a slot that moves into Running can be told
    // apart from one that was already running.
    std::map<const THttpGet*, TSlotState> before;
    bool extraSlotStarted = false;
    std::size_t slotsAfterLowering = 0;
    // Without pacing, twice as many fetches as connections run: the second half waits in the
    // engine for a connection to come free.
    ASSERT_TRUE(Crawl(30s, [&](int) {
        const auto& slots = Manager.Slots();
        if (!lowered) {
            const auto running = std::count_if(
                slots.begin(), slots.end(), [](const auto& s) { return s->SlotState == Running; });
            if (running == 12) {
                Manager.ConcurrentDownloads = 2;
                lowered = true;
                slotsAfterLowering = slots.size();
            }
        } else {
            // Slots from index 4 up are beyond the lowered pool; they may only finish what they
            // were already running.
            for (std::size_t i = 4; i < slots.size(); ++i) {
                const THttpGet* slot = slots[i].get();
                const auto previous = before.find(slot);
                if (slot->SlotState == Running &&
                    (previous == before.end() || previous->second != Running)) {
                    extraSlotStarted = true;
                }
            }
        }
        before.clear();
        for (const auto& slot : slots) {
            before[slot.get()] = slot->SlotState;
        }
    }));
    ASSERT_TRUE(lowered);
    EXPECT_EQ(slotsAfterLowering, 12u);
    EXPECT_FALSE(extraSlotStarted);
    EXPECT_EQ(Manager.Slots().size(), 4u);
    // Every address is still done, so none is lost when slots are removed.
    EXPECT_EQ(LastStats.Done, 24);
    EXPECT_TRUE(Failures.empty());
}

TEST_F(HttpDwnldTest, StoppingEmptiesTheQueueEndsRunningFetchesAndReportsNothingButStats) {
    // The handlers outlive this test body (the server ends after it), so they share the count.
    auto answered = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 30; ++i) {
        Server.Handle("/slow" + std::to_string(i),
                      [answered](const httplib::Request&, httplib::Response& response) {
                          AnswerSlowly(response, 3000ms);
                          ++*answered;
                      });
        Manager.AddUrl(Server.Url("/slow" + std::to_string(i)), "", 1, 0);
    }
    std::chrono::steady_clock::time_point stoppedAt;
    std::size_t journalAtStop = 0;
    ASSERT_TRUE(Crawl(30s, [&](int) {
        // Stops once six requests have reached the server, then queues one more address, which
        // must be ignored.
        if (!Manager.Stopping() && Server.Requests().size() == 6) {
            Manager.SetStopping(true);
            stoppedAt = std::chrono::steady_clock::now();
            journalAtStop = Journal.size();
            Manager.AddUrl(Server.Url("/ignored"), "", 1, 0);  // nothing is queued while stopping
        }
    }));
    ASSERT_GT(journalAtStop, 0u);
    // Well under the 3 s that each handler waits, so the stop cut the running fetches short
    // instead of waiting for them.
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 2500ms);
    EXPECT_EQ(answered->load(), 0);  // the running fetches ended before their pages came
    // After the stop only statistics are reported until the final "not working"; no failure or
    // page is reported for the cut fetches.
    for (std::size_t i = journalAtStop; i + 1 < Journal.size(); ++i) {
        EXPECT_EQ(Journal[i].rfind("stats ", 0), 0u) << Journal[i];
    }
    EXPECT_EQ(Journal.back(), "not working");
    // Stopping empties every counter, including those of the queue and of the running fetches.
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 0 0");
    EXPECT_EQ(Server.Hits("/ignored"), 0);
    // No request starts after the stop.
    EXPECT_EQ(Server.Requests().size(), 6u);
    ExpectEndedAtTheFirstIdleTick();
}

TEST_F(HttpDwnldTest, DestroyingAManagerWithRunningFetchesReachesNoNotification) {
    // The owner's state may be gone once the manager's destruction begins; the fetches that end
    // during it must not reach the owner through the manager or the copies its slots hold.
    for (int i = 0; i < 3; ++i) {
        Server.Handle("/slow" + std::to_string(i),
                      [](const httplib::Request&, httplib::Response& response) {
                          AnswerSlowly(response, 1500ms);
                      });
    }
    // Held in a unique_ptr so that it can be destroyed while its fetches are still running.
    auto manager = std::make_unique<THttpDwnld>(Loop);
    manager->Settings = DirectSettings(20);
    bool destroying = false;
    std::vector<std::string> late;
    // Records a callback only once destruction has begun; anything recorded is a notification that
    // reached the owner too late.
    const auto note = [&](const std::string& what) {
        if (destroying) {
            late.push_back(what);
        }
    };
    manager->OnPage = [&](THttpGet&) { note("page"); };
    manager->OnFailure = [&](const std::string&, unsigned, const std::string&) { note("failure"); };
    manager->OnLogLine = [&](const std::string&) { note("log"); };
    manager->OnStats = [&](const TCrawlStats&) { note("stats"); };
    manager->OnWorkingChanged = [&](bool) { note("working"); };
    manager->OnHeaders = [&](THttpGet&, int) { note("headers"); };
    manager->OnFetchEnded = [&](THttpGet&) { note("fetch ended"); };
    for (int i = 0; i < 3; ++i) {
        manager->AddUrl(Server.Url("/slow" + std::to_string(i)), "", 1, 0);
    }
    // One Step starts the fetches, and the loop then runs until all three requests have reached
    // the server, so all are in flight when reset destroys the manager.
    manager->Step();
    ASSERT_TRUE(Loop.RunUntil([&] { return Server.Requests().size() == 3; }, 10s));
    destroying = true;
    manager.reset();
    EXPECT_THAT(late, ::testing::IsEmpty());
}

TEST_F(HttpDwnldTest, AFreeSlotTakesTheOldestAddressOrWithLeavesFirstTheDeepest) {
    struct TCase {
        bool LeavesFirst;
        std::vector<std::string> Order;
    };
    // Without LeavesFirst, addresses leave in the order they were added; with it, the deepest
    // comes first, here depths 3, 2 and 1.
    for (const TCase& c :
         {TCase{false, {"/d1", "/d3", "/d2"}}, TCase{true, {"/d3", "/d2", "/d1"}}}) {
        // A server per case keeps the request lists apart, while the fixture's manager is reused
        // across cases.
        TTestServer server;
        for (const char* path : {"/d1", "/d3", "/d2"}) {
            server.Page(path, 200, "text/html", "x");
        }
        // With one slot, the order of requests is the order in which addresses are taken from the
        // queue.
        Manager.ConcurrentDownloads = 1;
        Manager.LeavesFirst = c.LeavesFirst;
        Manager.AddUrl(server.Url("/d1"), "", 1, 0);
        Manager.AddUrl(server.Url("/d3"), "", 3, 0);
        Manager.AddUrl(server.Url("/d2"), "", 2, 0);
        ASSERT_TRUE(Crawl());
        std::vector<std::string> order;
        for (const auto& request : server.Requests()) {
            order.push_back(request.Path);
        }
        EXPECT_EQ(order, c.Order) << "LeavesFirst " << c.LeavesFirst;
    }
}

TEST_F(HttpDwnldTest, ABodyCutShortIsStillAPageAndTheUserIsTold) {
    TRawServer server([](TRawServer& self, int fd) {
        TRawServer::ReadRequestHead(fd);
        // Promises 1000 bytes, sends only the 21 bytes of "<p>only the start</p>", then closes.
        TRawServer::SendAll(fd,
                            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                            "1000\r\n\r\n<p>only the start</p>");
        self.Close(fd);
    });
    const std::string url = server.Url("/");
    Manager.AddUrl(url, "", 1, 0);
    ASSERT_TRUE(Crawl());
    EXPECT_THAT(Pages, ElementsAre(url + " depth 1 referer  body <p>only the start</p>"));
    EXPECT_THAT(Failures, ElementsAre(url + " 200 [body cut short: 21 of 1000 bytes received]"));
    // The page is delivered and counted as done, and the short body is also counted as an error;
    // the single connection shows it was not retried.
    EXPECT_EQ(StatsText(LastStats), "0 0 0 1 0 1");
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(HttpDwnldTest, AFailureThatWouldRepeatIsGivenUpAtOnce) {
    Server.Page("/huge", 200, "text/html", std::string(64 * 1024, 'x'));
    // A 64 KiB body against a 1024-byte limit fails the same way every time, so it is given up
    // after one request, with code 0.
    Manager.Settings.MaxBodySize = 1024;
    Manager.AddUrl(Server.Url("/huge"), "", 1, 0);
    ASSERT_TRUE(Crawl());
    EXPECT_EQ(Server.Hits("/huge"), 1);
    EXPECT_THAT(Failures, ElementsAre(Server.Url("/huge") + " 0 [body too large]"));
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 0 1");
}

TEST_F(HttpDwnldTest, RetryAfterPutsTheAddressBackWithoutSpendingAnAttempt) {
    // Each address answers its status with Retry-After: 1 the first time, then the page.
    struct TCase {
        int Status;
        std::string ContentType;  // of the refusal
    };
    // Covers a 503 with an HTML body, a 503 with a plain body, and a 429; each case replaces the
    // handler and starts a fresh call count.
    const TCase cases[] = {{503, "text/html"}, {503, "text/plain"}, {429, "text/html"}};
    auto times = std::make_shared<std::vector<std::chrono::steady_clock::time_point>>();
    auto mutex = std::make_shared<std::mutex>();
    for (const TCase& c : cases) {
        times->clear();
        Pages.clear();
        Failures.clear();
        auto calls = std::make_shared<std::atomic<int>>(0);
        Server.Handle("/later", [c, calls, times, mutex](const httplib::Request&,
                                                         httplib::Response& response) {
            {
                std::lock_guard lock(*mutex);
                times->push_back(std::chrono::steady_clock::now());
            }
            if (++*calls == 1) {
                response.status = c.Status;
                response.set_header("Retry-After", "1");
                response.set_content("<p>not now</p>", c.ContentType);
            } else {
                response.set_content("<p>now</p>", "text/html");
            }
        });
        // With no retries allowed, the second request can only come from the Retry-After hold, and
        // the statistics show no retry.
        Manager.Retries = 0;
        Manager.AddUrl(Server.Url("/later"), "from", 2, 0);
        ASSERT_TRUE(Crawl()) << c.Status;
        EXPECT_THAT(Pages,
                    ElementsAre(Server.Url("/later") + " depth 2 referer from body <p>now</p>"))
            << c.Status << " " << c.ContentType;
        EXPECT_THAT(Failures, ::testing::IsEmpty()) << c.Status;
        EXPECT_EQ(StatsText(LastStats), "0 0 0 1 0 0") << c.Status;
        std::lock_guard lock(*mutex);
        ASSERT_EQ(times->size(), 2u) << c.Status;
        // Retry-After: 1 must delay the second request by at least 900 ms, a little under the one
        // second asked for.
        EXPECT_GE((*times)[1] - (*times)[0], 900ms) << c.Status;
    }
}

// A server that always asks for a wait of 0 seconds is granted MaxRetryAfterHolds holds; after
// that its 503 counts as an ordinary failure with one retry.
TEST_F(HttpDwnldTest, RetryAfterHoldsAreBoundedSoAServerCannotKeepTheCrawlForever) {
    Server.Handle("/never", [](const httplib::Request&, httplib::Response& response) {
        response.status = 503;
        response.set_header("Retry-After", "0");
        response.set_content("<p>never</p>", "text/html");
    });
    Manager.Retries = 1;
    Manager.AddUrl(Server.Url("/never"), "", 1, 0);
    ASSERT_TRUE(Crawl());
    // The holds first, then the usual first attempt's failure and its one retry.
    EXPECT_EQ(Server.Hits("/never"), THttpDwnld::MaxRetryAfterHolds + 2);
    EXPECT_THAT(Failures, ElementsAre(Server.Url("/never") + " 503 [Service Unavailable]"));
    EXPECT_EQ(StatsText(LastStats), "0 0 0 0 1 1");
    ExpectEndedAtTheFirstIdleTick();
}

TEST_F(HttpDwnldTest, WaitingForAHostsPacingTimeIsNeitherIdleNorBusyWork) {
    auto times = std::make_shared<std::vector<std::chrono::steady_clock::time_point>>();
    auto mutex = std::make_shared<std::mutex>();
    for (const char* path : {"/one", "/two"}) {
        Server.Handle(path, [times, mutex](const httplib::Request&, httplib::Response& response) {
            {
                std::lock_guard lock(*mutex);
                times->push_back(std::chrono::steady_clock::now());
            }
            response.set_content("<p>x</p>", "text/html");
        });
    }
    // One request every 1.5 s: hundreds of 2 ms ticks in between, with the second address waiting.
    Manager.MaxRequestsPerSecond = 1 / 1.5;
    Manager.AddUrl(Server.Url("/one"), "", 1, 0);
    Manager.AddUrl(Server.Url("/two"), "", 1, 0);
    int waitingTicks = 0;
    int waitingTicksWithWork = 0;
    ASSERT_TRUE(Crawl(30s, [&](int) {
        bool allIdle = true;
        for (const auto& slot : Manager.Slots()) {
            allIdle = allIdle && slot->SlotState == Idle;
        }
        // Counts ticks where the second address waits in the queue for the host's next start while
        // every slot is idle.
        if (allIdle && Manager.QueueCount() == 1) {
            ++waitingTicks;
            // HasWorkForNextStep must stay false while pacing alone holds the address back.
            waitingTicksWithWork += Manager.HasWorkForNextStep() ? 1 : 0;
        }
    }));
    // Both pages are done once the wait ends.
    EXPECT_EQ(LastStats.Done, 2);
    EXPECT_GT(waitingTicks, 11);
    // Only the tick at which the wait ends may find work.
    EXPECT_LE(waitingTicksWithWork, 1);
    std::lock_guard lock(*mutex);
    ASSERT_EQ(times->size(), 2u);
    // Arrivals, not starts, are seen here: the first request also opened the connection.
    EXPECT_GE((*times)[1] - (*times)[0], 1000ms);
}
