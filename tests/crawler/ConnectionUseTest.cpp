#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpDwnld.h"
#include "tests/crawler/FetchHarness.h"
#include "tests/support/FileText.h"
#include "tests/support/Nginx.h"
#include "tests/support/TempFolder.h"

// How a crawl uses its connections to a host: over HTTP/1.1 at most ConcurrentDownloads, with as
// many fetches again waiting for one of them unless pacing applies; over HTTP/2 many requests at
// once on few connections, within the server's stream limit, in queue order and paced as any
// other host.

using namespace std::chrono_literals;

namespace {

const std::string Fixtures = SITEWEND_TEST_FIXTURES;
const std::string StartLine = "HTML: starting download for ";

TNginxOptions HttpOptions() {
    TNginxOptions options;
    options.LimitRates = {{"/slow/", "16k"}};
    return options;
}

TNginxOptions HttpsOptions() {
    TNginxOptions options;
    options.CertificateFile = Fixtures + "/selfsigned-cert.pem";
    options.KeyFile = Fixtures + "/selfsigned-key.pem";
    // About a second and a half for each page under /slow/, so that fetches overlap.
    options.LimitRates = {{"/slow/", "16k"}};
    return options;
}

// The most requests nginx was serving at the same moment, over all connections and on any one.
struct TOverlap {
    int All = 0;
    int OneConnection = 0;
};

int MostAtOnce(const std::vector<TNginxRequest>& requests) {
    // nginx logs both times to the millisecond, so a request that starts as another ends may
    // seem to overlap it by a millisecond or two; overlaps that short are not counted.
    constexpr double Slack = 0.003;
    std::vector<std::pair<double, int>> edges;
    for (const TNginxRequest& request : requests) {
        edges.emplace_back(request.EndedAt - request.Duration + Slack, 1);
        edges.emplace_back(request.EndedAt - Slack, -1);
    }
    // An end and a start at the same moment do not overlap.
    std::sort(edges.begin(), edges.end());
    int running = 0;
    int most = 0;
    for (const auto& edge : edges) {
        running += edge.second;
        most = std::max(most, running);
    }
    return most;
}

TOverlap OverlapOf(const std::vector<TNginxRequest>& log) {
    std::map<long long, std::vector<TNginxRequest>> byConnection;
    for (const TNginxRequest& request : log) {
        byConnection[request.Connection].push_back(request);
    }
    TOverlap overlap;
    overlap.All = MostAtOnce(log);
    for (const auto& [connection, requests] : byConnection) {
        overlap.OneConnection = std::max(overlap.OneConnection, MostAtOnce(requests));
    }
    return overlap;
}

// The connections that carried a request of log, each request checked to have come by protocol.
std::size_t ConnectionsOf(const std::vector<TNginxRequest>& log, const std::string& protocol) {
    std::set<long long> connections;
    for (const TNginxRequest& request : log) {
        EXPECT_EQ(request.Protocol, protocol);
        connections.insert(request.Connection);
    }
    return connections.size();
}

class ConnectionUseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Manager.Settings = DirectSettings(60);
        Manager.Settings.CaFile = Fixtures + "/selfsigned-cert.pem";
        Manager.OnLogLine = [this](const std::string& line) {
            if (line.starts_with(StartLine)) {
                Started.push_back(line.substr(StartLine.size()));
                StartTimes.push_back(std::chrono::steady_clock::now());
            }
        };
        Manager.OnStats = [this](const TCrawlStats& stats) {
            MostDownloading = std::max(MostDownloading, stats.Downloading);
        };
        Manager.OnPage = [this](THttpGet& page) { Pages.insert(page.Address.Url); };
        Manager.OnFailure = [this](const std::string& url, unsigned code,
                                   const std::string& message) {
            Failures.push_back(url + " " + std::to_string(code) + " " + message);
        };
    }

    // Writes count pages under folder, each of bytes bytes; returns their addresses in order.
    std::vector<std::string> WritePages(const TNginx& nginx, const std::string& folder, int count,
                                        std::size_t bytes) {
        std::vector<std::string> addresses;
        for (int i = 0; i < count; ++i) {
            const std::string path = "/" + folder + "/p" + std::to_string(i) + ".html";
            WriteFile(Site.Path() / path.substr(1), "<p>" + std::string(bytes, 'x') + "</p>");
            addresses.push_back(nginx.Url(path));
        }
        return addresses;
    }

    // Ticks as the crawl's owner does until the crawl ends; returns whether it ended in time.
    bool Crawl(const std::vector<std::string>& addresses, std::chrono::seconds limit = 60s) {
        for (const std::string& address : addresses) {
            Manager.AddUrl(address, "", 1, 0);
        }
        bool finished = false;
        const int timer = Loop.StartTimer(2, [&] {
            Manager.Step();
            if (!finished && !Manager.UpdateStats()) {
                finished = true;
            }
        });
        const bool ended = Loop.RunUntil([&] { return finished; }, limit);
        Loop.StopTimer(timer);
        Manager.SetWorking(false);
        return ended;
    }

    TTempFolder Site{"connection-use"};
    TEventLoop Loop;
    THttpDwnld Manager{Loop};
    std::vector<std::string> Started;
    std::vector<std::chrono::steady_clock::time_point> StartTimes;
    std::set<std::string> Pages;
    std::vector<std::string> Failures;
    int MostDownloading = 0;
};

}  // namespace

TEST_F(ConnectionUseTest, ManyStreamsRunOnFewConnectionsInQueueOrder) {
    TNginx nginx(Site.Path(), HttpsOptions());
    const std::vector<std::string> addresses = WritePages(nginx, "slow", 24, 24 * 1024);
    Manager.ConcurrentDownloads = 2;
    Manager.StreamsPerConnection = 4;
    ASSERT_TRUE(Crawl(addresses));
    EXPECT_TRUE(Failures.empty()) << Failures.front();
    EXPECT_EQ(Pages, std::set<std::string>(addresses.begin(), addresses.end()));
    // The oldest queued address is taken first, streams or not.
    EXPECT_EQ(Started, addresses);
    // Until the host has answered over HTTP/2, two at once; then up to two connections of four.
    EXPECT_GT(MostDownloading, 2);
    EXPECT_LE(MostDownloading, 8);
    const auto log = nginx.WaitForAccessLog(addresses.size());
    ASSERT_EQ(log.size(), addresses.size());
    EXPECT_LE(ConnectionsOf(log, "HTTP/2.0"), 2u);
    const TOverlap overlap = OverlapOf(log);
    EXPECT_GT(overlap.All, 2);
    EXPECT_LE(overlap.All, 8);
    EXPECT_LE(overlap.OneConnection, 4);
}

TEST_F(ConnectionUseTest, TheServersStreamLimitHoldsAndNothingIsLost) {
    TNginxOptions options = HttpsOptions();
    options.Http2MaxStreams = 2;
    TNginx nginx(Site.Path(), options);
    const std::vector<std::string> addresses = WritePages(nginx, "slow", 10, 24 * 1024);
    Manager.ConcurrentDownloads = 1;
    Manager.StreamsPerConnection = 32;
    ASSERT_TRUE(Crawl(addresses, 90s));
    EXPECT_TRUE(Failures.empty()) << Failures.front();
    EXPECT_EQ(Pages.size(), addresses.size());
    const auto log = nginx.WaitForAccessLog(addresses.size());
    ASSERT_EQ(log.size(), addresses.size());
    EXPECT_LE(OverlapOf(log).OneConnection, 2);
}

TEST_F(ConnectionUseTest, TheRateBoundsRequestStartsWhateverTheStreams) {
    TNginx nginx(Site.Path(), HttpsOptions());
    const std::vector<std::string> addresses = WritePages(nginx, "fast", 8, 100);
    Manager.ConcurrentDownloads = 2;
    Manager.StreamsPerConnection = 32;
    Manager.MaxRequestsPerSecond = 4;
    ASSERT_TRUE(Crawl(addresses));
    EXPECT_EQ(Pages.size(), addresses.size());
    ASSERT_EQ(StartTimes.size(), addresses.size());
    for (std::size_t i = 1; i < StartTimes.size(); ++i) {
        EXPECT_GE(StartTimes[i] - StartTimes[i - 1], 240ms) << "start " << i;
    }
}

TEST_F(ConnectionUseTest, OverHttp1FetchesWaitForAConnectionOnlyWithoutPacing) {
    const struct {
        double Rate;
        int MostFetches;  // at once
    } cases[] = {
        // The second pair waits in the engine and goes out as soon as a connection is free.
        {0, 4},
        // A rate that never holds anything back still allows no waiting fetch: its wait would
        // bunch request starts.
        {1000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rate);
        TNginx nginx(Site.Path(), HttpOptions());
        const std::vector<std::string> addresses = WritePages(nginx, "slow", 4, 24 * 1024);
        Manager.ConcurrentDownloads = 2;
        Manager.MaxRequestsPerSecond = c.Rate;
        MostDownloading = 0;
        Pages.clear();
        ASSERT_TRUE(Crawl(addresses));
        EXPECT_EQ(Pages.size(), addresses.size());
        EXPECT_EQ(MostDownloading, c.MostFetches);
        const auto log = nginx.WaitForAccessLog(addresses.size());
        ASSERT_EQ(log.size(), addresses.size());
        EXPECT_LE(ConnectionsOf(log, "HTTP/1.1"), 2u);
        EXPECT_LE(OverlapOf(log).All, 2);
    }
}
