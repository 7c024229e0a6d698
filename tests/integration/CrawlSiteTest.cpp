/*
 * Crawls a generated fixture site served by nginx, at each depth, and checks what the crawler
 * fetched and reported against what the fixture expects. SetUp writes the site into a temporary
 * folder and starts nginx on it. Crawl runs a THttpScan on an event loop until OnWorking reports
 * idle, gathering received pages and errors through callbacks, then parses the results file the
 * scan wrote. The tests compare these with the fixture's page and link sets, using TypesOf to turn
 * each link kind into the type a results line names.
 */
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "tests/support/FileText.h"
#include "tests/support/FixtureSite.h"
#include "tests/support/Nginx.h"
#include "tests/support/TempFolder.h"

using namespace std::chrono_literals;

namespace {

// The type a results line gives each kind of fixture link.
std::set<std::string> TypesOf(TFixtureLinkKind kind, const std::string& target) {
    switch (kind) {
        case TFixtureLinkKind::Image:
        case TFixtureLinkKind::Document:
            // The text after the last dot, so "img/a.png" gives "png"; with no dot, rfind's npos
            // plus one wraps to 0 and the whole target is returned.
            return {target.substr(target.rfind('.') + 1)};
        case TFixtureLinkKind::Robots:
            return {"txt"};
        case TFixtureLinkKind::Mail:
            return {"mail"};
        // Pages, external links and any other kind are reported as "htm".
        default:
            return {"htm"};
    }
}

// Fetched holds paths with the origin stripped; Lines counts every line of the results file,
// malformed ones included.
struct TCrawlOutcome {
    std::set<std::string> Fetched;                // paths of the pages received
    std::map<std::string, std::string> Reported;  // address -> type, from the results file
    int Lines = 0;
    std::vector<std::string> Errors;
};

}  // namespace

// A generated site served by a real nginx on 127.0.0.1, crawled to every depth.
class CrawlSiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(Root / "www");
        Server = std::make_unique<TNginx>(Root / "www");
        Site = std::make_unique<TFixtureSite>(20261212, TFixtureShape{4, 5, 3}, Server->Origin());
        Site->Write(Root / "www");
    }

    TCrawlOutcome Crawl(int depth, TLinkReport report) {
        TEventLoop loop;
        THttpScan scan(loop);
        TCrawlOutcome outcome;
        bool finished = false;
        // Each depth writes its own results file, so a later crawl never reads an earlier crawl's
        // lines.
        const auto results = Root / ("results-" + std::to_string(depth) + ".txt");
        scan.SetFileOfResults(results.string());
        scan.SetProxyType(PROXY_DIRECT);
        scan.SetTickInterval(1);
        scan.SetTimeOut(20);
        scan.SetDepthSearchLevel(depth);
        scan.SetLinkScan(scanInitialSite);
        scan.SetLinkReport(report);
        scan.OnMetaTag = [](THttpScan&, const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&, const std::string&) {};
        const std::string origin = Server->Origin();
        scan.OnPageReceived = [&](THttpScan&, const std::string&, const std::string& url,
                                  const std::string&, const std::string&) {
            // Every received address must start with the origin before that prefix is cut off; a
            // failed insert means the page came twice.
            EXPECT_EQ(url.rfind(origin, 0), 0u) << url;
            EXPECT_TRUE(outcome.Fetched.insert(url.substr(origin.size())).second)
                << "fetched twice: " << url;
        };
        scan.OnError = [&](THttpScan&, const std::string& url, std::uint32_t code,
                           const std::string&) {
            outcome.Errors.push_back(url + " " + std::to_string(code));
        };
        // The loop below stops once the scan reports it is no longer working, or after 60 seconds.
        scan.OnWorking = [&](THttpScan&, bool working) { finished = !working; };
        EXPECT_TRUE(scan.Start(Server->Url(Site->StartPath())));
        EXPECT_TRUE(loop.RunUntil([&] { return finished; }, 60s));

        std::istringstream lines(ReadFile(results));
        for (std::string line; std::getline(lines, line);) {
            ++outcome.Lines;
            // getline drops the '\n', so each line of the form "type";"address" still ends in
            // '\r'.
            EXPECT_TRUE(line.ends_with("\"\r")) << line;
            const std::size_t separator = line.find("\";\"");
            if (line.size() < 6 || line[0] != '"' || separator == std::string::npos) {
                ADD_FAILURE() << "malformed line: " << line;
                continue;
            }
            const std::string type = line.substr(1, separator - 1);
            // For "htm";"x" followed by '\r' (size 10), the separator is at 4: the type is
            // substr(1, 3) = htm and the address is substr(7, 10 - 4 - 5) = x.
            const std::string address = line.substr(separator + 3, line.size() - separator - 5);
            EXPECT_TRUE(outcome.Reported.emplace(address, type).second)
                << "reported twice: " << address;
        }
        return outcome;
    }

    TTempFolder Root{"sitewend-site"};  // outlives the server that serves it
    std::unique_ptr<TNginx> Server;
    std::unique_ptr<TFixtureSite> Site;
};

TEST_F(CrawlSiteTest, EachDepthFetchesExactlyItsPagesAndReportsEveryLinkOnce) {
    for (int depth = 1; depth <= Site->MaxDepth(); ++depth) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const TCrawlOutcome outcome = Crawl(depth, reportAllLinks);
        EXPECT_EQ(outcome.Fetched, Site->PagesUpTo(depth));
        std::map<std::string, std::string> expected;
        for (const auto& [target, kind] : Site->ReportedLinks(depth)) {
            const auto types = TypesOf(kind, target);
            // TypesOf returns a single type, so its first element is the one expected.
            expected.emplace(Site->Url(target), *types.begin());
        }
        EXPECT_EQ(outcome.Reported, expected);
        // The map would hide repeated lines, so the raw line count must also match.
        EXPECT_EQ(outcome.Lines, static_cast<int>(expected.size()));
        EXPECT_TRUE(outcome.Errors.empty()) << outcome.Errors.front();
    }
}

TEST_F(CrawlSiteTest, ReportingTheCurrentSiteLeavesOutMailAndOtherHosts) {
    const int depth = Site->MaxDepth();
    const TCrawlOutcome outcome = Crawl(depth, reportCurrentSiteLinks);
    EXPECT_EQ(outcome.Fetched, Site->PagesUpTo(depth));
    std::map<std::string, std::string> expected;
    for (const auto& [target, kind] : Site->ReportedLinks(depth)) {
        // reportCurrentSiteLinks leaves out mail links and links to other hosts, so only the rest
        // are expected.
        if (kind != TFixtureLinkKind::External && kind != TFixtureLinkKind::Mail) {
            expected.emplace(Site->Url(target), *TypesOf(kind, target).begin());
        }
    }
    EXPECT_EQ(outcome.Reported, expected);
}
