#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "search/base/AddressText.h"
#include "search/base/TextLines.h"
#include "search/cache/PageCache.h"
#include "search/lang/Constants.h"
#include "search/session/SearchSession.h"
#include "tests/support/FileText.h"
#include "tests/support/FixtureSite.h"
#include "tests/support/Nginx.h"
#include "tests/support/TempFolder.h"

using namespace std::chrono_literals;

namespace {

// A view that keeps the results and answers the cache question as told.
class TSiteView final : public TSearchView {
  public:
    void SearchReset() override { Results.clear(); }
    void HistoriesChanged(const std::vector<std::string>&,
                          const std::vector<std::string>&) override {}
    bool AskUseCache(const TCrawlRecord&) override {
        ++Questions;
        return UseCache;
    }
    void SearchStarted(TSearchKind kind) override { Kinds.push_back(kind); }
    void PageFound(const std::string& address) override {
        EXPECT_TRUE(Results.insert(address).second) << "listed twice: " << address;
    }
    void CrawlProgress(int, int, int, int, int, int) override {}
    void CacheSearchProgress(std::size_t, std::size_t) override {}
    void Message(const std::string& line) override { Messages.push_back(line); }
    void FetchFailed(const std::string& url, unsigned code, const std::string& reason) override {
        Messages.push_back(FetchFailureLine(url, code, reason));
    }
    void StatusChanged(const std::string& text) override { Status = text; }
    // A refusal also comes as a message line, which the tests check.
    void QueryRefused(const std::string&, int) override {}
    void Stopping() override {}
    void CloseNow() override {}
    void SearchFinished() override { Idle = true; }

    std::string Status;
    std::vector<std::string> Messages;
    std::set<std::string> Results;
    std::vector<TSearchKind> Kinds;  // of every search started, in order
    bool Idle = false;
    bool UseCache = false;
    int Questions = 0;
};

}  // namespace

// A whole search of a generated site served by a real nginx: the crawl fills the cache and the
// index, and a second search of the same start address answers from the cache alone.
TEST(SearchSite, ACrawlFillsTheCacheAndASecondSearchListsTheSamePagesFromIt) {
    const TTempFolder root("sitewend-search-site");
    std::filesystem::create_directories(root / "www");
    {
        TNginx server(root / "www");
        const TFixtureSite site(7, TFixtureShape{3, 4, 2}, server.Origin());
        site.Write(root / "www");

        TEventLoop loop;
        THttpScan crawler(loop);
        crawler.SetTickInterval(1);
        crawler.SetProxyType(PROXY_DIRECT);
        crawler.SetLinkScan(scanInitialSite);
        crawler.SetDepthSearchLevel(site.MaxDepth());
        TSiteView view;
        TSearchSession session(loop, crawler, view, [](std::string_view name) {
            return TConstants::BuiltIn().Text(name);
        });
        session.BindCrawler();

        TSearchRequest request;
        request.StartText = server.Url(site.StartPath());
        request.Query = "";  // every received page is listed
        request.CacheSetting = (root / "cache").string();
        ASSERT_EQ(session.BitBtn2Click(request), TSearchStart::Crawling);
        ASSERT_TRUE(loop.RunUntil([&] { return view.Idle; }, 60s));
        EXPECT_EQ(session.State(), TSearchState::Idle);

        // Every page of the site was received, cached and listed, a page reached only through a
        // META refresh included.
        std::set<std::string> expected;
        for (const std::string& path : site.PagesUpTo(site.MaxDepth())) {
            expected.insert(site.Url(path));
        }
        EXPECT_EQ(view.Results, expected);
        for (const std::string& address : expected) {
            EXPECT_TRUE(std::filesystem::is_regular_file(
                CacheFilePathOf(session.CacheDirPrefix(), address, false, false)))
                << address;
        }
        // The merged index, kept under the start key (a start page that is its folder's index
        // page shares the folder's), holds the start address and every reported page that was
        // cached.
        const std::string index =
            CacheFilePathOf(session.CacheDirPrefix(), session.CacheKey(), false, true);
        const auto lines = ReadTextLines(index);
        ASSERT_TRUE(lines.has_value());
        const std::set<std::string> indexed(lines->begin(), lines->end());
        EXPECT_EQ(indexed, expected);

        // The same search again, answered from the cache: no request reaches the server.
        server.ClearAccessLog();
        view.UseCache = true;
        view.Idle = false;
        const std::set<std::string> fromNetwork = view.Results;
        ASSERT_EQ(session.BitBtn2Click(request), TSearchStart::SearchingCache);
        ASSERT_TRUE(loop.RunUntil([&] { return view.Idle; }, 60s));
        EXPECT_EQ(session.State(), TSearchState::Idle);
        EXPECT_EQ(view.Questions, 1);
        EXPECT_EQ(view.Kinds,
                  (std::vector<TSearchKind>{TSearchKind::Crawl, TSearchKind::CacheSearch}));
        EXPECT_EQ(view.Results, fromNetwork);
        EXPECT_TRUE(server.AccessLog().empty());
        EXPECT_TRUE(view.Messages.empty()) << view.Messages.front();
    }
}

// One page, one key: the links of a page name two pages in two spellings each (a space and its
// escape; Cyrillic letters raw and escaped) and in upper case. The search lists each page once,
// by one readable address, caches it under that address, indexes it once, and a search from the
// cache lists the same pages without a request.
TEST(SearchSite, EverySpellingOfAnAddressIsOnePageInTheListTheIndexAndTheCache) {
    const TTempFolder root("sitewend-spellings");
    std::filesystem::create_directories(root / "www" / "d");
    {
        TNginx server(root / "www");
        const std::string origin = server.Origin();
        WriteFile(
            root / "www" / "index.html",
            "<a href=\"d/a b.html\">1</a> <a href=d/a%20b.html>2</a>"
            "<a href='d/\xD1\x81\xD1\x82.html'>3</a> <a href=\"D/../d/%d1%81%D1%82.html\">4</a>"
            "<a href=\"HTTP://127.0.0.1:" +
                std::to_string(server.Port()) + "/d/a%20b.html#x\">5</a>");
        WriteFile(root / "www" / "d" / "a b.html", "page a b");
        WriteFile(root / "www" / "d" / "\xD1\x81\xD1\x82.html", "page st");

        TEventLoop loop;
        THttpScan crawler(loop);
        crawler.SetTickInterval(1);
        crawler.SetProxyType(PROXY_DIRECT);
        TSiteView view;
        TSearchSession session(loop, crawler, view, [](std::string_view name) {
            return TConstants::BuiltIn().Text(name);
        });
        session.BindCrawler();
        TSearchRequest request;
        request.StartText = "HTTP://127.0.0.1:" + std::to_string(server.Port());
        request.Query = "page";
        request.CacheSetting = (root / "cache").string();
        ASSERT_EQ(session.BitBtn2Click(request), TSearchStart::Crawling);
        ASSERT_TRUE(loop.RunUntil([&] { return view.Idle; }, 60s));
        EXPECT_EQ(session.State(), TSearchState::Idle);

        const std::set<std::string> pages = {origin + "/d/a%20b.html",
                                             origin + "/d/\xD1\x81\xD1\x82.html"};
        EXPECT_EQ(view.Results, pages);
        EXPECT_EQ(session.StartAddress(), origin + "/");
        std::set<std::string> requested;
        for (const TNginxRequest& line : server.AccessLog()) {
            EXPECT_TRUE(requested.insert(line.Path).second) << "requested twice: " << line.Path;
            EXPECT_EQ(line.Status, 200) << line.Path;
        }
        EXPECT_EQ(requested, (std::set<std::string>{"/", "/d/a%20b.html", "/d/%D1%81%D1%82.html"}));
        for (const std::string& address : pages) {
            EXPECT_TRUE(std::filesystem::is_regular_file(
                CacheFilePathOf(session.CacheDirPrefix(), address, false, false)))
                << address;
        }
        const auto lines = ReadTextLines(
            CacheFilePathOf(session.CacheDirPrefix(), session.StartAddress(), false, true));
        ASSERT_TRUE(lines.has_value());
        std::set<std::string> indexed(lines->begin(), lines->end());
        EXPECT_EQ(lines->size(), indexed.size());
        indexed.erase(session.StartAddress());
        EXPECT_EQ(indexed, pages);

        server.ClearAccessLog();
        view.UseCache = true;
        view.Idle = false;
        request.StartText = origin;
        ASSERT_EQ(session.BitBtn2Click(request), TSearchStart::SearchingCache);
        ASSERT_TRUE(loop.RunUntil([&] { return view.Idle; }, 60s));
        EXPECT_EQ(session.State(), TSearchState::Idle);
        EXPECT_EQ(view.Kinds,
                  (std::vector<TSearchKind>{TSearchKind::Crawl, TSearchKind::CacheSearch}));
        EXPECT_EQ(view.Results, pages);
        EXPECT_TRUE(server.AccessLog().empty());
    }
}

// A new crawl of a cached site asks for each page with the validators its record keeps: the
// server answers 304 for every unchanged page, whose cached copy is then listed and followed like
// a received page, and sends only the changed page whole, which replaces its cached copy.
TEST(SearchSite, ARecrawlTakesUnchangedPagesFromTheCacheAndFetchesOnlyChangedOnes) {
    const TTempFolder root("sitewend-recrawl");
    std::filesystem::create_directories(root / "www");
    TNginx server(root / "www");
    const TFixtureSite site(11, TFixtureShape{3, 3, 2}, server.Origin());
    site.Write(root / "www");

    TEventLoop loop;
    THttpScan crawler(loop);
    crawler.SetProxyType(PROXY_DIRECT);
    crawler.SetLinkScan(scanInitialSite);
    crawler.SetDepthSearchLevel(site.MaxDepth());
    TSiteView view;
    TSearchSession session(loop, crawler, view,
                           [](std::string_view name) { return TConstants::BuiltIn().Text(name); });
    session.BindCrawler();
    TSearchRequest request;
    request.StartText = server.Url(site.StartPath());
    request.Query = "";
    request.CacheSetting = (root / "cache").string();

    ASSERT_EQ(session.BitBtn2Click(request), TSearchStart::Crawling);
    ASSERT_TRUE(loop.RunUntil([&] { return view.Idle; }, 60s));
    const std::set<std::string> firstResults = view.Results;
    ASSERT_GT(firstResults.size(), 3u);
    const std::size_t firstRequests = server.AccessLog().size();

    // One page grows (so its ETag changes whatever the clock says).
    const std::string changedPath = *site.PagesUpTo(site.MaxDepth()).rbegin();
    const std::filesystem::path changedFile = root / "www" / changedPath.substr(1);
    WriteFile(changedFile, ReadFile(changedFile) + "<p>an egret arrived</p>");

    server.ClearAccessLog();
    view.Idle = false;
    view.UseCache = false;
    ASSERT_EQ(session.BitBtn2Click(request), TSearchStart::Crawling);
    ASSERT_TRUE(loop.RunUntil([&] { return view.Idle; }, 60s));
    EXPECT_EQ(view.Results, firstResults);
    EXPECT_TRUE(view.Messages.empty()) << view.Messages.front();

    const auto log = server.WaitForAccessLog(firstRequests);
    EXPECT_EQ(log.size(), firstRequests);
    int notModified = 0;
    for (const TNginxRequest& line : log) {
        if (line.Path == changedPath) {
            EXPECT_EQ(line.Status, 200);
        } else if (line.Status == 304) {
            ++notModified;
        }
    }
    EXPECT_EQ(notModified, static_cast<int>(firstResults.size()) - 1);
    const std::string cached =
        ReadFile(CacheFilePathOf(session.CacheDirPrefix(), site.Url(changedPath), false, false));
    EXPECT_NE(cached.find("an egret arrived"), std::string::npos);
}

// nginx answers a folder's address with the folder's index.html: a page linking to "index.html"
// and "./" reaches one page under two addresses, which both kinds of search list once. An index
// page that is not the one nginx serves for the folder has a body of its own and is listed too.
TEST(SearchSite, AFolderAndTheIndexPageItServesAreListedOnce) {
    const TTempFolder root("sitewend-index-pages");
    std::filesystem::create_directories(root / "www" / "sub");
    std::filesystem::create_directories(root / "www" / "other");
    WriteFile(root / "www" / "index.html",
              "<p>river</p><a href=\"index.html\">home</a> <a href=\"./\">here</a>"
              " <a href=\"sub/index.html\">sub</a> <a href=\"sub/\">sub again</a>"
              " <a href=\"other/\">other</a> <a href=\"other/index.htm\">other index</a>");
    WriteFile(root / "www" / "sub" / "index.html", "<p>river sub</p>");
    WriteFile(root / "www" / "other" / "index.html", "<p>river other</p>");
    WriteFile(root / "www" / "other" / "index.htm", "<p>river other, an older copy</p>");
    TNginx server(root / "www");
    const std::string origin = server.Origin();

    TEventLoop loop;
    THttpScan crawler(loop);
    crawler.SetTickInterval(1);
    crawler.SetProxyType(PROXY_DIRECT);
    TSiteView view;
    TSearchSession session(loop, crawler, view,
                           [](std::string_view name) { return TConstants::BuiltIn().Text(name); });
    session.BindCrawler();
    TSearchRequest request;
    request.StartText = origin + "/";
    request.Query = "river";
    request.CacheSetting = (root / "cache").string();

    for (const bool fromCache : {false, true}) {
        SCOPED_TRACE(fromCache ? "cache search" : "crawl");
        view.UseCache = fromCache;
        view.Idle = false;
        ASSERT_EQ(session.BitBtn2Click(request),
                  fromCache ? TSearchStart::SearchingCache : TSearchStart::Crawling);
        ASSERT_TRUE(loop.RunUntil([&] { return view.Idle; }, 60s));
        std::set<std::string> listed = view.Results;
        // "/sub/" and "/sub/index.html" come in the order their fetches end: one of them stays.
        const bool subFolder = listed.count(origin + "/sub/") == 1;
        EXPECT_EQ(listed,
                  (std::set<std::string>{origin + "/",
                                         subFolder ? origin + "/sub/" : origin + "/sub/index.html",
                                         origin + "/other/", origin + "/other/index.htm"}));
        EXPECT_TRUE(view.Messages.empty()) << view.Messages.front();
    }
    // Every address was fetched once, the repeats included.
    std::set<std::string> requested;
    for (const TNginxRequest& line : server.AccessLog()) {
        requested.insert(line.Path);
    }
    EXPECT_EQ(requested, (std::set<std::string>{"/", "/index.html", "/sub/", "/sub/index.html",
                                                "/other/", "/other/index.htm"}));
}
