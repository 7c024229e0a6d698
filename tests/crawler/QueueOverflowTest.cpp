/*
 * Checks the overflow that holds addresses beyond the download queue's limit: TUrlOverflow is fed
 * through Add and drained through TakeOldest, and the tests compare what comes back, in order,
 * with what went in and bound the bytes its arena keeps. A second test drives THttpDwnld with no
 * download slot to check its counts, its statistics and the emptying on reset and on stopping. The
 * last runs THttpScan against an in-process server with a queue limit of 10 and checks that each
 * linked page is requested once, and in link order when there is one slot.
 */
#include "crawler/UrlOverflow.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpDwnld.h"
#include "crawler/HttpScan.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// An expected overflow entry: the address plus the three fields of its TUrlObject; the defaulted
// equality lets gmock matchers compare whole entries.
struct TWaiting {
    std::string Address;
    std::string Referer;
    int Depth = 1;
    int Attempts = 0;

    bool operator==(const TWaiting&) const = default;
};

// Drains the overflow with TakeOldest until Empty reports true, copying each record back into a
// TWaiting, so the vector is in the order the overflow hands entries out and the overflow is left
// empty.
std::vector<TWaiting> TakeAll(TUrlOverflow& overflow) {
    std::vector<TWaiting> taken;
    while (!overflow.Empty()) {
        TWaiting entry;
        TUrlObject record;
        overflow.TakeOldest(entry.Address, record);
        entry.Referer = record.Referer;
        entry.Depth = record.Depth;
        entry.Attempts = record.Attempts;
        taken.push_back(entry);
    }
    return taken;
}

void Add(TUrlOverflow& overflow, const TWaiting& entry) {
    // TUrlObject is built by position as attempts, depth, referer; with two int fields, swapping
    // them here would still compile.
    overflow.Add(entry.Address, TUrlObject{entry.Attempts, entry.Depth, entry.Referer});
}

}  // namespace

TEST(UrlOverflowTest, EntriesComeBackOldestFirstWithTheirRecords) {
    // Runs of one referer, a referer met again after another, an empty referer and address.
    const std::vector<TWaiting> entries = {
        {"http://h/a1", "http://h/a", 2, 0}, {"http://h/a2", "http://h/a", 2, 0},
        {"http://h/b1", "http://h/b", 3, 0}, {"http://h/a3", "http://h/a", 2, 1},
        {"http://h/robots.txt", "", 4, 3},   {"", "http://h/c", 70000, 0},
        {"http://h/c1", "http://h/c", 5, 0},
    };
    TUrlOverflow overflow;
    EXPECT_TRUE(overflow.Empty());
    for (const TWaiting& entry : entries) {
        Add(overflow, entry);
    }
    // Count matches what was added, and draining returns every entry with its referer, depth and
    // attempts in insertion order, including the empty address and the depth of 70000.
    EXPECT_EQ(overflow.Count(), entries.size());
    EXPECT_THAT(TakeAll(overflow), ElementsAreArray(entries));
    EXPECT_EQ(overflow.Count(), 0u);

    // Entries added after everything was taken keep their own referer, also the one of the last
    // run before.
    const std::vector<TWaiting> later = {{"http://h/c2", "http://h/c", 6, 0},
                                         {"http://h/d1", "http://h/d", 6, 0}};
    for (const TWaiting& entry : later) {
        Add(overflow, entry);
    }
    EXPECT_THAT(TakeAll(overflow), ElementsAreArray(later));

    Add(overflow, later[0]);
    // Clear drops the waiting entry and releases the whole arena, and the overflow still accepts
    // and returns new entries afterwards.
    overflow.Clear();
    EXPECT_TRUE(overflow.Empty());
    EXPECT_EQ(overflow.ArenaBytes(), 0u);
    Add(overflow, later[1]);
    EXPECT_THAT(TakeAll(overflow), ElementsAreArray({later[1]}));
}

TEST(UrlOverflowTest, TheArenaStoresARefererOncePerRunAndDropsWhatWasTaken) {
    // A 300-character referer makes storing it once per run show clearly in the byte counts next
    // to the addresses.
    const std::string referer = "http://host.example/" + std::string(300, 'r') + ".html";
    auto address = [](int i) {
        return "http://host.example/pages/" + std::to_string(i) + std::string(60, 'a') + ".html";
    };
    // Every index used here, from 10000 to 30999, has five digits, so all addresses share this
    // length and byte counts can be computed from one of them.
    const std::size_t addressBytes = address(10000).size();
    TUrlOverflow overflow;
    for (int i = 10000; i < 11000; ++i) {
        overflow.Add(address(i), TUrlObject{0, 2, referer});
    }
    // One run of 1000 addresses under the same referer: the arena holds that referer once and each
    // address once.
    EXPECT_EQ(overflow.ArenaBytes(), referer.size() + 1000 * addressBytes);

    // A long run through the overflow: pages keep adding links while the oldest leave. What the
    // arena holds stays within its bound of the texts still waiting.
    int next = 11000;
    int taken = 10000;
    std::string takenAddress;
    TUrlObject record;
    // Each page adds 50 addresses under its own referer and takes the 50 oldest, so Count stays at
    // 1000 and the address check confirms first-in, first-out across runs.
    for (int page = 0; page < 400; ++page) {
        const std::string pageReferer = referer + std::to_string(page);
        for (int i = 0; i < 50; ++i) {
            overflow.Add(address(next++), TUrlObject{0, 3, pageReferer});
        }
        for (int i = 0; i < 50; ++i) {
            overflow.TakeOldest(takenAddress, record);
            ASSERT_EQ(takenAddress, address(taken++));
        }
        // 1000 waiting entries in runs of 50 span at most 21 referer runs while the first run of
        // 1000 is still being drained; the bound allows twice those bytes plus 64 KiB of slack.
        const std::size_t waitingBytes = overflow.Count() * addressBytes + 21 * pageReferer.size();
        ASSERT_LE(overflow.ArenaBytes(), 2 * waitingBytes + 64 * 1024) << "after page " << page;
    }
    // Taken indices end at 29999, which page 379 added (11000 + 50 × 379 + 49), so the last record
    // carries that page's referer.
    EXPECT_EQ(record.Referer, referer + "379");
    EXPECT_EQ(overflow.Count(), 1000u);
    TakeAll(overflow);
    // Once every entry is taken the arena holds nothing.
    EXPECT_EQ(overflow.ArenaBytes(), 0u);
}

// The download manager's side: the limit, the statistics and the emptying, without fetching.
TEST(QueueOverflowManagerTest, AddressesBeyondTheLimitWaitCountAndAreEmptiedWithTheQueue) {
    TEventLoop loop;
    THttpDwnld manager(loop);
    // A limit of 10 queued addresses and no download slot, so nothing is fetched and the extra
    // addresses stay in the overflow.
    manager.MaxQueueSize = 10;
    manager.ConcurrentDownloads = 0;
    std::vector<TCrawlStats> reported;
    manager.OnStats = [&](const TCrawlStats& stats) { reported.push_back(stats); };
    for (int i = 0; i < 25; ++i) {
        manager.AddUrl("http://127.0.0.1:1/p" + std::to_string(i) + ".html", "http://127.0.0.1:1/",
                       2, 0);
    }
    // QueueCount includes the overflow: 10 queued plus 15 waiting.
    EXPECT_EQ(manager.QueueCount(), 25);
    EXPECT_EQ(manager.OverflowCount(), 15);
    // Without a slot nothing leaves, and a crawl with waiting addresses never counts as idle.
    for (int tick = 0; tick < 15; ++tick) {
        manager.Step();
        ASSERT_TRUE(manager.UpdateStats()) << "tick " << tick;
    }
    ASSERT_FALSE(reported.empty());
    // The reported InQueue also counts the 15 overflow addresses.
    EXPECT_EQ(reported.back().InQueue, 25);
    EXPECT_EQ(manager.OverflowCount(), 15);

    // ResetStats empties both the queue and the overflow, as QueueCount counts both.
    manager.ResetStats();
    EXPECT_EQ(manager.QueueCount(), 0);

    for (int i = 0; i < 25; ++i) {
        manager.AddUrl("http://127.0.0.1:1/q" + std::to_string(i) + ".html", "", 2, 0);
    }
    // While stopping, AddUrl refuses new addresses, so the count stays at 25, and the next Step
    // empties queue and overflow.
    manager.SetStopping(true);
    manager.AddUrl("http://127.0.0.1:1/late.html", "", 2, 0);
    EXPECT_EQ(manager.QueueCount(), 25);
    manager.Step();
    EXPECT_EQ(manager.QueueCount(), 0);
    EXPECT_EQ(manager.OverflowCount(), 0);
    manager.SetStopping(false);
    manager.SetWorking(false);
}

// A crawl against an in-process site whose start page links to more pages than the queue holds.
class QueueOverflowCrawlTest : public ::testing::Test {
  protected:
    // Holds the results file that each case's scan writes.
    TTempFolder Folder{"sitewend-overflow"};
};

TEST_F(QueueOverflowCrawlTest, EveryLinkedPageIsFetchedOnceWhateverTheQueueLimit) {
    struct TCase {
        const char* Name;
        int ConcurrentDownloads;
        bool LeavesFirst;
        int Depth;  // 2: the 200 pages; 3: also one leaf below each of them
    };
    const TCase cases[] = {
        {"one slot, oldest first", 1, false, 2},
        {"six slots, leaves first", 6, true, 3},
    };
    // Twenty times the queue limit of 10, so most links must pass through the overflow.
    constexpr int Linked = 200;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestServer server;
        std::string index;
        std::vector<std::string> expectedOrder = {"/index.html"};
        for (int i = 0; i < Linked; ++i) {
            const std::string page = "/p" + std::to_string(i) + ".html";
            const std::string leaf = "/leaf" + std::to_string(i) + ".html";
            // The start page links to every page in index order, which is the expected fetch order
            // with one slot.
            index += "<a href=\"" + page + "\">" + std::to_string(i) + "</a>\n";
            // Links back to pages already met, and one leaf of its own.
            server.Page(page, 200, "text/html",
                        "<a href=\"/index.html\">home</a><a href=\"/p0.html\">first</a>"
                        "<a href=\"" +
                            leaf + "\">leaf</a>");
            server.Page(leaf, 200, "text/html", "<p>leaf</p>");
            expectedOrder.push_back(page);
        }
        server.Page("/index.html", 200, "text/html", index);

        TEventLoop loop;
        THttpScan scan(loop);
        scan.SetTickInterval(1);
        scan.SetEagerTicks(true);
        scan.SetProxyType(PROXY_DIRECT);
        scan.SetTimeOut(20);
        scan.SetFileOfResults((Folder / "results.txt").string());
        scan.SetMaxQueueSize(10);
        scan.SetConcurrentDownloads(c.ConcurrentDownloads);
        scan.SetLeavesFirst(c.LeavesFirst);
        scan.SetDepthSearchLevel(c.Depth);
        bool finished = false;
        int mostWaiting = 0;
        std::vector<std::string> errors;
        // The loop below runs until the scan reports it is no longer working.
        scan.OnWorking = [&](THttpScan&, bool working) { finished = !working; };
        // Only the first count, what waits in the queue, is kept, as its largest value over the
        // crawl.
        scan.OnUpdatedStats = [&](THttpScan&, int inQueue, int, int, int, int, int) {
            mostWaiting = std::max(mostWaiting, inQueue);
        };
        scan.OnError = [&](THttpScan&, const std::string& url, std::uint32_t code,
                           const std::string&) {
            errors.push_back(url + " " + std::to_string(code));
        };
        ASSERT_TRUE(scan.Start(server.Url("/index.html")));
        ASSERT_TRUE(loop.RunUntil([&] { return finished; }, 60s));

        EXPECT_THAT(errors, IsEmpty());
        // The statistics count what waits beyond the queue's limit.
        EXPECT_GT(mostWaiting, 100);
        for (int i = 0; i < Linked; ++i) {
            const std::string page = "/p" + std::to_string(i) + ".html";
            const std::string leaf = "/leaf" + std::to_string(i) + ".html";
            EXPECT_EQ(server.Hits(page), 1) << page;
            EXPECT_EQ(server.Hits(leaf), c.Depth >= 3 ? 1 : 0) << leaf;
        }
        EXPECT_EQ(server.Hits("/index.html"), 1);
        const std::vector<TSeenRequest> requests = server.Requests();
        // No request is repeated: the start page plus each page, and each leaf when depth 3
        // reaches them.
        EXPECT_EQ(requests.size(), c.Depth >= 3 ? 1u + 2 * Linked : 1u + Linked);
        if (!c.LeavesFirst && c.ConcurrentDownloads == 1) {
            // One slot fetches in queue order, and the overflow keeps that order.
            std::vector<std::string> order;
            for (const TSeenRequest& request : requests) {
                order.push_back(request.Path);
            }
            EXPECT_THAT(order, ElementsAreArray(expectedOrder));
        }
    }
}
