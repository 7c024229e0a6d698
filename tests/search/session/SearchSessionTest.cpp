/*
 * Checks a search session as a front end drives it, through a fake view that records each callback
 * the session makes into a journal. The fixture ties a session to a crawler on a private event
 * loop, a local HTTP test server and a temporary cache folder. Each test presses the search button
 * (BitBtn2Click) or the stop button (BitBtn4Click) and runs the loop until the view hears the
 * finish. Other suites check, without a crawl, the parts a search is built on: start-address
 * parsing, directory index pages, progress texts and pacing, the threaded cache search with its
 * journal sink, the cache start key and the crawl record. A test's AfterCall hook is cleared in
 * TearDown before any crawler still running is stopped, so late events never reach locals of a
 * finished test.
 */
#include "search/session/SearchSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "search/base/TextLines.h"
#include "search/cache/CacheFileReader.h"
#include "search/cache/CacheIndexLock.h"
#include "search/cache/CrawlRecord.h"
#include "search/cache/PageCache.h"
#include "search/cache/StartKey.h"
#include "search/lang/Constants.h"
#include "search/session/CacheSearch.h"
#include "search/session/DirectoryPages.h"
#include "search/session/ProgressPace.h"
#include "search/session/ProgressText.h"
#include "search/settings/History.h"
#include "search/text/PageMatcher.h"
#include "tests/support/FileText.h"
#include "tests/support/RawServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// A cache search for one query.
TCacheSearchQuery CacheQuery(const std::string& query, bool isRegex, bool stripTags) {
    // Only the query list, its regex flag and tag stripping are set; the rest keeps its defaults.
    // TVSearchThread and the single-threaded reference pass both take this same value.
    TCacheSearchQuery cacheQuery;
    cacheQuery.Queries.Queries = {query};
    cacheQuery.Queries.IsRegex = isRegex;
    cacheQuery.StripTags = stripTags;
    return cacheQuery;
}

// Expected texts come from the built-in language, the same lookup the session is given, so a test
// compares against exactly what the session prints.
std::string Text(std::string_view name) {
    return TConstants::BuiltIn().Text(name);
}

// A crawl lists pages in the order their fetches end, so tests that don't depend on order compare
// sorted copies.
std::vector<std::string> Sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

// A view that keeps what it is told and writes every event, in order, to a journal as
// "kind argument".
class TFakeView final : public TSearchView {
  public:
    // Clearing here keeps Results to the pages of the latest search only, which lets a test
    // compare it with an earlier list to see that a refused press kept the last results.
    void SearchReset() override {
        Results.clear();
        Record("reset", "");
    }
    void HistoriesChanged(const std::vector<std::string>& sites,
                          const std::vector<std::string>&) override {
        // Only the first site is journaled; tests expect it to be the address just searched, in
        // its completed form.
        Record("histories", sites.empty() ? "" : sites.front());
    }
    // The answer picks the search: true searches the cache, false crawls again. The journal keeps
    // the page count the question showed, and AskedCrawl keeps the whole record.
    bool AskUseCache(const TCrawlRecord& crawl) override {
        Record("ask", std::to_string(crawl.Pages));
        AskedCrawl = crawl;
        return Answer;
    }
    void SearchStarted(TSearchKind kind) override {
        Record("started", kind == TSearchKind::Crawl ? "crawl" : "cache");
    }
    void PageFound(const std::string& address) override {
        Results.push_back(address);
        Record("page", address);
    }
    void CrawlProgress(int inQueue, int downloading, int toAnalyze, int done, int retries,
                       int errors) override {
        // The six counts are joined as CountsText does, so tests can compare them with the raw
        // statistics the fixture records.
        Record("crawl", CountsText({inQueue, downloading, toAnalyze, done, retries, errors}));
    }
    void CacheSearchProgress(std::size_t lineNumber, std::size_t lineCount) override {
        Record("cache", std::to_string(lineNumber) + "/" + std::to_string(lineCount));
    }
    void Message(const std::string& line) override {
        Messages.push_back(line);
        Record("message", line);
    }
    // Kept as its line in Messages too, as the window's message list shows it.
    void FetchFailed(const std::string& url, unsigned code, const std::string& reason) override {
        Messages.push_back(FetchFailureLine(url, code, reason));
        // The journal keeps the parts as given, so tests can check the code and the reason apart
        // from the message line.
        Record("failed", url + " " + std::to_string(code) + " " + reason);
    }
    void StatusChanged(const std::string& text) override {
        Status = text;
        Record("status", text);
    }
    // The offset follows " @", so a refusal that names no position reads "@-1".
    void QueryRefused(const std::string& message, int offset) override {
        Record("refused", message + " @" + std::to_string(offset));
    }
    void Stopping() override { Record("stopping", ""); }
    void CloseNow() override { Record("close", ""); }
    void SearchFinished() override {
        // Search and WaitForFinish wait for this count to grow, not for a flag, so one view serves
        // several searches in a row.
        ++Finishes;
        Record("finished", "");
    }

    // The numbers, one blank apart.
    static std::string CountsText(const std::vector<int>& counts) {
        // A blank goes before each number but the first: {1, 22, 333} gives "1 22 333", and an
        // empty list gives an empty text.
        std::string text;
        for (const int count : counts) {
            text += (text.empty() ? "" : " ") + std::to_string(count);
        }
        return text;
    }
    // The arguments of the calls of one kind, in order.
    std::vector<std::string> Calls(std::string_view kind) const {
        std::vector<std::string> arguments;
        // The blank after the kind keeps "cache" from matching a longer kind that starts with it,
        // and gives "" for calls recorded without an argument.
        const std::string prefix = std::string(kind) + " ";
        for (const std::string& entry : Journal) {
            if (entry.starts_with(prefix)) {
                arguments.push_back(entry.substr(prefix.size()));
            }
        }
        return arguments;
    }
    // Index of the first journal entry equal to entry at or after from; Journal.size() if none.
    std::size_t Find(const std::string& entry, std::size_t from = 0) const {
        // from must not exceed Journal.size(). A missing entry gives Journal.size(), so in
        // EXPECT_LT comparisons it sorts after every entry that is present.
        const auto at =
            std::find(Journal.begin() + static_cast<std::ptrdiff_t>(from), Journal.end(), entry);
        return static_cast<std::size_t>(at - Journal.begin());
    }

    std::vector<std::string> Journal;
    std::string Status;  // the last StatusChanged
    std::vector<std::string> Messages;
    std::vector<std::string> Results;
    bool Answer = false;
    TCrawlRecord AskedCrawl;  // what the last question told
    int Finishes = 0;
    // Runs after each recorded call, so a test can act at an exact moment of a search.
    std::function<void(const std::string& kind, const std::string& argument)> AfterCall;

  private:
    // AfterCall runs after the entry is appended, so anything it does to the session (a stop, a
    // close) is journaled after the call that set it off.
    void Record(const std::string& kind, const std::string& argument) {
        Journal.push_back(kind + " " + argument);
        if (AfterCall) {
            AfterCall(kind, argument);
        }
    }
};

// The root links a, b and deep//d, and a links c, so a crawl reaches five pages, of which a and c
// hold "needle". The doubled slash checks that an empty path segment is kept in the cache and the
// index.
const std::string RootPage =
    "<html><body>Start <a href=\"a.html\">a</a> <a href=\"b.html\">b</a>"
    " <a href=\"deep//d.html\">d</a></body></html>";
const std::string PageA = "<p>the needle is here</p> <a href=\"c.html\">c</a>";
const std::string PageB = "<p>only hay</p>";
const std::string PageC = "<b>needle</b>";
const std::string PageD = "<i>hay again</i>";

// A session bound to a crawler on a private loop, a small site on the test server and a cache
// folder of its own.
class SearchSessionTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so Loop and View exist before Crawler and Session
    // take them.
    SearchSessionTest() : Crawler(Loop), Session(Loop, Crawler, View, Text) {}

    void SetUp() override {
        // A tick interval of 1 and a direct connection keep crawls short and local; the timeout of
        // 20 bounds a fetch that hangs.
        Crawler.SetTickInterval(1);
        Crawler.SetProxyType(PROXY_DIRECT);
        Crawler.SetTimeOut(20);
        // BindCrawler installs the session's handlers on the crawler. The statistics handler is
        // wrapped only afterwards, so the wrapper can call the session's handler.
        Session.BindCrawler();
        // The session's handler is copied and called inside the wrapper, so the session still
        // reports progress while Stats records each raw event in order.
        TOnUpdatedStats shown = Crawler.OnUpdatedStats;
        Crawler.OnUpdatedStats = [this, shown](THttpScan& sender, int q, int d, int a, int done,
                                               int r, int e) {
            Stats.push_back({q, d, a, done, r, e});
            shown(sender, q, d, a, done, r, e);
        };
        Server.Page("/", 200, "text/html", RootPage);
        Server.Page("/a.html", 200, "text/html", PageA);
        Server.Page("/b.html", 200, "text/html", PageB);
        Server.Page("/c.html", 200, "text/html", PageC);
        Server.Page("/deep//d.html", 200, "text/html", PageD);
    }

    void TearDown() override {
        // Cleared before the crawler is stopped, so the stopping crawl's late events cannot call a
        // hook that captured locals of the finished test body.
        View.AfterCall = nullptr;
        // A crawl still running would go on using the server, view and session while they are
        // destroyed. Waiting up to 30 s for it to end lets the members go down with nothing in
        // flight.
        if (Crawler.IsRunning()) {
            Crawler.Stop();
            Loop.RunUntil([this] { return !Crawler.IsRunning(); }, 30s);
        }
    }

    std::string Address(const std::string& path) const { return Server.Url(path); }
    std::string CacheDir() const { return (Folder / "Cache").string(); }
    // Both paths come from CacheFilePathOf with the cache prefix, as the session builds them, so
    // tests look where the session writes. They differ only in the last flag.
    std::string PagePath(const std::string& address) const {
        return CacheFilePathOf(CacheDir() + "/", address, false, false);
    }
    std::string IndexPath() const {
        return CacheFilePathOf(CacheDir() + "/", Address("/"), false, true);
    }

    // CacheSetting is the temporary folder; the session keeps its cache in that folder's Cache
    // subfolder, which CacheDir names.
    TSearchRequest Request(const std::string& query) const {
        TSearchRequest request;
        request.StartText = Address("/");
        request.Query = query;
        request.CacheSetting = Folder.string();
        return request;
    }

    // Presses the search button (LastStart keeps what it started) and runs the loop until the
    // search has finished.
    bool Search(const TSearchRequest& request) {
        // The finish count is taken before the press, so a finish told during BitBtn2Click itself
        // still counts.
        const int finishes = View.Finishes;
        LastStart = Session.BitBtn2Click(request);
        return WaitForFinish(finishes);
    }
    bool WaitForFinish(int finishesBefore) {
        // RunUntil gives false when 60 s pass without a new finish; callers turn that into a test
        // failure with ASSERT_TRUE.
        return Loop.RunUntil([&] { return View.Finishes > finishesBefore; }, 60s);
    }

    // Slow pages: the root links to count pages that each take a while to answer.
    void UseSlowSite(int count) {
        // The root itself answers at once, so a search with an empty query lists it almost at
        // once, while the slow pages keep the crawl running. Tests use that moment to stop or
        // close it.
        std::string root = "<html>";
        for (int i = 0; i < count; ++i) {
            const std::string path = "/slow/" + std::to_string(i) + ".html";
            root += "<a href=\"" + path + "\">x</a>";
            Server.Handle(path, [](const httplib::Request&, httplib::Response& response) {
                // Each slow page holds up the server's handler for 400 ms, so with several links
                // the crawl is still fetching long after the first result.
                std::this_thread::sleep_for(400ms);
                response.set_content("<p>late needle</p>", "text/html");
            });
        }
        Server.Page("/", 200, "text/html", root + "</html>");
    }

    // An index of count lines for the start address, each with its cached page; returns the
    // index's content.
    std::string UseCachedSite(int count) {
        // The pages hold no "needle" and the index is written directly, so a cache search can run
        // with no crawl before it; with an empty query every line is listed.
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            lines.push_back(Address("/p" + std::to_string(i) + ".html"));
            WriteFile(PagePath(lines.back()), "<p>cached page</p>");
        }
        const std::string content = JoinTextLines(lines);
        WriteFile(IndexPath(), content);
        return content;
    }

    TTempFolder Temp{"sitewend-session"};  // goes after everything that may write into it
    TEventLoop Loop;
    TTestServer Server;
    TFakeView View;
    THttpScan Crawler;
    TSearchSession Session;
    // Declared after Temp, so Temp.Path() is ready when this is set.
    fs::path Folder = Temp.Path();
    // The raw statistics events in the order the crawler sent them, filled by the wrapper set up
    // in SetUp.
    std::vector<std::vector<int>> Stats;
    // What the last Search call's press returned; NotStarted until one ran.
    TSearchStart LastStart = TSearchStart::NotStarted;
};

struct TTextCase {
    std::string_view Input;
    std::string_view Expected;
};

TEST(SearchSessionAddressTest, NormaliseStartAddressCompletesTheScheme) {
    const TTextCase cases[] = {
        {"http://", "http://"},
        {"HTTP://", "HTTP://"},
        {"site", "http://site"},
        {"site\\docs\\a.html", "http://site/docs/a.html"},
        {"http://site?x", "http://site?x"},
        {"Http://Site/A", "Http://Site/A"},
        {"ftp://site", "ftp://site"},
        {"http:\\\\site\\a", "http://site/a"},
        {" site", "http:// site"},
        {"http:/", "http://http:/"},
        {"http:// ", "http:// "},
    };
    for (const TTextCase& c : cases) {
        EXPECT_EQ(NormaliseStartAddress(c.Input), c.Expected) << c.Input;
    }
}

TEST_F(SearchSessionTest, StartAddressFormsAreCompletedBeforeTheSearch) {
    // Every fetch goes to the test server as a proxy, so no name is looked up.
    Crawler.SetProxyType(PROXY_USEPROXY);
    // With the test server as the proxy, even made-up hosts such as "site" give a crawl that the
    // tests can stop, rather than a failed name lookup.
    Crawler.SetProxyAddress("127.0.0.1");
    Crawler.SetProxyPort(Server.Port());
    struct TFormCase {
        std::string Typed;
        std::string Address;
        std::string Host;
        std::string Path;
    };
    // Unlike NormaliseStartAddress, the session trims blanks, lower-cases the scheme and host,
    // drops the default port 80, the fragment and dot segments ("/a/./b/../c.html" gives
    // "/a/c.html") and adds "/" before a bare query. StartPath is the address without its last
    // segment and with no trailing slash.
    const TFormCase cases[] = {
        {"site", "http://site/", "site", "http://site"},
        {"site\\docs\\a.html", "http://site/docs/a.html", "site", "http://site/docs"},
        {"http://site/dir/page.html", "http://site/dir/page.html", "site", "http://site/dir"},
        {"http://site?x", "http://site/?x", "site", "http://site"},
        {"http://site?", "http://site/?", "site", "http://site"},
        {"HTTP://Site:80/a/./b/../c.html#top", "http://site/a/c.html", "site", "http://site/a"},
        {"  \thttp://site", "http://site/", "site", "http://site"},
        {" site ", "http://site/", "site", "http://site"},
    };
    for (const TFormCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        TSearchRequest request = Request("needle");
        request.StartText = c.Typed;
        const int finishes = View.Finishes;
        // The press may start a crawl; the addresses and histories are checked right after it,
        // before the loop runs.
        const TSearchStart start = Session.BitBtn2Click(request);
        EXPECT_EQ(Session.StartAddress(), c.Address);
        EXPECT_EQ(Session.StartHost(), c.Host);
        EXPECT_EQ(Session.StartPath(), c.Path);
        // The site history's newest entry and the last histories call both name the completed
        // address, not the typed text.
        ASSERT_FALSE(Session.SiteHistory().empty());
        EXPECT_EQ(Session.SiteHistory().front(), c.Address);
        EXPECT_EQ(View.Calls("histories").back(), c.Address);
        // The index file's folders exist from the search start on.
        EXPECT_TRUE(fs::is_directory(
            fs::path(CacheFilePathOf(CacheDir() + "/", c.Address, false, true)).parent_path()));
        // Only a crawl needs stopping; the loop then runs to its finish, so the next case starts
        // with an idle session.
        if (start == TSearchStart::Crawling) {
            Session.BitBtn4Click();
            ASSERT_TRUE(WaitForFinish(finishes));
        }
        EXPECT_EQ(Session.State(), TSearchState::Idle);
    }
}

TEST(SearchSessionAddressTest, WebAddressesAreTheHttpAndHttpsOnesAndThoseWithoutAScheme) {
    struct TAddressCase {
        std::string_view Typed;
        bool WebAddress;
    };
    const TAddressCase cases[] = {
        {"example.com", true},
        {"example.com:8080/x", true},
        {"localhost:8080", true},
        {"localhost:8080?q=1", true},
        {"127.0.0.1/x", true},
        {"HTTP://Example.com", true},
        {"https://x/", true},
        {"hTTpS://x/", true},
        {"http://", true},
        {"http:\\\\site\\a", true},
        {"site\\docs\\a.html", true},
        {"  http://site/ ", true},
        {"[::1]:8080/", true},
        {"/local/path", true},
        {"htp:/x", false},
        {"ftp://h/", false},
        {"file:///etc", false},
        {"javascript:x", false},
        {"http:/x", false},
        {"http:x", false},
        {"http:\\x", false},
        {"mailto:someone@example.com", false},
        {"localhost:80x", false},
        {"site:", false},
        {" \thtp:/x ", false},
    };
    for (const TAddressCase& c : cases) {
        EXPECT_EQ(NamesWebAddress(c.Typed), c.WebAddress) << c.Typed;
    }
}

TEST_F(SearchSessionTest, StartTextThatIsNoWebAddressIsRefusedBeforeAnythingStarts) {
    struct TRefusedCase {
        std::string Typed;
        std::string Told;
    };
    // Three kinds of refusal: a blank text names no address. A scheme that is not for the web is
    // told with the trimmed text (" http:x\t" shows "http:x"). A web address that cannot be read
    // (empty host, an unclosed bracket, a port above 65535, a blank in the host) is told with the
    // text as typed.
    const TRefusedCase cases[] = {
        {"", Text("NO_START_ADDRESS")},
        {"   ", Text("NO_START_ADDRESS")},
        {" \t\r\n ", Text("NO_START_ADDRESS")},
        {"htp:/x", Text("NOT_WEB_ADDRESS") + "htp:/x"},
        {"ftp://h/", Text("NOT_WEB_ADDRESS") + "ftp://h/"},
        {"file:///etc", Text("NOT_WEB_ADDRESS") + "file:///etc"},
        {"javascript:x", Text("NOT_WEB_ADDRESS") + "javascript:x"},
        {"http:/x", Text("NOT_WEB_ADDRESS") + "http:/x"},
        {" http:x\t", Text("NOT_WEB_ADDRESS") + "http:x"},
        // Web addresses that cannot be read leave no trace either.
        {"http://", Text("BAD_ADDRESS") + "http://"},
        {"HTTPS://", Text("BAD_ADDRESS") + "HTTPS://"},
        {"http://[::1", Text("BAD_ADDRESS") + "http://[::1"},
        {"http://site:99999/", Text("BAD_ADDRESS") + "http://site:99999/"},
        {"site:70000", Text("BAD_ADDRESS") + "site:70000"},
        {"http://a b/", Text("BAD_ADDRESS") + "http://a b/"},
    };
    for (const TRefusedCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        // Cleared for each case, so ElementsAre sees only this press's two calls.
        View.Journal.clear();
        TSearchRequest request = Request("needle");
        request.StartText = c.Typed;
        EXPECT_EQ(Session.BitBtn2Click(request), TSearchStart::Refused);
        EXPECT_EQ(Session.State(), TSearchState::Idle);
        // The reason, on the status line and in the message list, and nothing else.
        EXPECT_THAT(View.Journal, ElementsAre("status " + c.Told, "message " + c.Told));
    }
    // Non-empty constants keep the prefix comparisons above from passing on an empty text.
    EXPECT_FALSE(Text("NO_START_ADDRESS").empty());
    EXPECT_FALSE(Text("NOT_WEB_ADDRESS").empty());
    EXPECT_FALSE(Text("BAD_ADDRESS").empty());
    // The loop runs for a while so any event a refusal had queued would appear; the journal still
    // holds only the last case's two entries.
    Loop.RunUntil([] { return false; }, 50ms);
    EXPECT_EQ(View.Journal.size(), 2u);
    EXPECT_THAT(Session.SiteHistory(), IsEmpty());
    EXPECT_THAT(Session.QueryHistory(), IsEmpty());
    // No refused text reached the session's address: it still reads ":" as before any search.
    EXPECT_EQ(Session.StartAddress(), ":");
    // No cache folder, no histories, no crawl and no request: each refusal comes before anything
    // is written or fetched.
    EXPECT_FALSE(fs::exists(CacheDir()));
    EXPECT_FALSE(Crawler.IsRunning());
    EXPECT_EQ(Server.Requests().size(), 0u);
}

TEST_F(SearchSessionTest, RefusedStartTextKeepsTheLastSearch) {
    ASSERT_TRUE(Search(Request("needle")));
    const std::vector<std::string> results = View.Results;
    ASSERT_FALSE(results.empty());
    TSearchRequest request = Request("other");
    request.StartText = "htp:/x";
    // The refused press must touch nothing: not the address, not the results (no reset reached the
    // view), not either history.
    EXPECT_EQ(Session.BitBtn2Click(request), TSearchStart::Refused);
    EXPECT_EQ(Session.StartAddress(), Address("/"));
    EXPECT_EQ(View.Results, results);
    EXPECT_THAT(Session.SiteHistory(), ElementsAre(Address("/")));
    EXPECT_THAT(Session.QueryHistory(), ElementsAre("needle"));
}

TEST_F(SearchSessionTest, CrawlCachesEveryPageListsTheHitsAndMergesTheIndex) {
    ASSERT_TRUE(Search(Request("needle")));

    // Only a and c hold "needle"; the root, b and d are fetched and cached but not listed.
    EXPECT_THAT(Sorted(View.Results), ElementsAre(Address("/a.html"), Address("/c.html")));
    // Each page's file holds the body byte for byte as the server sent it, including the page
    // under the doubled slash.
    const std::pair<std::string, std::string> pages[] = {
        {Address("/"), RootPage},    {Address("/a.html"), PageA},       {Address("/b.html"), PageB},
        {Address("/c.html"), PageC}, {Address("/deep//d.html"), PageD},
    };
    for (const auto& [address, body] : pages) {
        EXPECT_EQ(ReadFile(PagePath(address)), body) << address;
    }
    // Found links are written tidied; the merge adds the start address, sorts and keeps pages.
    EXPECT_EQ(ReadFile(IndexPath()),
              JoinTextLines({Address("/"), Address("/a.html"), Address("/b.html"),
                             Address("/c.html"), Address("/deep//d.html")}));
    // The copy of the index kept for the merge is removed once the merge is done.
    EXPECT_FALSE(fs::exists(CacheIndexBackupPathOf(IndexPath())));
    // The session's cache prefix is the Cache subfolder of CacheSetting, ending in a slash.
    EXPECT_EQ(Session.CacheDirPrefix(), CacheDir() + "/");
    EXPECT_EQ(LastStart, TSearchStart::Crawling);
    EXPECT_EQ(Session.State(), TSearchState::Idle);
    EXPECT_FALSE(Session.SearchWorking());
    EXPECT_FALSE(Session.CacheSearchRunning());
}

TEST_F(SearchSessionTest, CrawlTellsItsStartProgressPagesAndFinishInOrder) {
    std::vector<TSearchState> statesAtStart;
    // Records the state at the moment the view hears the start, to show that the session already
    // reads Crawling when it tells the view.
    View.AfterCall = [&](const std::string& kind, const std::string&) {
        if (kind == "started") {
            statesAtStart.push_back(Session.State());
        }
    };
    ASSERT_TRUE(Search(Request("needle")));
    EXPECT_EQ(LastStart, TSearchStart::Crawling);

    // The start: reset, histories, then the crawl's start, each once.
    const std::size_t reset = View.Find("reset ");
    const std::size_t histories = View.Find("histories " + Address("/"));
    const std::size_t started = View.Find("started crawl");
    EXPECT_LT(reset, histories);
    EXPECT_LT(histories, started);
    EXPECT_THAT(View.Calls("reset"), ElementsAre(""));
    EXPECT_THAT(View.Calls("started"), ElementsAre("crawl"));
    EXPECT_THAT(statesAtStart, ElementsAre(TSearchState::Crawling));
    // Pages come between the start and the finish, which ends the journal. (The crawler's
    // counts are reset, and told, as the crawl starts.)
    EXPECT_GT(View.Find("page " + Address("/a.html")), started);
    ASSERT_FALSE(View.Journal.empty());
    EXPECT_EQ(View.Journal.back(), "finished ");
    EXPECT_EQ(View.Finishes, 1);
    EXPECT_EQ(Session.State(), TSearchState::Idle);
    // A clean crawl says nothing else: no status, no message, no question, no close, no stop.
    for (const char* kind : {"status", "message", "ask", "close", "stopping", "cache"}) {
        EXPECT_THAT(View.Calls(kind), IsEmpty()) << kind;
    }

    // One progress event per statistics event, with its numbers in their order.
    ASSERT_FALSE(Stats.empty());
    // The view's crawl progress calls must equal the recorded statistics one for one and in order,
    // so the session drops or reorders none of them here.
    std::vector<std::string> counts;
    for (const std::vector<int>& s : Stats) {
        counts.push_back(TFakeView::CountsText(s));
    }
    EXPECT_EQ(View.Calls("crawl"), counts);
    // The first event has nothing queued, downloading or waiting for analysis. The last ends with
    // five pages done and no retries or errors, the five pages of the site.
    EXPECT_EQ(View.Calls("crawl").front().substr(0, 6), "0 0 0 ");
    EXPECT_TRUE(View.Calls("crawl").back().ends_with(" 5 0 0")) << View.Calls("crawl").back();
}

TEST_F(SearchSessionTest, StatisticsPassTheirNumbersInOrder) {
    // Numbers that differ in every place show that HttpScan2UpdatedStats passes them on in their
    // order.
    Session.HttpScan2UpdatedStats(1, 22, 333, 4, 55, 6);
    EXPECT_THAT(View.Calls("crawl"), ElementsAre("1 22 333 4 55 6"));
}

TEST(SearchSessionProgressTextTest, ProgressLinesUseThreeBlankSeparators) {
    // Each number but the last is followed by three blanks: 1, 22, 333 give the IN_QUEUE text and
    // "1   ", the DONWLOADING text and "22   ", then the TO_ANALYZE text and "333".
    const TConstantLookup text = [](std::string_view name) { return Text(name); };
    EXPECT_EQ(
        CrawlProgressLine1(text, 1, 22, 333),
        Text("IN_QUEUE") + "1   " + Text("DONWLOADING") + "22   " + Text("TO_ANALYZE") + "333");
    EXPECT_EQ(CrawlProgressLine2(text, 4, 55, 6),
              Text("DONE") + "4   " + Text("RETRIES") + "55   " + Text("ERRORS") + "6");
    EXPECT_EQ(CrawlProgressLine1(text, 0, 0, 0),
              Text("IN_QUEUE") + "0   " + Text("DONWLOADING") + "0   " + Text("TO_ANALYZE") + "0");
    // The cache line is the SPAGE text followed by line/count, with no blanks.
    EXPECT_EQ(CacheSearchProgressLine(text, 3, 40), Text("SPAGE") + "3/40");
    // Every piece comes from the lookup: a language's texts replace the built-in ones.
    const TConstantLookup named = [](std::string_view name) {
        return "<" + std::string(name) + ">";
    };
    EXPECT_EQ(CrawlProgressLine2(named, 7, 8, 9), "<DONE>7   <RETRIES>8   <ERRORS>9");
    EXPECT_EQ(CacheSearchProgressLine(named, 1, 2), "<SPAGE>1/2");
}

TEST_F(SearchSessionTest, EmptyQueryListsEveryPage) {
    // An empty query matches every page, so all five pages are listed and no message is told.
    ASSERT_TRUE(Search(Request("")));
    EXPECT_THAT(Sorted(View.Results),
                ElementsAre(Address("/"), Address("/a.html"), Address("/b.html"),
                            Address("/c.html"), Address("/deep//d.html")));
    EXPECT_THAT(View.Messages, IsEmpty());
}

TEST_F(SearchSessionTest, PageFileThatCannotBeCreatedIsReportedAndNotListed) {
    // A folder where the page file of b.html belongs.
    fs::create_directories(PagePath(Address("/b.html")));
    // The crawl goes on past the failed file and finishes.
    ASSERT_TRUE(Search(Request("")));
    // Opening a folder as a file fails with EISDIR; the message names the page path and the
    // system's text for that error in brackets. The page is not listed, and the other four are.
    EXPECT_THAT(View.Messages, ElementsAre(Text("FILE_ERROR") + PagePath(Address("/b.html")) +
                                           " (" + std::strerror(EISDIR) + ")"));
    EXPECT_THAT(Sorted(View.Results), ElementsAre(Address("/"), Address("/a.html"),
                                                  Address("/c.html"), Address("/deep//d.html")));
}

// A folder below the cache replaced by a symbolic link: the page that belongs in it is not
// written, the message names the link, and the folder the link points to stays empty. The
// other pages are cached as usual.
TEST_F(SearchSessionTest, APageInAFolderThatIsASymbolicLinkIsNotWrittenThroughIt) {
    ASSERT_TRUE(Search(Request("")));
    const fs::path deep = fs::path(PagePath(Address("/deep//d.html"))).parent_path();
    // The first search made the deep folder; it is replaced by a link to a folder outside the
    // cache.
    fs::remove_all(deep);
    const fs::path elsewhere = Folder / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, deep);
    // Answering no to the question makes the second search a crawl that writes every page again.
    View.Answer = false;

    ASSERT_TRUE(Search(Request("")));

    EXPECT_THAT(View.Messages,
                ElementsAre(Text("FILE_ERROR") + PagePath(Address("/deep//d.html")) + " (" +
                            deep.string() + ": " + std::strerror(ELOOP) + ")"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(ReadFile(PagePath(Address("/a.html"))), PageA);
    EXPECT_TRUE(fs::is_symlink(deep));
}

// Files and folders of the cache written again are the owner's alone, whatever modes they had.
TEST_F(SearchSessionTest, ARecrawlMakesLooseCacheFilesAndFoldersPrivate) {
    ASSERT_TRUE(Search(Request("")));
    const fs::path page = PagePath(Address("/deep//d.html"));
    const fs::path folder = page.parent_path();
    const fs::path record = PageRecordPathOf(page.string());
    // A folder, a page and the index are given looser modes than the cache writes, for the recrawl
    // to tighten.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(page.c_str(), 0644), 0);
    ASSERT_EQ(chmod(IndexPath().c_str(), 0644), 0);
    View.Answer = false;

    ASSERT_TRUE(Search(Request("")));

    // lstat reports a link's own mode rather than its target's; only the permission bits are
    // compared.
    const auto modeOf = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(folder), 0700U);
    EXPECT_EQ(modeOf(page), 0600U);
    EXPECT_EQ(modeOf(IndexPath()), 0600U);
    // A page record is checked only when there is one for this page.
    if (fs::exists(record)) {
        EXPECT_EQ(modeOf(record), 0600U);
    }
}

// A cached copy whose body was emptied or lost while its record with the validators stayed is
// fetched again without a condition, and the fresh body is cached.
TEST_F(SearchSessionTest, AnEmptiedOrLostCachedCopyIsFetchedWithoutACondition) {
    // The page comes with an ETag and a Last-Modified. A request carrying the matching
    // If-None-Match gets 304 with no body, so the cached copy is what a later search relies on.
    Server.Handle("/a.html", [](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("If-None-Match") == "\"v1\"") {
            response.status = 304;
            return;
        }
        response.set_header("ETag", "\"v1\"");
        response.set_header("Last-Modified", "Sun, 13 Dec 2026 06:00:00 GMT");
        response.set_content(PageA, "text/html");
    });
    // The emptied case cuts the page file to zero bytes and the lost case removes it; in both the
    // record with the validators stays.
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost" : "emptied");
        View.Answer = false;
        ASSERT_TRUE(Search(Request("needle")));
        const std::string page = PagePath(Address("/a.html"));
        ASSERT_EQ(ReadFile(page), PageA);
        ASSERT_TRUE(fs::exists(PageRecordPathOf(page)));
        // An unchanged copy is asked for with its validators.
        const std::size_t before = Server.Requests().size();
        // The second search is a crawl because Answer is false.
        ASSERT_TRUE(Search(Request("needle")));
        std::vector<TSeenRequest> requests = Server.Requests();
        // For each request of a.html from index from on, its If-None-Match and If-Modified-Since
        // joined by "|"; a request with neither header shows "|".
        const auto conditionOfA = [&](std::size_t from) {
            std::vector<std::string> conditions;
            for (std::size_t i = from; i < requests.size(); ++i) {
                if (requests[i].Path == "/a.html") {
                    conditions.push_back(requests[i].Header("If-None-Match") + "|" +
                                         requests[i].Header("If-Modified-Since"));
                }
            }
            return conditions;
        };
        // Exactly one request of a, carrying both validators from the record of the first crawl.
        EXPECT_THAT(conditionOfA(before), ElementsAre("\"v1\"|Sun, 13 Dec 2026 06:00:00 GMT"));

        // The damage is done between searches, while nothing is running.
        if (lost) {
            fs::remove(page);
        } else {
            fs::resize_file(page, 0);
        }
        const std::size_t damaged = Server.Requests().size();
        ASSERT_TRUE(Search(Request("needle")));

        requests = Server.Requests();
        // After the damage the request carries neither header, so the server sends the whole body,
        // which is cached again and matched.
        EXPECT_THAT(conditionOfA(damaged), ElementsAre("|"));
        EXPECT_EQ(ReadFile(page), PageA);
        EXPECT_THAT(View.Results, Contains(Address("/a.html")));
    }
}

// The line of a link is its address as the crawler knows it: an empty path segment is part of it.
TEST_F(SearchSessionTest, LinkFoundWritesTheAddressAsItIs) {
    // Both addresses, one with empty segments, replace the line's old text unchanged.
    for (const std::string address : {"http://site//b///c", "http://site/a.html"}) {
        std::string line = "old";
        Session.HttpScan2LinkFound(address, line);
        EXPECT_EQ(line, address);
    }
}

TEST_F(SearchSessionTest, CrawlerErrorsGiveOneMessageLineAndTheStatus) {
    struct TErrorCase {
        unsigned Code;
        std::string Message;
        std::string Line;
    };
    const std::string url = "http://site/x.html";
    // A message line is "code reason : url", with no code when it is 0, and an empty reason
    // becomes the FETCH_FAILED text. The status is the FERROR text, the url, two blanks and the
    // reason, always without the code.
    const TErrorCase cases[] = {
        {404, "ERROR", "404 ERROR : " + url},
        // A 200 is named like any other status: a page cut short, a start page that is no HTML.
        {200, "body cut short: 10 of 20 bytes received",
         "200 body cut short: 10 of 20 bytes received : " + url},
        {200, "not an HTML page (text/plain)", "200 not an HTML page (text/plain) : " + url},
        {0, "timed out", "timed out : " + url},
        // A failure without a reason is told as a failed fetch, never as an empty reason.
        {500, "", "500 " + Text("FETCH_FAILED") + " : " + url},
        {0, "", Text("FETCH_FAILED") + " : " + url},
        {200, "", "200 " + Text("FETCH_FAILED") + " : " + url},
    };
    for (const TErrorCase& c : cases) {
        Session.HttpScan1Error(url, c.Code, c.Message);
        EXPECT_EQ(View.Calls("failed").back(),
                  url + " " + std::to_string(c.Code) + " " +
                      (c.Message.empty() ? Text("FETCH_FAILED") : c.Message));
        EXPECT_EQ(View.Messages.back(), c.Line);
        EXPECT_EQ(View.Status, Text("FERROR") + url + "  " +
                                   (c.Message.empty() ? Text("FETCH_FAILED") : c.Message));
    }
    EXPECT_FALSE(Text("FETCH_FAILED").empty());
    // Each error adds one line to Messages through FetchFailed and none through Message.
    EXPECT_EQ(View.Messages.size(), std::size(cases));
    EXPECT_THAT(View.Calls("message"), IsEmpty());
}

TEST_F(SearchSessionTest, EveryFailedFetchIsToldWithItsReason) {
    // Four ways to fail: a port nothing listens on, a server that resets after the request head,
    // one that never answers, and a 404.
    const int refusedPort = RefusedLoopbackPort();
    TRawServer resetting(TRawServer::ResetAfterRequestHead);
    TRawServer silent(TRawServer::SilentAfterRequestHead);
    const std::vector<std::string> failing = {
        "http://127.0.0.1:" + std::to_string(refusedPort) + "/refused.html",
        resetting.Url("/reset.html"), silent.Url("/silent.html"), Address("/missing.html")};
    std::string root = "<html>needle";
    for (const std::string& url : failing) {
        root += " <a href=\"" + url + "\">x</a>";
    }
    Server.Page("/", 200, "text/html", root + "</html>");
    Server.Page("/missing.html", 404, "text/html", "<p>gone</p>");
    // No retries and a timeout of 2 keep the silent server's case short and give one failure per
    // address.
    Crawler.SetRetries(0);
    Crawler.SetTimeOut(2);
    ASSERT_TRUE(Search(Request("needle")));

    // Only the root holds "needle"; each failing link gives one message line.
    EXPECT_THAT(View.Results, ElementsAre(Address("/")));
    ASSERT_EQ(View.Messages.size(), failing.size());
    const std::vector<std::string> statuses = View.Calls("status");
    for (const std::string& url : failing) {
        SCOPED_TRACE(url);
        const std::string suffix = " : " + url;
        const auto line = std::find_if(View.Messages.begin(), View.Messages.end(),
                                       [&](const std::string& m) { return m.ends_with(suffix); });
        ASSERT_NE(line, View.Messages.end());
        // The reason is what precedes " : url". For the 404 it is "404 Not Found", whose code and
        // blank are cut off before the checks that follow, leaving the reason the status shows.
        std::string reason = line->substr(0, line->size() - suffix.size());
        if (url.ends_with("/missing.html")) {
            EXPECT_EQ(reason, "404 Not Found");
            reason.erase(0, 4);
        }
        // The crawler's own reason, not the general one.
        EXPECT_FALSE(reason.empty());
        // Each failure gets the crawler's own reason, never the FETCH_FAILED text used when a
        // reason is missing.
        EXPECT_NE(reason, Text("FETCH_FAILED"));
        EXPECT_NE(reason.front(), ' ');
        EXPECT_THAT(statuses, Contains(Text("FERROR") + url + "  " + reason));
    }
    EXPECT_THAT(View.Messages, Contains("connection refused"
                                        " : " +
                                        failing[0]));
    EXPECT_THAT(View.Messages, Contains("timed out"
                                        " : " +
                                        failing[2]));
}

TEST_F(SearchSessionTest, ADirectoryAndItsIndexPageWithTheSameBodyAreListedOnce) {
    // "/" and "/index.html" serve the same body, as do "/y/" and "/y/DEFAULT.HTM"; "/x/" and
    // "/x/Index.PHP" differ. So "/index.html" and one of the two y addresses must go, while both x
    // pages stay.
    const std::string root =
        "<html>needle <a href=\"index.html\">i</a> <a href=\"./\">d</a> <a href=\"x/\">x</a>"
        " <a href=\"x/Index.PHP\">xi</a> <a href=\"y/DEFAULT.HTM\">y</a>"
        " <a href=\"y/\">yd</a></html>";
    Server.Page("/", 200, "text/html", root);
    Server.Page("/index.html", 200, "text/html", root);
    // The same directory with two different bodies: both are pages of their own.
    Server.Page("/x/", 200, "text/html", "<p>needle in x</p>");
    Server.Page("/x/Index.PHP", 200, "text/html", "<p>needle in the index of x</p>");
    Server.Page("/y/DEFAULT.HTM", 200, "text/html", "<p>needle in y</p>");
    Server.Page("/y/", 200, "text/html", "<p>needle in y</p>");
    // The same check runs once as a crawl and once as a cache search over that crawl's files; both
    // must drop the same repeats.
    for (const bool fromCache : {false, true}) {
        SCOPED_TRACE(fromCache ? "cache search" : "crawl");
        // Answer true on the second pass turns the question into a cache search.
        View.Answer = fromCache;
        ASSERT_TRUE(Search(Request("needle")));
        ASSERT_EQ(LastStart, fromCache ? TSearchStart::SearchingCache : TSearchStart::Crawling);
        std::vector<std::string> listed = View.Results;
        const bool yDirectoryListed =
            std::find(listed.begin(), listed.end(), Address("/y/")) != listed.end();
        // Which of "/y/" and "/y/DEFAULT.HTM" comes first depends on the order the fetches end.
        EXPECT_THAT(Sorted(listed),
                    ElementsAre(Address("/"), Address("/x/"), Address("/x/Index.PHP"),
                                Address(yDirectoryListed ? "/y/" : "/y/DEFAULT.HTM")));
    }
    // Both copies were fetched and cached all the same.
    EXPECT_TRUE(fs::exists(PagePath(Address("/index.html"))));
    EXPECT_TRUE(fs::exists(PagePath(Address("/"))));
}

TEST(DirectoryPagesTest, IndexPagesStandForTheirDirectory) {
    // Only index.html, index.htm, index.php, default.htm and default.html, in any letter case,
    // stand for their folder. A query, a fragment, another name such as index.shtml, or a path
    // without a trailing slash gives "". A bare host stands for "/".
    const TTextCase cases[] = {
        {"http://h/", "http://h/"},
        {"http://h", "http://h/"},
        {"http://h/d/", "http://h/d/"},
        {"http://h/d/index.html", "http://h/d/"},
        {"http://h/d/INDEX.HTM", "http://h/d/"},
        {"http://h/index.php", "http://h/"},
        {"http://h/d/Default.htm", "http://h/d/"},
        {"http://h/d/default.html", "http://h/d/"},
        {"http://h/d/index.shtml", ""},
        {"http://h/d/page.html", ""},
        {"http://h/d", ""},
        {"http://h/d/index.html?x=1", ""},
        {"http://h/?x", ""},
        {"http://h/d/#top", ""},
    };
    for (const TTextCase& c : cases) {
        EXPECT_EQ(DirectoryOfIndexPage(c.Input), c.Expected) << c.Input;
    }
}

TEST(DirectoryPagesTest, OnlyTheSameBytesUnderAnotherAddressOfTheDirectoryAreARepeat) {
    std::map<std::string, std::string> bodies;
    int reads = 0;
    // The reader counts how often an earlier body is read back, showing that a body is read only
    // when an index page meets a folder already seen.
    const TDirectoryPages::TBodyReader read = [&](const std::string& source) {
        ++reads;
        const auto it = bodies.find(source);
        return it == bodies.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    TDirectoryPages pages;
    const auto take = [&](const std::string& address, const std::string& body) {
        const bool repeat = pages.IsRepeat(address, "src:" + address, body, read);
        if (!repeat) {
            bodies["src:" + address] = body;
        }
        return repeat;
    };
    // The root is the first address seen for its folder: not a repeat, and nothing is read.
    EXPECT_FALSE(take("http://h/", "<p>home</p>"));
    EXPECT_FALSE(take("http://h/page.html", "<p>home</p>"));  // no index page
    EXPECT_EQ(reads, 0);
    // index.html of the root's folder: the root's body is read back once and is the same, so this
    // is a repeat.
    EXPECT_TRUE(take("http://h/index.html", "<p>home</p>"));
    EXPECT_EQ(reads, 1);
    // default.htm of the same folder is a repeat too.
    EXPECT_TRUE(take("http://h/default.htm", "<p>home</p>"));
    // Neither a different body, nor a different folder or host, makes a repeat.
    EXPECT_FALSE(take("http://h/index.htm", "<p>home!</p>"));   // another body
    EXPECT_FALSE(take("http://h/d/", "<p>home</p>"));           // another directory
    EXPECT_FALSE(take("http://h2/index.html", "<p>home</p>"));  // another host
    // An earlier body that can no longer be read counts as different.
    bodies.erase("src:http://h/d/");
    // The body of "/d/" can no longer be read, so its index page counts as different.
    EXPECT_FALSE(take("http://h/d/index.html", "<p>home</p>"));
    // Clear forgets every folder seen, so the root's index.html is new again.
    pages.Clear();
    EXPECT_FALSE(take("http://h/index.html", "<p>home</p>"));
}

TEST_F(SearchSessionTest, NotFoundPageDuringACrawlIsReported) {
    // The 404's body holds "needle" but must not be listed.
    Server.Page("/", 200, "text/html", "<a href=\"missing.html\">gone</a> needle");
    Server.Page("/missing.html", 404, "text/html", "<p>not here, no needle</p>");
    ASSERT_TRUE(Search(Request("needle")));

    const std::string url = Address("/missing.html");
    EXPECT_THAT(View.Messages, Contains("404 Not Found : " + url));
    // The status names only the reason, while the message line adds the code, and the status comes
    // before the finish.
    EXPECT_THAT(View.Calls("status"), ElementsAre(Text("FERROR") + url + "  Not Found"));
    EXPECT_LT(View.Find("status " + Text("FERROR") + url + "  Not Found"), View.Find("finished "));
    EXPECT_THAT(View.Results, ElementsAre(Address("/")));
    // The index holds the root alone: a page that failed is not indexed.
    EXPECT_EQ(ReadFile(IndexPath()), JoinTextLines({Address("/")}));
}

// Whether the search reached its start is what a front end tells "nothing matched" from "the
// site could not be searched" by.
TEST_F(SearchSessionTest, StartReachedTellsWhetherTheStartPageCame) {
    // Before any search it is false.
    EXPECT_FALSE(Session.StartReached());
    struct TCase {
        std::string Name;
        std::string Start;
        bool Reached;
    };
    Server.Page("/gone.html", 404, "text/html", "<p>needle</p>");
    Server.Page("/text.txt", 200, "text/plain", "needle");
    Server.Handle("/moved.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/a.html");
    });
    Server.Handle("/moved-away.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/gone.html");
    });
    // A redirect counts by where it ends: at a page that came (reached) or at a 404 (not reached).
    // A start that is not HTML, or whose connection is refused, is not reached either.
    const TCase cases[] = {
        {"a start page that came", Address("/"), true},
        {"a redirect to a page that came", Address("/moved.html"), true},
        {"a 404", Address("/gone.html"), false},
        {"a redirect to a 404", Address("/moved-away.html"), false},
        {"no HTML page", Address("/text.txt"), false},
        {"a refused connection", "http://127.0.0.1:" + std::to_string(RefusedLoopbackPort()) + "/",
         false},
    };
    // No retries, so the refused connection fails at once.
    Crawler.SetRetries(0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSearchRequest request = Request("needle");
        request.StartText = c.Start;
        View.Journal.clear();
        ASSERT_TRUE(Search(request));
        EXPECT_EQ(LastStart, TSearchStart::Crawling);
        EXPECT_EQ(Session.StartReached(), c.Reached);
        // A start that did not come was told as a failure of the start address itself.
        const std::vector<std::string> failed = View.Calls("failed");
        // A failed call for the start address itself is present exactly when the start was not
        // reached.
        EXPECT_EQ(std::any_of(failed.begin(), failed.end(),
                              [&](const std::string& f) { return f.starts_with(c.Start + " "); }),
                  !c.Reached)
            << ::testing::PrintToString(failed);
    }
    // A search over the cache reached its start when it read the cache's index.
    UseCachedSite(2);
    // Two cached lines make an index, and AlwaysUseCache searches it without the question.
    TSearchRequest cached = Request("needle");
    cached.AlwaysUseCache = true;
    ASSERT_TRUE(Search(cached));
    EXPECT_EQ(LastStart, TSearchStart::SearchingCache);
    EXPECT_TRUE(Session.StartReached());
}

TEST_F(SearchSessionTest, QueryThatDoesNotCompileStartsNothingAndKeepsTheLastSearch) {
    ASSERT_TRUE(Search(Request("needle")));
    ASSERT_THAT(Sorted(View.Results), ElementsAre(Address("/a.html"), Address("/c.html")));
    // Both history files lie in the cache folder; after the first search the query history holds
    // "needle" alone.
    const fs::path queryHistory = fs::path(CacheDir()) / QueryHistoryFile;
    const fs::path siteHistory = fs::path(CacheDir()) / SiteHistoryFile;
    ASSERT_EQ(ReadTextLines(queryHistory.string()), std::vector<std::string>{"needle"});

    struct TQueryCase {
        const char* Name;
        std::string Query;
        bool IsRegex;
        // For a refused query: PCRE2's message and the position in characters; Message empty
        // for a query that starts a search.
        std::string Message;
        int Offset;
    };
    // The refused ones first: after each, the matcher must still hold "needle" of the first
    // search, which the others replace.
    const TQueryCase cases[] = {
        {"unbalanced parenthesis", "ne(dle", true, "missing closing parenthesis", 6},
        {"unclosed character class", "flood([", true, "missing terminating ] for character class",
         7},
        {"closing parenthesis alone", "a)b", true, "unmatched closing parenthesis", 1},
        {"escape at the end", "needle\\", true, "\\ at end of pattern", 7},
        {"bad escape", "nee\\kdle", true,
         "\\k is not followed by a braced, angle-bracketed, or quoted name", 5},
        // Counted in characters of the query, not in bytes ("é" is two).
        {"after a character of two bytes", "caf\xC3\xA9(", true, "missing closing parenthesis", 5},
        {"looks odd, compiles", "ne(?#note)e[(]?dle\\)?", true, "", 0},
        {"plain text with regex syntax", "flood([", false, "", 0},
        {"plain text with quote ends", "ne(dle\\E)\\", false, "", 0},
    };
    // Everything a refused query must leave alone is captured before the press: the results, the
    // query history in memory and both history files, and the server's request count.
    for (const TQueryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Captured for each case, as the compiling cases at the end replace them.
        const std::vector<std::string> results = View.Results;
        const std::vector<std::string> queries = Session.QueryHistory();
        const std::string queryFile = ReadFile(queryHistory);
        const std::string siteFile = ReadFile(siteHistory);
        const std::size_t requests = Server.Requests().size();
        View.Journal.clear();
        View.Messages.clear();
        // A cached crawl is there and used without asking: only the query can hold it back.
        TSearchRequest request = Request(c.Query);
        request.IsRegex = c.IsRegex;
        request.AlwaysUseCache = true;

        // A query that compiles runs a cache search and becomes the newest entry of the query
        // history.
        if (c.Message.empty()) {
            ASSERT_TRUE(Search(request));
            EXPECT_EQ(LastStart, TSearchStart::SearchingCache);
            EXPECT_THAT(View.Calls("refused"), IsEmpty());
            EXPECT_THAT(View.Messages, IsEmpty());
            EXPECT_EQ(Session.QueryHistory().front(), c.Query);
            continue;
        }
        // Refused before the loop runs: the press itself returns Refused.
        EXPECT_EQ(Session.BitBtn2Click(request), TSearchStart::Refused);
        EXPECT_EQ(Session.State(), TSearchState::Idle);
        Loop.RunUntil([] { return false; }, 20ms);
        // The message line is the REGEXP_ERROR text, the offset, "), ", PCRE2's message and "!".
        // The offset counts characters: "caf\xC3\xA9(" is six bytes but five characters, and its
        // offset is 5.
        const std::string line =
            Text("REGEXP_ERROR") + std::to_string(c.Offset) + "), " + c.Message + "!";
        // Only the message and the refusal reach the view; no reset comes, so the results stay.
        EXPECT_THAT(View.Journal, ElementsAre("message " + line, "refused " + c.Message + " @" +
                                                                     std::to_string(c.Offset)));
        EXPECT_EQ(QueryErrorLine(Text, c.Message, c.Offset), line);
        EXPECT_EQ(View.Results, results);
        EXPECT_EQ(Session.QueryHistory(), queries);
        EXPECT_EQ(ReadFile(queryHistory), queryFile);
        EXPECT_EQ(ReadFile(siteHistory), siteFile);
        EXPECT_EQ(Server.Requests().size(), requests);
        EXPECT_FALSE(Crawler.IsRunning());
        // The last search's pattern stays for its results pages.
        ASSERT_TRUE(Session.Matcher().PatternValid());
        // PageA holds "needle" and PageB does not, so the matcher still holds the first search's
        // pattern.
        EXPECT_EQ(Session.Matcher().MatchPage(PageA, {}), TMatchResult::Hit);
        EXPECT_EQ(Session.Matcher().MatchPage(PageB, {}), TMatchResult::NoHit);
    }
}

TEST_F(SearchSessionTest, PlainQueryTooLargeToCompileIsRefusedWithoutAPosition) {
    // A quoted text compiles to about its own length, beyond what PCRE2 can address.
    const std::string query(200'000, 'n');
    // The query is plain text, so it is refused at its compile size alone.
    EXPECT_EQ(Session.BitBtn2Click(Request(query)), TSearchStart::Refused);
    ASSERT_EQ(View.Calls("refused").size(), 1u);
    const std::string refusal = View.Calls("refused").front();
    // The offset -1 means the compile failed without naming a character.
    EXPECT_TRUE(refusal.ends_with(" @-1")) << refusal;
    // Cutting the four characters " @-1" leaves the message; the view's message line is that text
    // with "!" after it, without the REGEXP_ERROR prefix.
    const std::string message = refusal.substr(0, refusal.size() - 4);
    EXPECT_FALSE(message.empty());
    EXPECT_THAT(View.Messages, ElementsAre(message + "!"));
    // Refused before the reset, the histories and the cache folder.
    EXPECT_THAT(View.Calls("reset"), IsEmpty());
    EXPECT_THAT(Session.QueryHistory(), IsEmpty());
    EXPECT_FALSE(fs::exists(CacheDir()));
    EXPECT_EQ(Server.Requests().size(), 0u);
}

TEST_F(SearchSessionTest, SecondSearchAsksAndYesSearchesTheCache) {
    ASSERT_TRUE(Search(Request("needle")));
    const std::vector<std::string> firstResults = Sorted(View.Results);
    const std::string index = ReadFile(IndexPath());
    // The question must tell the number of lines in the index.
    const std::size_t lineCount = ReadTextLines(IndexPath()).value().size();
    const std::size_t requests = Server.Requests().size();
    View.Journal.clear();
    View.Answer = true;

    ASSERT_TRUE(Search(Request("needle")));
    EXPECT_EQ(LastStart, TSearchStart::SearchingCache);
    EXPECT_THAT(View.Calls("ask"), ElementsAre(std::to_string(lineCount)));
    // The order is reset, the question, then the cache search's start.
    EXPECT_LT(View.Find("reset "), View.Find("ask " + std::to_string(lineCount)));
    EXPECT_LT(View.Find("ask " + std::to_string(lineCount)), View.Find("started cache"));
    EXPECT_EQ(Sorted(View.Results), firstResults);
    EXPECT_EQ(Server.Requests().size(), requests);
    // a.html was fetched once, by the first crawl only.
    EXPECT_EQ(Server.Hits("/a.html"), 1);
    // A cache search tells each line, 1/N to N/N, with none paced away.
    std::vector<std::string> progress;
    for (std::size_t i = 1; i <= lineCount; ++i) {
        progress.push_back(std::to_string(i) + "/" + std::to_string(lineCount));
    }
    EXPECT_EQ(View.Calls("cache"), progress);
    EXPECT_THAT(View.Calls("crawl"), IsEmpty());
    // A cache search leaves the index byte for byte as it was and keeps no copy of it.
    EXPECT_EQ(ReadFile(IndexPath()), index);
    EXPECT_FALSE(fs::exists(CacheIndexBackupPathOf(IndexPath())));
    EXPECT_EQ(Session.State(), TSearchState::Idle);
    EXPECT_FALSE(Session.CacheSearchRunning());
    EXPECT_THAT(View.Calls("started"), ElementsAre("cache"));
    EXPECT_EQ(View.Journal.back(), "finished ");
    EXPECT_THAT(View.Calls("status"), IsEmpty());
    EXPECT_THAT(View.Calls("stopping"), IsEmpty());

    // A crawl after the cache search merges its index again.
    View.Answer = false;
    ASSERT_TRUE(Search(Request("needle")));
    EXPECT_EQ(LastStart, TSearchStart::Crawling);
    EXPECT_GT(Server.Requests().size(), requests);
    EXPECT_FALSE(fs::exists(CacheIndexBackupPathOf(IndexPath())));
    // The recrawl finds the same five pages, so the merged index equals the first one.
    EXPECT_EQ(ReadFile(IndexPath()), index);
}

TEST_F(SearchSessionTest, SecondSearchAnsweredNoCrawlsAgainAndKeepsTheOldIndexLines) {
    // old.html is linked only during the first crawl.
    Server.Page("/old.html", 200, "text/html", "<p>old needle</p>");
    Server.Page("/", 200, "text/html", RootPage + "<a href=\"old.html\">old</a>");
    ASSERT_TRUE(Search(Request("needle")));
    const std::string oldIndex = ReadFile(IndexPath());
    ASSERT_NE(oldIndex.find(Address("/old.html")), std::string::npos);

    // The site no longer links the old page; its cached file stays.
    Server.Page("/", 200, "text/html", RootPage);
    // Counted before the second search, to prove that it fetched the root again.
    const int rootHits = Server.Hits("/");
    View.Answer = false;
    std::string backupAtStart;
    bool backupSeen = false;
    // Captures the copy of the index when the crawl's start is told: it already exists then and
    // holds the index as it was.
    View.AfterCall = [&](const std::string& kind, const std::string& argument) {
        if (kind == "started" && argument == "crawl") {
            backupSeen = fs::exists(CacheIndexBackupPathOf(IndexPath()));
            backupAtStart = ReadFile(CacheIndexBackupPathOf(IndexPath()));
        }
    };
    ASSERT_TRUE(Search(Request("needle")));

    // The question counts six lines: the five pages and old.html.
    EXPECT_THAT(View.Calls("ask"), ElementsAre("6"));
    // One more fetch of the root: the answer no made the search a crawl.
    EXPECT_EQ(Server.Hits("/"), rootHits + 1);
    EXPECT_TRUE(backupSeen);
    EXPECT_EQ(backupAtStart, oldIndex);
    EXPECT_FALSE(fs::exists(CacheIndexBackupPathOf(IndexPath())));
    // The merge keeps old.html's line although no page links it any more, so the index equals the
    // old one. Its page is not crawled, so it is not listed.
    EXPECT_EQ(ReadFile(IndexPath()), oldIndex);
    EXPECT_THAT(Sorted(View.Results), ElementsAre(Address("/a.html"), Address("/c.html")));
    EXPECT_EQ(LastStart, TSearchStart::Crawling);
}

TEST_F(SearchSessionTest, AlwaysUseCacheSearchesTheCacheWithoutAsking) {
    ASSERT_TRUE(Search(Request("needle")));
    const std::vector<std::string> firstResults = Sorted(View.Results);
    const std::size_t requests = Server.Requests().size();
    View.Answer = false;

    TSearchRequest request = Request("needle");
    // AlwaysUseCache skips the question even though Answer is false; no request reaches the
    // server.
    request.AlwaysUseCache = true;
    ASSERT_TRUE(Search(request));
    EXPECT_THAT(View.Calls("ask"), IsEmpty());
    EXPECT_EQ(Sorted(View.Results), firstResults);
    EXPECT_EQ(Server.Requests().size(), requests);
    EXPECT_EQ(LastStart, TSearchStart::SearchingCache);
}

TEST_F(SearchSessionTest, EmptyIndexCrawlsWithoutAsking) {
    // An index with no lines counts as no cache, so even with Answer true the session crawls
    // without asking.
    WriteFile(IndexPath(), "");
    View.Answer = true;
    ASSERT_TRUE(Search(Request("needle")));
    EXPECT_THAT(View.Calls("ask"), IsEmpty());
    EXPECT_GT(Server.Hits("/"), 0);
    EXPECT_THAT(Sorted(View.Results), ElementsAre(Address("/a.html"), Address("/c.html")));
    EXPECT_EQ(LastStart, TSearchStart::Crawling);
}

TEST_F(SearchSessionTest, CacheSearchListsOnlyLinesWhosePageFileHoldsTheQuery) {
    WriteFile(PagePath(Address("/x.html")), "<p>needle</p>");
    WriteFile(PagePath(Address("/y.html")), "<p>no</p>");
    // The tag splits the word, so with the request's defaults z.html is no hit.
    WriteFile(PagePath(Address("/z.html")), "ne<b>edle</b>");
    // Written exactly as in the index, without tidying.
    WriteFile(PagePath(Address("/w//w.html")), "needle");
    // gone.html has no page file: it is counted in the progress but never listed, and no message
    // is told for it.
    const std::vector<std::string> lines = {Address("/x.html"), Address("/gone.html"),
                                            Address("/y.html"), Address("/z.html"),
                                            Address("/w//w.html")};
    WriteFile(IndexPath(), JoinTextLines(lines));
    TSearchRequest request = Request("needle");
    request.AlwaysUseCache = true;
    ASSERT_TRUE(Search(request));
    EXPECT_THAT(Sorted(View.Results), ElementsAre(Address("/w//w.html"), Address("/x.html")));
    EXPECT_THAT(View.Calls("cache"), ElementsAre("1/5", "2/5", "3/5", "4/5", "5/5"));
    EXPECT_THAT(View.Messages, IsEmpty());
    EXPECT_EQ(Server.Requests().size(), 0u);

    // With an empty query every line with a page file is listed.
    request.Query = "";
    ASSERT_TRUE(Search(request));
    // y and z join the list; gone.html still does not, having no file.
    EXPECT_THAT(Sorted(View.Results), ElementsAre(Address("/w//w.html"), Address("/x.html"),
                                                  Address("/y.html"), Address("/z.html")));
}

TEST_F(SearchSessionTest, SearchButtonThatStartsNothingSaysWhyAndStaysIdle) {
    struct TNoStartCase {
        const char* Name;
        std::string StartText;
        bool RequireCache;
        bool IndexHeldElsewhere;
        TSearchStart Expected;
        std::string Told;  // the status and message line; empty for none
        bool Reset;        // the last results were let go first
    };
    // Blank and non-web texts are refused before the reset. A required cache that is missing, or
    // an index locked elsewhere, is refused after it, so the last results are already let go.
    const TNoStartCase cases[] = {
        {"blank address", " \t ", false, false, TSearchStart::Refused, Text("NO_START_ADDRESS"),
         false},
        {"cache required, none there", Address("/"), true, false, TSearchStart::Refused,
         Text("NO_CACHE") + Address("/"), true},
        {"another process crawls it", Address("/"), false, true, TSearchStart::Refused,
         Text("SITE_BUSY") + Address("/"), true},
        {"not http", "ftp://127.0.0.1/", false, false, TSearchStart::Refused,
         Text("NOT_WEB_ADDRESS") + "ftp://127.0.0.1/", false},
    };
    for (const TNoStartCase& c : cases) {
        SCOPED_TRACE(c.Name);
        View.Journal.clear();
        View.Messages.clear();
        // The lock lives for this case only and is released when the optional goes out of scope.
        std::optional<TCacheIndexLock> other;
        if (c.IndexHeldElsewhere) {
            // The index's folder must exist before a lock can be taken on the index path.
            fs::create_directories(fs::path(IndexPath()).parent_path());
            other.emplace(IndexPath());
            ASSERT_EQ(other->State(), TLockState::Locked);
        }
        TSearchRequest request = Request("needle");
        request.StartText = c.StartText;
        request.RequireCache = c.RequireCache;
        EXPECT_EQ(Session.BitBtn2Click(request), c.Expected);
        EXPECT_EQ(Session.State(), TSearchState::Idle);
        Loop.RunUntil([] { return false; }, 20ms);
        const std::vector<std::string> told =
            c.Told.empty() ? std::vector<std::string>() : std::vector<std::string>{c.Told};
        EXPECT_EQ(View.Calls("status"), told);
        EXPECT_EQ(View.Calls("message"), told);
        // One reset exactly for the cases refused after it, none for the others.
        EXPECT_EQ(View.Calls("reset").size(), c.Reset ? 1u : 0u);
        EXPECT_THAT(View.Calls("started"), IsEmpty());
        EXPECT_THAT(View.Calls("finished"), IsEmpty());
        EXPECT_FALSE(Crawler.IsRunning());
    }
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(SearchSessionTest, StateGoesFromIdleThroughCrawlingAndStoppingBackToIdle) {
    // Four slow pages keep the crawl running while the states are checked.
    UseSlowSite(4);
    // The state each event finds.
    std::vector<std::string> seen;
    View.AfterCall = [&](const std::string& kind, const std::string&) {
        if (kind == "started" || kind == "stopping" || kind == "finished") {
            // The state is kept as its number, so entries compare as text with the expected ones
            // below.
            seen.push_back(kind + " " + std::to_string(static_cast<int>(Session.State())));
        }
    };
    EXPECT_EQ(Session.State(), TSearchState::Idle);
    const int finishes = View.Finishes;
    EXPECT_EQ(Session.BitBtn2Click(Request("")), TSearchStart::Crawling);
    EXPECT_EQ(Session.State(), TSearchState::Crawling);
    EXPECT_TRUE(Session.SearchWorking());
    EXPECT_FALSE(Session.CacheSearchRunning());
    // The search button does nothing while a search runs.
    EXPECT_EQ(Session.BitBtn2Click(Request("")), TSearchStart::NotStarted);
    // The second press gave no second reset.
    EXPECT_THAT(View.Calls("reset"), ElementsAre(""));
    ASSERT_TRUE(Loop.RunUntil([&] { return !View.Results.empty(); }, 30s));
    EXPECT_EQ(Session.State(), TSearchState::Crawling);

    Session.BitBtn4Click();
    // The stop sets Stopping at once, while the crawl still winds down.
    EXPECT_EQ(Session.State(), TSearchState::Stopping);
    EXPECT_TRUE(Session.SearchWorking());
    ASSERT_TRUE(WaitForFinish(finishes));
    EXPECT_EQ(Session.State(), TSearchState::Idle);
    EXPECT_FALSE(Session.SearchWorking());
    const auto entry = [](const char* kind, TSearchState state) {
        return std::string(kind) + " " + std::to_string(static_cast<int>(state));
    };
    // The view hears the start in Crawling, the stop notice in Stopping and the finish in Idle.
    EXPECT_THAT(seen, ElementsAre(entry("started", TSearchState::Crawling),
                                  entry("stopping", TSearchState::Stopping),
                                  entry("finished", TSearchState::Idle)));
}

TEST_F(SearchSessionTest, StateGoesFromIdleThroughSearchingCacheBackToIdle) {
    UseCachedSite(3);
    std::vector<TSearchState> seen;
    View.AfterCall = [&](const std::string& kind, const std::string&) {
        if (kind == "started" || kind == "cache" || kind == "finished") {
            seen.push_back(Session.State());
        }
    };
    TSearchRequest request = Request("");
    request.AlwaysUseCache = true;
    const int finishes = View.Finishes;
    EXPECT_EQ(Session.BitBtn2Click(request), TSearchStart::SearchingCache);
    // Searching from the press on; the start itself comes from the loop.
    EXPECT_EQ(Session.State(), TSearchState::SearchingCache);
    EXPECT_TRUE(Session.CacheSearchRunning());
    EXPECT_THAT(View.Calls("started"), IsEmpty());
    // A second press during the cache search starts nothing.
    EXPECT_EQ(Session.BitBtn2Click(request), TSearchStart::NotStarted);
    ASSERT_TRUE(WaitForFinish(finishes));

    EXPECT_EQ(Session.State(), TSearchState::Idle);
    EXPECT_FALSE(Session.CacheSearchRunning());
    EXPECT_THAT(View.Calls("started"), ElementsAre("cache"));
    EXPECT_THAT(View.Calls("reset"), ElementsAre(""));
    // The start, three progress calls and the finish: the state is Idle before the finish is told.
    EXPECT_THAT(seen, ElementsAre(TSearchState::SearchingCache, TSearchState::SearchingCache,
                                  TSearchState::SearchingCache, TSearchState::SearchingCache,
                                  TSearchState::Idle));
    // An empty query over three cached pages lists all three.
    EXPECT_EQ(View.Results.size(), 3u);
    EXPECT_FALSE(Crawler.IsRunning());
}

TEST_F(SearchSessionTest, StopDuringACrawlTellsStoppingThenTheFinish) {
    UseSlowSite(10);
    const int finishes = View.Finishes;
    ASSERT_EQ(Session.BitBtn2Click(Request("")), TSearchStart::Crawling);
    ASSERT_TRUE(Loop.RunUntil([&] { return !View.Results.empty(); }, 30s));
    ASSERT_EQ(Session.State(), TSearchState::Crawling);

    Session.BitBtn4Click();
    EXPECT_EQ(Session.State(), TSearchState::Stopping);
    EXPECT_THAT(View.Calls("stopping"), ElementsAre(""));
    // A second press while the crawl winds down changes nothing.
    Session.BitBtn4Click();
    EXPECT_THAT(View.Calls("stopping"), ElementsAre(""));
    ASSERT_TRUE(WaitForFinish(finishes));
    EXPECT_EQ(Session.State(), TSearchState::Idle);
    EXPECT_LT(View.Find("stopping "), View.Find("finished "));
    EXPECT_EQ(View.Journal.back(), "finished ");
    EXPECT_THAT(View.Calls("started"), ElementsAre("crawl"));
    EXPECT_THAT(View.Calls("status"), IsEmpty());
    EXPECT_THAT(View.Calls("close"), IsEmpty());
    // Ten slow pages and the root make eleven; fewer are listed because the stop cut the crawl
    // short.
    EXPECT_LT(View.Results.size(), 11u);
    EXPECT_FALSE(Crawler.IsRunning());
    // The merge still runs after a stopped crawl.
    EXPECT_THAT(ReadTextLines(IndexPath()).value_or(std::vector<std::string>()),
                Contains(Address("/")));
}

TEST_F(SearchSessionTest, StopWithNoSearchShowsNothing) {
    // With nothing running, the stop press tells the view nothing.
    Session.BitBtn4Click();
    EXPECT_THAT(View.Journal, IsEmpty());
    EXPECT_EQ(Session.State(), TSearchState::Idle);
}

TEST_F(SearchSessionTest, StopDuringACacheSearchEndsBeforeTheNextLine) {
    const std::string index = UseCachedSite(40);
    std::vector<TSearchState> statesAfterStop;
    View.AfterCall = [&](const std::string& kind, const std::string& argument) {
        // Stop is pressed from inside the third progress call, so the fourth line must be neither
        // tested nor told.
        if (kind == "cache" && argument == "3/40") {
            Session.BitBtn4Click();
            statesAfterStop.push_back(Session.State());
        }
    };
    TSearchRequest request = Request("");
    request.AlwaysUseCache = true;
    ASSERT_TRUE(Search(request));

    EXPECT_EQ(LastStart, TSearchStart::SearchingCache);
    // Right after the press the state is Stopping; by the finish it is Idle.
    EXPECT_THAT(statesAfterStop, ElementsAre(TSearchState::Stopping));
    EXPECT_EQ(Session.State(), TSearchState::Idle);
    EXPECT_THAT(View.Calls("cache"), ElementsAre("1/40", "2/40", "3/40"));
    EXPECT_THAT(View.Results,
                ElementsAre(Address("/p0.html"), Address("/p1.html"), Address("/p2.html")));
    // A cache search stops without the crawl's notice: start, lines, finish.
    EXPECT_THAT(View.Calls("stopping"), IsEmpty());
    EXPECT_THAT(View.Calls("status"), IsEmpty());
    EXPECT_THAT(View.Calls("started"), ElementsAre("cache"));
    EXPECT_EQ(View.Journal.back(), "finished ");
    EXPECT_EQ(View.Finishes, 1);
    // A stopped cache search leaves the index untouched.
    EXPECT_EQ(ReadFile(IndexPath()), index);
    // A stop during a cache search counts as a stop by the user too.
    EXPECT_TRUE(Session.StoppedByUser());
}

TEST_F(SearchSessionTest, StoppedByUserTellsWhetherTheLastSearchWasStopped) {
    EXPECT_FALSE(Session.StoppedByUser());
    ASSERT_TRUE(Search(Request("needle")));
    ASSERT_EQ(LastStart, TSearchStart::Crawling);
    EXPECT_FALSE(Session.StoppedByUser());

    // The stop button ends a crawl.
    UseSlowSite(10);
    // The finish count is taken before the press, as the press may already tell events.
    int finishes = View.Finishes;
    ASSERT_EQ(Session.BitBtn2Click(Request("")), TSearchStart::Crawling);
    ASSERT_TRUE(Loop.RunUntil([&] { return !View.Results.empty(); }, 30s));
    EXPECT_FALSE(Session.StoppedByUser());
    Session.BitBtn4Click();
    ASSERT_TRUE(WaitForFinish(finishes));
    EXPECT_TRUE(Session.StoppedByUser());

    // A search that does not start leaves it as it is.
    TSearchRequest refused = Request("");
    refused.StartText = "htp:/x";
    EXPECT_EQ(Session.BitBtn2Click(refused), TSearchStart::Refused);
    // The refused press did not clear the flag left by the last crawl.
    EXPECT_TRUE(Session.StoppedByUser());

    // The next search, over the cache, runs to its end.
    View.Answer = true;
    ASSERT_TRUE(Search(Request("")));
    ASSERT_EQ(LastStart, TSearchStart::SearchingCache);
    // A search that runs to its end clears the flag.
    EXPECT_FALSE(Session.StoppedByUser());

    // A close request stops a crawl too.
    View.Answer = false;
    finishes = View.Finishes;
    ASSERT_EQ(Session.BitBtn2Click(Request("")), TSearchStart::Crawling);
    ASSERT_TRUE(Loop.RunUntil([&] { return !View.Results.empty(); }, 30s));
    // A close during a crawl returns false: the window must wait for the close call that comes at
    // the finish.
    EXPECT_FALSE(Session.RequestClose());
    ASSERT_TRUE(WaitForFinish(finishes));
    EXPECT_THAT(View.Calls("close"), ElementsAre(""));
    EXPECT_TRUE(Session.StoppedByUser());
}

TEST_F(SearchSessionTest, ClosingWhenIdleClosesAtOnce) {
    // With nothing running the close is allowed at once and the view hears nothing.
    EXPECT_TRUE(Session.RequestClose());
    EXPECT_THAT(View.Journal, IsEmpty());
}

TEST_F(SearchSessionTest, ClosingDuringACrawlStopsItAndClosesAtTheFinish) {
    UseSlowSite(10);
    const int finishes = View.Finishes;
    Session.BitBtn2Click(Request(""));
    ASSERT_TRUE(Loop.RunUntil([&] { return !View.Results.empty(); }, 30s));

    // False because a crawl runs; the session remembers the request and stops the crawl itself.
    EXPECT_FALSE(Session.RequestClose());
    EXPECT_TRUE(Session.CloseRequested());
    EXPECT_EQ(Session.State(), TSearchState::Stopping);
    // No close call yet: it comes only with the finish.
    EXPECT_THAT(View.Calls("close"), IsEmpty());
    // The close's stop is not the stop button's: no stopping notice.
    EXPECT_THAT(View.Calls("stopping"), IsEmpty());
    // A further request while the crawl winds down closes at once.
    EXPECT_TRUE(Session.RequestClose());
    ASSERT_TRUE(WaitForFinish(finishes));
    EXPECT_THAT(View.Calls("close"), ElementsAre(""));
    // The close comes just before the finish.
    EXPECT_EQ(View.Find("close ") + 1, View.Find("finished "));
    EXPECT_EQ(View.Journal.back(), "finished ");
    EXPECT_LT(View.Results.size(), 11u);
    EXPECT_FALSE(Crawler.IsRunning());
}

TEST_F(SearchSessionTest, CrawlOutlivingItsSessionNoLongerReachesIt) {
    UseSlowSite(10);
    {
        // A second session and view on the fixture's crawler, destroyed while their crawl runs.
        TFakeView view;
        TSearchSession session(Loop, Crawler, view, Text);
        session.BindCrawler();
        EXPECT_EQ(session.BitBtn2Click(Request("")), TSearchStart::Crawling);
        ASSERT_TRUE(Loop.RunUntil([&] { return !view.Results.empty(); }, 30s));
        EXPECT_EQ(session.State(), TSearchState::Crawling);
        EXPECT_TRUE(Crawler.IsRunning());
    }
    // The destroyed session left none of its handlers on the crawler, so the crawl's later events
    // reach no destroyed object.
    EXPECT_FALSE(Crawler.OnWorking || Crawler.OnPageReceived || Crawler.OnLinkFound ||
                 Crawler.OnUpdatedStats || Crawler.OnError);
    // No session is left to stop the crawl, so the test stops it and waits.
    Crawler.Stop();
    EXPECT_TRUE(Loop.RunUntil([this] { return !Crawler.IsRunning(); }, 30s));
}

TEST_F(SearchSessionTest, ClosingDuringACacheSearchLetsItEndThenCloses) {
    UseCachedSite(20);
    bool mayClose = true;
    View.AfterCall = [&](const std::string& kind, const std::string& argument) {
        if (kind == "cache" && argument == "2/20") {
            // The close is asked from inside the second progress call. It returns false, the cache
            // search still runs through all twenty lines, and the close is told just before the
            // finish.
            mayClose = Session.RequestClose();
        }
    };
    TSearchRequest request = Request("");
    request.AlwaysUseCache = true;
    ASSERT_TRUE(Search(request));

    EXPECT_FALSE(mayClose);
    EXPECT_TRUE(Session.CloseRequested());
    // A close does not cut a cache search short: every line is told and listed.
    EXPECT_EQ(View.Calls("cache").size(), 20u);
    EXPECT_EQ(View.Results.size(), 20u);
    EXPECT_THAT(View.Calls("close"), ElementsAre(""));
    EXPECT_EQ(View.Find("close ") + 1, View.Find("finished "));
    EXPECT_EQ(View.Journal.back(), "finished ");
}

TEST_F(SearchSessionTest, ACrawlOfAnAddressThatAnotherProcessCrawlsDoesNotStart) {
    ASSERT_TRUE(Search(Request("needle")));
    const std::string index = ReadFile(IndexPath());
    const std::size_t requests = Server.Requests().size();
    // The lock of the index as another process would hold it (a lock of its own open file).
    const TCacheIndexLock other(IndexPath());
    ASSERT_EQ(other.State(), TLockState::Locked);
    View.Journal.clear();
    View.Answer = false;

    // Answer false asks for a crawl, which the held lock refuses: status before message, and no
    // start.
    EXPECT_EQ(Session.BitBtn2Click(Request("needle")), TSearchStart::Refused);
    EXPECT_EQ(Session.State(), TSearchState::Idle);
    EXPECT_THAT(View.Calls("status"), ElementsAre(Text("SITE_BUSY") + Address("/")));
    EXPECT_THAT(View.Calls("message"), ElementsAre(Text("SITE_BUSY") + Address("/")));
    EXPECT_LT(View.Find("status " + Text("SITE_BUSY") + Address("/")),
              View.Find("message " + Text("SITE_BUSY") + Address("/")));
    EXPECT_THAT(View.Calls("started"), IsEmpty());
    // Nothing fetched and the index unchanged while the other lock is held.
    EXPECT_EQ(Server.Requests().size(), requests);
    EXPECT_EQ(ReadFile(IndexPath()), index);

    // The cache can still be searched meanwhile: it reads the index as it stands.
    View.Answer = true;
    ASSERT_TRUE(Search(Request("needle")));
    EXPECT_EQ(LastStart, TSearchStart::SearchingCache);
    EXPECT_THAT(Sorted(View.Results), ElementsAre(Address("/a.html"), Address("/c.html")));
}

TEST_F(SearchSessionTest, LinesOfACrawlThatNeverFinishedJoinTheIndexAtTheNextStart) {
    UseCachedSite(2);
    // A killed crawl left its journal: one more cached page and a cut last line.
    const std::string extra = Address("/extra.html");
    WriteFile(PagePath(extra), "<p>cached needle</p>");
    // A journal left by a crawl that never finished lies beside the index.
    WriteFile(CacheIndexJournalPathOf(IndexPath()), extra + "\r\n" + Address("/cu"));

    TSearchRequest request = Request("needle");
    request.RequireCache = true;
    // RequireCache makes this a cache search; the journal's lines are merged into the index before
    // it is read, so extra.html, the only page holding "needle", is found.
    ASSERT_TRUE(Search(request));
    EXPECT_EQ(LastStart, TSearchStart::SearchingCache);
    // The journal is gone after the merge, and no request reached the server.
    EXPECT_THAT(View.Results, ElementsAre(extra));
    EXPECT_FALSE(fs::exists(CacheIndexJournalPathOf(IndexPath())));
    const std::string merged = ReadFile(IndexPath());
    for (const std::string& line : {Address("/p0.html"), Address("/p1.html"), extra}) {
        // Each merged line ends with CR LF.
        EXPECT_NE(merged.find(line + "\r\n"), std::string::npos) << line;
    }
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(SearchSessionTest, RequireCacheWithoutAnIndexDoesNotCrawl) {
    TSearchRequest request = Request("needle");
    request.RequireCache = true;
    // With RequireCache and no index the press is refused rather than falling back to a crawl;
    // status and message name the start address.
    EXPECT_EQ(Session.BitBtn2Click(request), TSearchStart::Refused);
    EXPECT_EQ(Session.State(), TSearchState::Idle);
    EXPECT_FALSE(Session.SearchWorking());
    EXPECT_FALSE(Session.CacheSearchRunning());
    EXPECT_THAT(View.Calls("status"), ElementsAre(Text("NO_CACHE") + Address("/")));
    EXPECT_THAT(View.Messages, ElementsAre(Text("NO_CACHE") + Address("/")));
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(SearchSessionTest, CacheSearchOfManyPagesListsTheHitsInTheIndexsOrder) {
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    std::vector<std::string> progress;
    constexpr int Count = 1500;
    // 7919 and 1500 share no factor, so (i * 7919) % 1500 visits each number below 1500 once, in a
    // scrambled order.
    for (int i = 0; i < Count; ++i) {
        // Not sorted, so that the index's own order shows.
        lines.push_back(Address("/s" + std::to_string((i * 7919) % Count) + ".html"));
        // Hits where i % 7 == 3 or i % 11 == 0, for example i = 0, 3, 10, 11, 17, 22.
        const bool hit = i % 7 == 3 || i % 11 == 0;
        // Long pages now and then, so the workers do not finish in the index's order.
        const std::string filler(i % 13 == 0 ? 200000 : 50, '.');
        WriteFile(PagePath(lines.back()), filler + (hit ? "needle" : "hay"));
        if (hit) {
            expected.push_back(lines.back());
        }
        progress.push_back(std::to_string(i + 1) + "/" + std::to_string(Count));
    }
    WriteFile(IndexPath(), JoinTextLines(lines));
    TSearchRequest request = Request("needle");
    request.AlwaysUseCache = true;
    ASSERT_TRUE(Search(request));

    EXPECT_EQ(LastStart, TSearchStart::SearchingCache);
    EXPECT_EQ(View.Results, expected);
    EXPECT_EQ(View.Calls("cache"), progress);
    // Each page found comes right after the progress of its own line.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Progress numbers start at 1, so the line of the index's first entry is 1.
        const std::size_t line =
            std::find(lines.begin(), lines.end(), expected[i]) - lines.begin() + 1;
        const std::size_t at = View.Find("page " + expected[i]);
        ASSERT_LT(at, View.Journal.size());
        EXPECT_EQ(View.Journal[at - 1],
                  "cache " + std::to_string(line) + "/" + std::to_string(Count));
    }
    EXPECT_THAT(View.Messages, IsEmpty());
    EXPECT_EQ(View.Journal.back(), "finished ");
}

TEST_F(SearchSessionTest, CacheSearchReportsALimitOfTheRegexOnceForItsPage) {
    const std::vector<std::string> lines = {Address("/x.html"), Address("/limit.html"),
                                            Address("/y.html")};
    WriteFile(PagePath(lines[0]), "aab");
    // Forty a's then "!b" give (a+)+b more work than the matcher allows, while "aab" and "ab"
    // match at once.
    WriteFile(PagePath(lines[1]), std::string(40, 'a') + "!b");
    WriteFile(PagePath(lines[2]), "ab");
    WriteFile(IndexPath(), JoinTextLines(lines));
    TSearchRequest request = Request("(a+)+b");
    request.IsRegex = true;
    request.AlwaysUseCache = true;
    ASSERT_TRUE(Search(request));
    // The page over the limit is named once, right after its own progress, and is not listed; the
    // search goes on to the third line.
    EXPECT_THAT(View.Results, ElementsAre(lines[0], lines[2]));
    EXPECT_THAT(View.Messages, ElementsAre(Text("REGEXP_LIMIT") + lines[1]));
    EXPECT_EQ(View.Find("message " + Text("REGEXP_LIMIT") + lines[1]), View.Find("cache 2/3") + 1);
}

// About size bytes of "needle " in lines of 80, which no line of CatastrophicRegex matches.
std::string NeedlePage(std::size_t size) {
    std::string page;
    page.reserve(size + 16);
    // Each piece adds seven characters; a line end follows when the length has just passed a
    // multiple of 80. For example, twelve pieces give 84, and 84 % 80 = 4 is below 7.
    while (page.size() < size) {
        page += "needle ";
        // No "needle" in the page is followed by a digit, so CatastrophicRegex never matches it
        // and must run to its limit.
        if (page.size() % 80 < 7) {
            page += '\n';
        }
    }
    return page;
}

// Its work over a page of n bytes grows with n² a hundred times over: on a page of 1 MiB it used to
// run for a minute and more.
const std::string CatastrophicRegex = "(?=(.*)){100}needle\\d";

TEST_F(SearchSessionTest, CacheSearchNamesThePageARegexNeedsTooMuchWorkOnAndGoesOn) {
    const std::vector<std::string> lines = {Address("/x.html"), Address("/big.html"),
                                            Address("/y.html")};
    WriteFile(PagePath(lines[0]), "<p>needle1</p>");
    // A page of 1 MiB makes the regex's work far exceed the limit.
    WriteFile(PagePath(lines[1]), NeedlePage(1 << 20));
    WriteFile(PagePath(lines[2]), "<p>needle2</p>");
    WriteFile(IndexPath(), JoinTextLines(lines));
    TSearchRequest request = Request(CatastrophicRegex);
    request.IsRegex = true;
    request.AlwaysUseCache = true;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Search(request));
    // The limit has to end the work on the big page well within 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    EXPECT_THAT(View.Results, ElementsAre(lines[0], lines[2]));
    EXPECT_THAT(View.Messages, ElementsAre(Text("REGEXP_LIMIT") + lines[1]));
    EXPECT_EQ(View.Find("message " + Text("REGEXP_LIMIT") + lines[1]), View.Find("cache 2/3") + 1);
    EXPECT_EQ(View.Journal.back(), "finished ");
    // A page over the limit does not count as a stop by the user.
    EXPECT_FALSE(Session.StoppedByUser());
}

TEST_F(SearchSessionTest, CrawlNamesThePageARegexNeedsTooMuchWorkOn) {
    Server.Page("/", 200, "text/html", "<a href=\"big.html\">big</a> <a href=\"c.html\">c</a>");
    // In a crawl too the big page is named and skipped, while c.html matches: its "needle9" has
    // the digit the regex needs.
    Server.Page("/big.html", 200, "text/html", NeedlePage(1 << 20));
    Server.Page("/c.html", 200, "text/html", "<b>needle9</b>");
    TSearchRequest request = Request(CatastrophicRegex);
    request.IsRegex = true;
    ASSERT_TRUE(Search(request));

    EXPECT_THAT(View.Results, ElementsAre(Address("/c.html")));
    EXPECT_THAT(View.Messages, ElementsAre(Text("REGEXP_LIMIT") + Address("/big.html")));
}

TEST_F(SearchSessionTest, StopEndsACacheSearchInTheMidstOfALongMatch) {
    // 32 MiB: the page's work time (8.5 s) is far from over when the stop comes.
    const std::string line = Address("/big.html");
    // 32 MiB gives a match far longer than the one-second wait below.
    WriteFile(PagePath(line), NeedlePage(32 << 20));
    WriteFile(IndexPath(), JoinTextLines({line}));
    TSearchRequest request = Request(CatastrophicRegex);
    request.IsRegex = true;
    request.AlwaysUseCache = true;
    const int finishes = View.Finishes;
    // The press returns as soon as the cache search is set going; the matching runs on worker
    // threads.
    ASSERT_EQ(Session.BitBtn2Click(request), TSearchStart::SearchingCache);
    // Long enough for the worker to be matching.
    Loop.RunUntil([] { return false; }, 1s);
    // Not finished after a second: the worker is still inside the match.
    ASSERT_EQ(View.Finishes, finishes);
    const auto stopped = std::chrono::steady_clock::now();
    // The stop must reach the worker inside the match and end the search within 5 s.
    Session.BitBtn4Click();
    ASSERT_TRUE(WaitForFinish(finishes));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
    // The stop's end waits for the worker; so does the next search.
    TSearchRequest next = Request("needle");
    next.AlwaysUseCache = true;
    const auto again = std::chrono::steady_clock::now();
    ASSERT_TRUE(Search(next));
    EXPECT_LT(std::chrono::steady_clock::now() - again, 5s);

    // A match ended by a stop is not reported as over the limit.
    EXPECT_THAT(View.Messages, IsEmpty());
    // The plain query "needle" matches the big page.
    EXPECT_THAT(View.Results, ElementsAre(line));
}

TEST_F(SearchSessionTest, CredentialsInTheStartAddressStayOutOfTheSessionsTexts) {
    TSearchRequest request = Request("needle");
    // The credentials are part of the typed text only.
    request.StartText = "http://bob:pw@127.0.0.1:" + std::to_string(Server.Port()) + "/";
    ASSERT_TRUE(Search(request));
    // The address, host and history the session shows carry no credentials.
    EXPECT_EQ(Session.StartAddress(), Address("/"));
    EXPECT_EQ(Session.StartHost(), "127.0.0.1");
    EXPECT_EQ(Session.SiteHistory().front(), Address("/"));
    EXPECT_THAT(Sorted(View.Results), ElementsAre(Address("/a.html"), Address("/c.html")));
    // The first request still carries an Authorization header built from them.
    EXPECT_EQ(Server.Requests().front().Header("Authorization"), "Basic Ym9iOnB3");
}

// --- The cache search's workers --------------------------------------------------------------

// A sink that writes every call, in order, to a journal: "started", "progress N/M",
// "line ADDRESS hit" (none, error N), "finished".
class TJournalSink final : public TCacheSearchSink {
  public:
    void Started() override { Journal.push_back("started"); }
    void Progress(std::size_t lineNumber, std::size_t lineCount) override {
        Journal.push_back("progress " + std::to_string(lineNumber) + "/" +
                          std::to_string(lineCount));
        ++Lines;
        if (OnProgress) {
            OnProgress(lineNumber);
        }
    }
    void LineTested(const std::string& line, const TMatchOutcome& outcome) override {
        Journal.push_back("line " + line + " " + OutcomeText(outcome));
    }
    void Finished() override {
        ++Finishes;
        Journal.push_back("finished");
    }

    // An error carries the matcher's error number, for example "error -8".
    static std::string OutcomeText(const TMatchOutcome& outcome) {
        switch (outcome.Result) {
            case TMatchResult::Hit:
                return "hit";
            case TMatchResult::NoHit:
                return "none";
            case TMatchResult::Error:
                return "error " + std::to_string(outcome.ErrorNumber);
            case TMatchResult::Stopped:
                return "stopped";
        }
        // Reached only for a result outside the four named ones.
        return "?";
    }

    std::vector<std::string> Journal;
    std::size_t Lines = 0;
    int Finishes = 0;
    std::function<void(std::size_t lineNumber)> OnProgress;
};

// A cache folder of its own with pages written straight into it, and a loop to run the search on.
class CacheSearchTest : public ::testing::Test {
  protected:
    // The cache folder is prepared before any page is written into it.
    CacheSearchTest() { PrepareCacheDirectory(Prefix()); }

    std::string Prefix() const { return (Temp.Path() / "Cache").string() + "/"; }
    // Pages are spread over folders of a hundred: page 250 is d2/p250.html.
    static std::string Address(std::size_t i) {
        return "http://cached.invalid/d" + std::to_string(i / 100) + "/p" + std::to_string(i) +
               ".html";
    }
    std::string PagePath(std::size_t i) const {
        return CacheFilePathOf(Prefix(), Address(i), true, false);
    }
    static std::vector<std::string> Addresses(std::size_t count) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i) {
            lines.push_back(Address(i));
        }
        return lines;
    }
    // count pages that all hold "needle".
    std::vector<std::string> UseNeedlePages(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            WriteFile(PagePath(i), "<p>needle " + std::to_string(i) + "</p>");
        }
        return Addresses(count);
    }

    std::unique_ptr<TVSearchThread> Start(std::vector<std::string> lines,
                                          const std::string& query = "needle") {
        // The search starts on construction and runs on the fixture's loop and sink with a plain
        // query that keeps tags.
        return std::make_unique<TVSearchThread>(Loop, Sink, Prefix(), std::move(lines),
                                                CacheQuery(query, false, false));
    }
    bool RunToFinish() {
        // The sink's finish count is the only sign of the end; 60 s bounds a pass that hangs.
        return Loop.RunUntil([this] { return Sink.Finishes > 0; }, 60s);
    }
    // Runs the loop for a while, so that anything still queued gets its chance to run.
    void RunForAWhile() {
        // The condition is never true, so this always runs the full 200 ms.
        Loop.RunUntil([] { return false; }, 200ms);
    }
    // The journal of a pass that tells lines [0, told) with outcome, then finishes.
    static std::vector<std::string> JournalOf(const std::vector<std::string>& lines,
                                              std::size_t told, const std::string& outcome) {
        // With told 0 the journal holds only "started" and "finished", so outcome does not matter
        // there.
        std::vector<std::string> journal = {"started"};
        for (std::size_t i = 0; i < told; ++i) {
            journal.push_back("progress " + std::to_string(i + 1) + "/" +
                              std::to_string(lines.size()));
            journal.push_back("line " + lines[i] + " " + outcome);
        }
        journal.push_back("finished");
        return journal;
    }

    TTempFolder Temp{"sitewend-cache-search"};
    TEventLoop Loop;
    TJournalSink Sink;
};

// Whatever order the workers finish their pages in, the sink hears the lines in the index's order,
// each with the outcome a single-threaded pass over the same pages gives.
TEST_F(CacheSearchTest, TellsEveryLineInTheIndexsOrderWithTheOutcomeOfAPassOnOneThread) {
    constexpr std::size_t Count = 3000;
    const std::vector<std::string> lines = Addresses(Count);
    for (std::size_t i = 0; i < Count; ++i) {
        if (i % 97 == 5) {
            continue;  // no page file
        }
        // Each thirteenth page begins with 300000 x's, so the workers spend longer on it and
        // finish out of the index's order.
        std::string page = i % 13 == 0 ? std::string(300000, 'x') : "<p>";
        // These pages are hits for plain and regex queries alike.
        if (i % 7 == 3 || i % 11 == 0) {
            page += "needle";
        } else if (i % 17 == 2) {
            // The line break inside the word keeps a plain "needle" from matching.
            page += "nee\ndle";
        } else if (i % 19 == 4) {
            // The word lies inside a tag, so only a search that keeps tags finds it.
            page += "<b title=needle>x</b>";
        } else if (i % 500 == 250) {
            // Forty a's then "!b" take (a+)+b past the matcher's limit.
            page += std::string(40, 'a') + "!b";
        }
        WriteFile(PagePath(i), page);
    }
    const struct {
        const char* Name;
        TCacheSearchQuery Query;
    } cases[] = {
        {"plain", CacheQuery("needle", false, false)},
        {"plain, stripped", CacheQuery("needle", false, true)},
        {"regex with limits", CacheQuery("ne+dle|(a+)+b", true, false)},
        {"regex, stripped", CacheQuery("n[e]+dle", true, true)},
        {"no query", CacheQuery("", false, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> expected = {"started"};
        std::map<std::string, int> outcomes;
        // The reference pass matches each line on this thread with the same query and settings.
        TPageMatcher matcher{TConstantLookup()};
        matcher.CompileQueries(c.Query.Queries);
        matcher.StripTagsForSearch = c.Query.StripTags;
        for (std::size_t i = 0; i < Count; ++i) {
            const std::string path = CachedFileOf(Prefix(), lines[i], false);
            TMatchOutcome outcome;
            // An empty query compiles to no pattern; then a line is a hit exactly when its page
            // file is a regular file.
            if (!matcher.PatternValid()) {
                outcome.Result = std::filesystem::is_regular_file(path) ? TMatchResult::Hit
                                                                        : TMatchResult::NoHit;
            } else if (const std::optional<std::string> page = ReadWholeFile(path)) {
                outcome = matcher.TestOutcome(*page);
            }
            expected.push_back("progress " + std::to_string(i + 1) + "/" + std::to_string(Count));
            expected.push_back("line " + lines[i] + " " + TJournalSink::OutcomeText(outcome));
            ++outcomes[TJournalSink::OutcomeText(outcome)];
        }
        expected.push_back("finished");
        // The pages give each outcome the case can give.
        EXPECT_GT(outcomes["hit"], 300);
        // The bounds show that the pages give both hits and misses.
        EXPECT_GT(outcomes["none"], 20);
        if (c.Query.Queries.IsRegex && !c.Query.StripTags) {
            // i % 500 == 250 gives 250, 750, 1250, 1750, 2250 and 2750, but 750, 2250 and 2750 go
            // to earlier branches. That leaves three pages over the limit, each giving error -8.
            EXPECT_EQ(outcomes["error -8"], 3);
        }

        // A fresh sink for each case. The search below starts on construction and is destroyed at
        // the end of the loop body.
        Sink = TJournalSink();
        // Constructed const, with no handle kept: nothing can stop it, so it runs to its end.
        const TVSearchThread search(Loop, Sink, Prefix(), lines, c.Query);
        // At least one worker, whatever the machine offers.
        EXPECT_GE(search.Workers(), 1u);
        ASSERT_TRUE(RunToFinish());
        // Extra loop time shows that nothing is told after the finish.
        RunForAWhile();
        EXPECT_EQ(Sink.Journal, expected);
        EXPECT_TRUE(search.Ended());
    }
}

TEST_F(CacheSearchTest, StopInTheMiddleEndsBeforeTheNextLineAndFinishesOnce) {
    const std::vector<std::string> lines = UseNeedlePages(2000);
    const std::unique_ptr<TVSearchThread> search = Start(lines);
    Sink.OnProgress = [&](std::size_t lineNumber) {
        if (lineNumber == 700) {
            search->Stop();
            // A second stop changes nothing.
            search->Stop();
        }
    };
    ASSERT_TRUE(RunToFinish());
    RunForAWhile();
    // Two stops gave one finish, and the journal holds the first 700 lines.
    EXPECT_EQ(Sink.Journal, JournalOf(lines, 700, "hit"));
    EXPECT_TRUE(search->Ended());
    // Once the pass has ended a stop does nothing.
    search->Stop();
    RunForAWhile();
    // Stops after the end told no second finish.
    EXPECT_EQ(Sink.Finishes, 1);
}

// The line the main thread waits for belongs to a page whose reading never ends (a named pipe
// nobody writes to): a stop still ends the pass at once.
TEST_F(CacheSearchTest, StopFinishesAtOnceWhileAWorkerIsStuckInAPage) {
    std::vector<std::string> lines = UseNeedlePages(50);
    const std::string fifo = PagePath(0);
    std::filesystem::remove(fifo);
    // The pipe is made in place of the page file, at the path the search will open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::unique_ptr<TVSearchThread> search = Start(lines);
    ASSERT_TRUE(Loop.RunUntil([&] { return !Sink.Journal.empty(); }, 60s));
    RunForAWhile();
    EXPECT_EQ(Sink.Lines, 0u);

    search->Stop();
    ASSERT_TRUE(RunToFinish());
    // The stop ends the pass with only the start and the finish told.
    EXPECT_EQ(Sink.Journal, JournalOf(lines, 0, ""));

    // The destruction waits for the worker in the pipe's open, which a writer releases; a reader
    // then releases the writer when no worker opened the pipe.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
        }
    });
    // The reset waits for the worker in the pipe's open, which the writer thread releases.
    search.reset();
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0) {
        close(reader);
    }
    RunForAWhile();
    // The destruction told no second finish.
    EXPECT_EQ(Sink.Finishes, 1);
}

TEST_F(CacheSearchTest, DestroyedInTheMiddleTellsTheSinkNothingMore) {
    const std::vector<std::string> lines = UseNeedlePages(3000);
    std::unique_ptr<TVSearchThread> search = Start(lines);
    // Wait until 300 lines are told, then destroy the search in the middle of its pass.
    ASSERT_TRUE(Loop.RunUntil([&] { return Sink.Lines >= 300; }, 60s));
    ASSERT_LT(Sink.Lines, lines.size());
    // What the sink heard before the destruction, which must not grow afterwards.
    const std::vector<std::string> told = Sink.Journal;
    search.reset();
    RunForAWhile();
    EXPECT_EQ(Sink.Journal, told);
    // The destruction tells no finish.
    EXPECT_EQ(Sink.Finishes, 0);

    // Destroyed before the loop ran at all: not even the start is told.
    Sink = TJournalSink();
    search = Start(lines);
    search.reset();
    RunForAWhile();
    EXPECT_THAT(Sink.Journal, IsEmpty());
}

// While the main thread tells no line, the workers test no more than the window ahead.
TEST_F(CacheSearchTest, WorkersTestNoMoreThanTheWindowAheadOfTheLinesTold) {
    const std::vector<std::string> lines = UseNeedlePages(2000);
    const std::unique_ptr<TVSearchThread> search = Start(lines);
    // Polls without running the loop, so the main thread tells no line; 6000 waits of 10 ms bound
    // it at 60 s.
    for (int wait = 0; wait < 6000 && search->TestedLines() < TVSearchThread::WindowLines; ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    // The workers stop at exactly the window: no more lines tested while none is told.
    ASSERT_EQ(search->TestedLines(), TVSearchThread::WindowLines);
    // Time for workers that would run further to do so.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(search->TestedLines(), TVSearchThread::WindowLines);

    // Running the loop tells lines and frees the window, so the rest is tested to the end.
    ASSERT_TRUE(RunToFinish());
    // Each line was tested exactly once in the end.
    EXPECT_EQ(search->TestedLines(), lines.size());
    EXPECT_EQ(Sink.Journal, JournalOf(lines, lines.size(), "hit"));
}

// --- The progress pace ---------------------------------------------------------------------

// A clock the test moves by hand.
struct TFakeClock {
    // Starts at the clock's epoch; tests set Now directly.
    std::chrono::steady_clock::time_point Now{};
    TProgressPace::TClock Clock() {
        // The clock reads Now on each call, so moving Now moves the pace's time.
        return [this] { return Now; };
    }
};

TEST(ProgressPaceTest, DrawsAtOnceThenOncePerIntervalAtMost) {
    // Updates at these times (ms); which are drawn at a 100 ms pace.
    const struct {
        int At;
        bool Drawn;
    } updates[] = {
        {0, true},   {1, false},   {50, false},  {99, false}, {100, true},  {150, false},
        {250, true}, {251, false}, {349, false}, {350, true}, {1000, true}, {1099, false},
    };
    TFakeClock clock;
    // At a 100 ms pace: 0 is drawn, 1 to 99 wait; 100 is drawn; 150 waits; 250 is drawn, 150 ms
    // after 100; 350 is drawn, 100 ms after 250; 1099 waits, 99 ms after 1000.
    TProgressPace pace(100ms, clock.Clock());
    for (const auto& update : updates) {
        SCOPED_TRACE(update.At);
        clock.Now = std::chrono::steady_clock::time_point(std::chrono::milliseconds(update.At));
        EXPECT_EQ(pace.Due(), update.Drawn);
        // Asking changes nothing.
        EXPECT_EQ(pace.Due(), update.Drawn);
        // Drawn is called only for updates that were due, as an owner would.
        if (update.Drawn) {
            pace.Drawn();
        }
    }
    // Restart makes the next update due at once, whatever the last draw.
    pace.Restart();
    EXPECT_TRUE(pace.Due());
}

TEST(ProgressPaceTest, PacedReportsEndOnTheLastStateAndOnlyHeldBackOnesAreFlushed) {
    TFakeClock clock;
    // A paced stream over a pace of 100 ms on the fake clock.
    TPacedProgress paced(TProgressPace(100ms, clock.Clock()));
    const auto line = [](std::size_t number) {
        TProgressReport report;
        report.Kind = TSearchKind::CacheSearch;
        report.LineNumber = number;
        report.LineCount = 1000;
        return report;
    };
    // A thousand lines, one every half millisecond: one drawn each 100 ms, the rest held back,
    // and the last of them given at the end.
    std::vector<std::size_t> drawn;
    for (std::size_t i = 1; i <= 1000; ++i) {
        clock.Now = std::chrono::steady_clock::time_point(std::chrono::microseconds(500 * (i - 1)));
        if (paced.Offer(line(i))) {
            drawn.push_back(i);
        }
    }
    // Five draws out of a thousand offers.
    EXPECT_THAT(drawn, ElementsAre(1, 201, 401, 601, 801));
    std::optional<TProgressReport> last = paced.Flush();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->LineNumber, 1000u);
    EXPECT_EQ(paced.Flush(), std::nullopt);

    // The next search's first report is drawn at once; when the last one was drawn there is
    // nothing to flush.
    EXPECT_TRUE(paced.Offer(line(1)));
    EXPECT_FALSE(paced.Offer(line(2)));
    clock.Now += 100ms;
    EXPECT_TRUE(paced.Offer(line(3)));
    EXPECT_EQ(paced.Flush(), std::nullopt);

    // A report of another kind is drawn at once, and held-back crawl counts keep every number.
    EXPECT_TRUE(paced.Offer(line(1)));
    TProgressReport counts;
    counts.Kind = TSearchKind::Crawl;
    counts.InQueue = 1;
    // A crawl report is drawn at once although a cache line was drawn just before at the same
    // time.
    EXPECT_TRUE(paced.Offer(counts));
    // The fields in order: kind, then in queue, downloading, to analyze, done, retries and errors
    // set to 6 to 1; the zeros fill the rest.
    counts = {TSearchKind::Crawl, 6, 5, 4, 3, 2, 1, 0, 0};
    // The same kind again at the same time: held.
    EXPECT_FALSE(paced.Offer(counts));
    const std::optional<TProgressReport> lastCounts = paced.Flush();
    ASSERT_TRUE(lastCounts.has_value());
    EXPECT_EQ(lastCounts->Kind, TSearchKind::Crawl);
    EXPECT_EQ(std::vector<int>({lastCounts->InQueue, lastCounts->Downloading, lastCounts->ToAnalyze,
                                lastCounts->Done, lastCounts->Retries, lastCounts->Errors}),
              std::vector<int>({6, 5, 4, 3, 2, 1}));
}

// A timer set for UntilDue finds the update due when it fires, however far into a millisecond the
// last draw was: the wait is rounded up, never down.
TEST(ProgressPaceTest, UntilDueIsTheRestOfTheIntervalRoundedUp) {
    using std::chrono::microseconds;
    const struct {
        // The wait is the interval minus the time since the draw, rounded up to whole
        // milliseconds. Drawn at 300 µs with now at 10 000 µs leaves 90 300 µs, which gives 91 ms;
        // 1 µs left gives 1 ms, and past the due time gives 0.
        microseconds DrawnAt, Now, UntilDue;
    } cases[] = {
        {microseconds(0), microseconds(0), microseconds(100'000)},
        {microseconds(0), microseconds(10'000), microseconds(90'000)},
        {microseconds(0), microseconds(10'500), microseconds(90'000)},
        {microseconds(300), microseconds(10'000), microseconds(91'000)},
        {microseconds(0), microseconds(99'999), microseconds(1'000)},
        {microseconds(0), microseconds(100'000), microseconds(0)},
        {microseconds(0), microseconds(5'000'000), microseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.DrawnAt.count() << " us, " << c.Now.count() << " us");
        TFakeClock clock;
        TProgressPace pace(100ms, clock.Clock());
        clock.Now = std::chrono::steady_clock::time_point(c.DrawnAt);
        pace.Drawn();
        clock.Now = std::chrono::steady_clock::time_point(c.Now);
        // Each expected wait is a whole number of milliseconds.
        EXPECT_EQ(pace.UntilDue(), c.UntilDue);
        // Advancing the clock by the wait lands on or after the due time, never just before it.
        clock.Now += pace.UntilDue();
        EXPECT_TRUE(pace.Due());
    }
    // A pace never drawn is due at once.
    TProgressPace fresh(100ms, TFakeClock().Clock());
    EXPECT_EQ(fresh.UntilDue(), 0ms);
}

// A report held back falls due once the interval since the last draw has passed, and the owner's
// timer draws it then, not only when another report or the end comes; a report is never given to
// be drawn twice, and a draw by the timer paces the next reports as any draw does.
TEST(ProgressPaceTest, AHeldReportFallsDueAfterTheIntervalAndIsDrawnOnce) {
    TFakeClock clock;
    TPacedProgress paced(TProgressPace(100ms, clock.Clock()));
    const auto counts = [](int downloading, int done) {
        TProgressReport report;
        report.Kind = TSearchKind::Crawl;
        report.InQueue = 1;
        report.Downloading = downloading;
        report.Done = done;
        return report;
    };
    const auto at = [&](int milliseconds) {
        clock.Now = std::chrono::steady_clock::time_point(std::chrono::milliseconds(milliseconds));
    };
    at(0);
    // Nothing offered yet: nothing held and nothing due.
    EXPECT_EQ(paced.HeldDueIn(), std::nullopt);
    EXPECT_EQ(paced.TakeDue(), std::nullopt);
    EXPECT_TRUE(paced.Offer(counts(0, 0)));
    // A report drawn at once leaves nothing held.
    EXPECT_EQ(paced.HeldDueIn(), std::nullopt);

    // Held at 10 ms, due at 100 ms: a timer that fires early gets nothing and is told the rest.
    at(10);
    EXPECT_FALSE(paced.Offer(counts(1, 0)));
    EXPECT_EQ(paced.HeldDueIn(), 90ms);
    at(60);
    // At 60 ms the held report is not yet due, so the timer gets nothing.
    EXPECT_EQ(paced.TakeDue(), std::nullopt);
    EXPECT_EQ(paced.HeldDueIn(), 40ms);
    at(100);
    // Due exactly 100 ms after the draw at 0.
    EXPECT_EQ(paced.HeldDueIn(), 0ms);
    EXPECT_EQ(paced.TakeDue(), counts(1, 0));
    // Drawn once: neither the timer again nor the end gives it a second time.
    EXPECT_EQ(paced.HeldDueIn(), std::nullopt);
    EXPECT_EQ(paced.TakeDue(), std::nullopt);
    EXPECT_EQ(paced.Flush(), std::nullopt);

    // The timer's draw at 100 ms paces the next reports; the latest held one is what falls due.
    EXPECT_TRUE(paced.Offer(counts(1, 1)));
    at(150);
    EXPECT_FALSE(paced.Offer(counts(2, 1)));
    at(180);
    EXPECT_FALSE(paced.Offer(counts(3, 1)));
    // Last draw at 100 ms by the timer, latest held at 180 ms: due at 200 ms, 20 ms away.
    EXPECT_EQ(paced.HeldDueIn(), 20ms);
    at(200);
    // The latest held report, counts(3, 1), is taken; counts(2, 1) was replaced.
    EXPECT_EQ(paced.TakeDue(), counts(3, 1));
    at(250);
    EXPECT_FALSE(paced.Offer(counts(3, 2)));
    // A report that comes when it is due is drawn at once and the held one with it.
    at(300);
    // Due 100 ms after the timer's draw at 200 ms; the held counts(3, 2) is replaced and nothing
    // is left for the timer or the end.
    EXPECT_TRUE(paced.Offer(counts(3, 3)));
    EXPECT_EQ(paced.HeldDueIn(), std::nullopt);
    EXPECT_EQ(paced.TakeDue(), std::nullopt);
    EXPECT_EQ(paced.Flush(), std::nullopt);
}

// ---- The record of each crawl, and the start key ----

// A crawl that ends on its own is recorded complete with its depth, scope, time and pages; the
// next search's question tells of it, and the session exposes it to the front end.
TEST_F(SearchSessionTest, ACompleteCrawlIsRecordedAndTheQuestionTellsOfIt) {
    // Depth 2 and site scope appear in the record as 2 and "site".
    Crawler.SetDepthSearchLevel(2);
    // The scope that the record shows as "site".
    Crawler.SetLinkScan(scanInitialSite);
    // Whole seconds before and after the crawl bracket the record's start and end times.
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_TRUE(Search(Request("")));
    const auto after = static_cast<std::int64_t>(std::time(nullptr));
    const std::optional<TCrawlRecord> record =
        ReadCrawlRecord(CacheDir() + "/", CrawlRecordPathOf(IndexPath()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->StartAddress, Address("/"));
    EXPECT_EQ(record->State, TCrawlState::Complete);
    EXPECT_EQ(record->Depth, 2);
    EXPECT_EQ(record->Follow, "site");
    EXPECT_GE(record->Started, before);
    EXPECT_LE(record->Ended, after);
    EXPECT_GE(record->Ended, record->Started);
    const std::size_t lines =
        ReadTextLines(IndexPath()).value_or(std::vector<std::string>()).size();
    // The record's page count equals the index's lines.
    EXPECT_EQ(record->Pages, lines);
    struct stat status {};
    ASSERT_EQ(stat(CrawlRecordPathOf(IndexPath()).c_str(), &status), 0);
    // The record file is owner-only, like the cache's other files.
    EXPECT_EQ(status.st_mode & 07777, 0600U);

    View.Answer = true;
    ASSERT_TRUE(Search(Request("needle")));
    EXPECT_THAT(View.Calls("ask"), ElementsAre(std::to_string(lines)));
    // The question carries the record read from the cache: its end time, depth and state.
    EXPECT_EQ(View.AskedCrawl.Ended, record->Ended);
    EXPECT_EQ(View.AskedCrawl.Depth, 2);
    EXPECT_EQ(View.AskedCrawl.State, TCrawlState::Complete);
    ASSERT_TRUE(Session.CachedCrawl());
    EXPECT_EQ(Session.CachedCrawl()->Pages, lines);
}

// A crawl stopped by the user is recorded interrupted; one whose process died (its record still
// says it crawls, and nobody holds its lock) reads as interrupted too.
TEST_F(SearchSessionTest, AStoppedOrKilledCrawlReadsAsInterrupted) {
    UseSlowSite(10);
    const int finishes = View.Finishes;
    ASSERT_EQ(Session.BitBtn2Click(Request("")), TSearchStart::Crawling);
    // The record is written as Crawling when the crawl starts, before it ends.
    const std::optional<TCrawlRecord> running =
        ReadCrawlRecord(CacheDir() + "/", CrawlRecordPathOf(IndexPath()));
    ASSERT_TRUE(running);
    EXPECT_EQ(running->State, TCrawlState::Crawling);
    ASSERT_TRUE(Loop.RunUntil([&] { return !View.Results.empty(); }, 30s));
    Session.BitBtn4Click();
    ASSERT_TRUE(WaitForFinish(finishes));
    std::optional<TCrawlRecord> record =
        ReadCrawlRecord(CacheDir() + "/", CrawlRecordPathOf(IndexPath()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->State, TCrawlState::Interrupted);

    // As a killed crawl leaves it.
    record->State = TCrawlState::Crawling;
    // Rewritten as Crawling while no lock is held; the next search's question shows it as
    // Interrupted.
    ASSERT_TRUE(StoreCrawlRecord(CacheDir() + "/", CrawlRecordPathOf(IndexPath()), *record));
    View.Answer = true;
    ASSERT_TRUE(Search(Request("")));
    // The search after that asks with the record read as Interrupted.
    EXPECT_EQ(View.AskedCrawl.State, TCrawlState::Interrupted);
}

// A cache whose index is kept under the folder's index page (written before a folder and its
// index pages shared one key) answers a search of the folder, and the reverse.
TEST_F(SearchSessionTest, AFolderAndItsIndexPageFindEachOthersCache) {
    ASSERT_TRUE(Search(Request("")));
    const std::string oldIndex =
        CacheFilePathOf(CacheDir() + "/", Address("/index.html"), false, true);
    fs::rename(IndexPath(), oldIndex);
    // The record is removed as well, so the search finds the cache through the moved index alone.
    fs::remove(CrawlRecordPathOf(IndexPath()));
    View.Answer = true;
    ASSERT_TRUE(Search(Request("needle")));
    EXPECT_EQ(LastStart, TSearchStart::SearchingCache);
    EXPECT_THAT(Sorted(View.Results), ElementsAre(Address("/a.html"), Address("/c.html")));

    TSearchRequest request = Request("needle");
    request.StartText = Address("/index.html");
    // Moved back under the folder's key; a search started from index.html finds it, and the
    // session's cache key is the folder.
    fs::rename(oldIndex, IndexPath());
    ASSERT_TRUE(Search(request));
    EXPECT_EQ(LastStart, TSearchStart::SearchingCache);
    EXPECT_THAT(Sorted(View.Results), ElementsAre(Address("/a.html"), Address("/c.html")));
    // The key for the typed index page is the folder's address.
    EXPECT_EQ(Session.CacheKey(), Address("/"));
}

TEST(CacheStartKeyTest, AFolderAndItsIndexPagesShareOneKey) {
    // Only an index page without a query folds into its folder; a path without a trailing slash
    // and any other page stay as they are.
    const TTextCase cases[] = {
        {"http://h/", "http://h/"},
        {"http://h/index.html", "http://h/"},
        {"http://h/d/INDEX.HTM", "http://h/d/"},
        {"http://h/d/default.html", "http://h/d/"},
        {"http://h/d/page.html", "http://h/d/page.html"},
        {"http://h/d", "http://h/d"},
        {"http://h/index.html?x=1", "http://h/index.html?x=1"},
    };
    for (const TTextCase& c : cases) {
        EXPECT_EQ(CacheStartKeyOf(std::string(c.Input)), c.Expected) << c.Input;
    }
    // The addresses tried for a key: the folder, the five index names in lower case in a fixed
    // order, then the spelling given.
    EXPECT_THAT(CacheStartAddressesOfKey("http://h/d/Index.HTML"),
                ElementsAre("http://h/d/", "http://h/d/index.html", "http://h/d/index.htm",
                            "http://h/d/index.php", "http://h/d/default.htm",
                            "http://h/d/default.html", "http://h/d/Index.HTML"));
    EXPECT_THAT(CacheStartAddressesOfKey("http://h/a.html"), ElementsAre("http://h/a.html"));
    // From typed text: trimmed, http added, the default port 80 and the index page dropped.
    EXPECT_EQ(CacheStartKeyOfText(" 127.0.0.1:80/index.html "), "http://127.0.0.1/");
    // The credentials are dropped from the key.
    EXPECT_EQ(CacheStartKeyOfText("http://user:pw@h/d/index.php"), "http://h/d/");
    // A scheme that is not for the web gives no key.
    EXPECT_FALSE(CacheStartKeyOfText("ftp://h/"));
}

TEST(CrawlRecordTest, TextKeepsEveryFieldAndSkipsWhatItCannotRead) {
    TCrawlRecord record;
    record.StartAddress = "http://h/";
    record.Started = 1765000000;
    record.Ended = 1765000100;
    record.Depth = 4;
    record.Follow = "path";
    record.Pages = 17;
    record.State = TCrawlState::Interrupted;
    // Writing a record as text and reading it back gives the same record.
    EXPECT_EQ(CrawlRecordOfText(CrawlRecordText(record)), record);
    // Values it cannot read (a negative depth, an unknown scope or state, a page count that is no
    // number, a line without a colon) are skipped, leaving the default record.
    const TCrawlRecord odd =
        CrawlRecordOfText("Depth: -3\nFollow: everything\nPages: x\nState: done\nJunk\n");
    EXPECT_EQ(odd, TCrawlRecord());
    // A zero time gives an empty text.
    EXPECT_EQ(CrawlTimeText(0), "");
    // 86400 + 3661 seconds is one day plus one hour, one minute and one second past the epoch,
    // shown in UTC.
    EXPECT_EQ(CrawlTimeText(86400 + 3661), "1970-01-02 01:01:01 UTC");
    record.State = TCrawlState::Crawling;
    // With the second argument true a Crawling record stays Crawling; with false it reads as
    // Interrupted, as for a crawl whose process died.
    EXPECT_EQ(CrawlStateOf(record, true), TCrawlState::Crawling);
    EXPECT_EQ(CrawlStateOf(record, false), TCrawlState::Interrupted);
}

}  // namespace
