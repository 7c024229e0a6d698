#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "search/base/AddressText.h"
#include "search/cache/ResultsPage.h"
#include "search/lang/Constants.h"
#include "search/session/SearchSession.h"
#include "search/text/PageDecoder.h"
#include "tests/support/Encoded.h"
#include "tests/support/FileText.h"
#include "tests/support/Nginx.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace std::chrono_literals;

namespace {

std::string ConstantText(std::string_view name) {
    return TConstants::BuiltIn().Text(name);
}

// Enough text of each language for the charset detector to be sure of a page without a
// declaration. None of it holds any query of the table.
const std::string Ukrainian =
    "Київ є столицею України. Місто розташоване на берегах Дніпра, його історія налічує "
    "понад півтори тисячі років. Тут працюють університети, театри та музеї.";
const std::string Russian =
    "Москва - столица России. Город стоит на реке Москве, в центре Восточно-Европейской "
    "равнины. Это крупнейший по численности населения город страны.";
const std::string German =
    "Viele Grüße aus München! Die Brücke vor unserem Haus ist schön, und die Bäume blühen früh "
    "in diesem Jahr. Wir würden uns über Ihren Besuch sehr freuen.";
const std::string Japanese =
    "日本語のページです。東京は日本の首都であり、世界最大の都市圏の一つです。今日は天気が良いので、"
    "公園を散歩しました。";

enum class TDeclared { Header, Meta, Nowhere };

// One page of the site and the query that looks for it. A page's charset is declared as
// Declared says: in the Content-Type it is served with (by the in-process server, since nginx
// gives a content type by extension only; such a page also carries a meta tag that names a
// wrong charset, which the header must overrule, in the crawl and in the cache search alike),
// in a meta tag, or nowhere (then a byte order mark, the detector or the default decides). The
// query is found in the page's text with letters in any case; MatchCase and WholeWords say
// whether it is also found matching case and as a word of its own.
struct TCharsetPage {
    std::string Name;     // the page's file name, without ".html"
    const char* Charset;  // iconv's name of the page's encoding
    std::string Label;    // the charset as the page or its server names it
    TDeclared Declared;
    std::string WrongMeta;    // with Declared Header: the meta tag the header overrules
    bool Bom;                 // a UTF-8 byte order mark starts the body
    const std::string* Base;  // the text of the page's language
    std::string Sentence;     // the page's own sentence, holding the query's hit
    std::string Query;        // typed in UTF-8
    bool MatchCase;           // found with MatchCase on
    bool WholeWords;          // found with WholeWords on
    std::string Hit;          // the hit as the decoded text has it
    std::string Near;         // a word of the hit's context
    bool Cyrillic;            // the query is in Cyrillic letters
};

const std::vector<TCharsetPage>& Pages() {
    using enum TDeclared;
    static const std::vector<TCharsetPage> pages = {
        {"utf8-header", "UTF-8", "utf-8", Header, "<meta charset=\"windows-1251\">", false,
         &Ukrainian, "Древній ЧЕРНІГІВ стоїть на Десні.", "чернігів", false, true, "ЧЕРНІГІВ",
         "стоїть", true},
        {"utf8-meta", "UTF-8", "utf-8", Meta, "", false, &Ukrainian,
         "Полтавщина славиться галушками.", "полтав", false, false, "Полтав", "славиться", true},
        {"utf8-nowhere", "UTF-8", "", Nowhere, "", false, &Ukrainian,
         "Місто житомир лежить на Тетереві.", "житомир", true, true, "житомир", "лежить", true},
        {"utf8-bom-header", "UTF-8", "UTF-8", Header, "<meta charset=\"koi8-r\">", true, &Russian,
         "Старинный Владимир стоит на Клязьме.", "владимир", false, true, "Владимир", "Клязьме",
         true},
        {"utf8-bom-meta", "UTF-8", "windows-1251", Meta, "", true, &Russian,
         "Смоленская крепость очень древняя.", "смоленск", false, false, "Смоленск", "крепость",
         true},
        {"utf8-bom-nowhere", "UTF-8", "", Nowhere, "", true, &Russian,
         "Город рязань известен кремлём.", "рязань", true, true, "рязань", "известен", true},
        {"cp1251-header", "CP1251", "Windows-1251", Header, "<meta charset=\"koi8-r\">", false,
         &Ukrainian, "Місто ВІННИЦЯ стоїть на Бузі.", "вінниця", false, true, "ВІННИЦЯ", "Бузі",
         true},
        {"cp1251-meta", "CP1251", "windows-1251", Meta, "", false, &Ukrainian,
         "Закарпатський ужгород має замок.", "ужгород", true, true, "ужгород", "замок", true},
        {"cp1251-nowhere", "CP1251", "", Nowhere, "", false, &Ukrainian,
         "Тернопільщина має багато озер.", "тернопіль", false, false, "Тернопіль", "багато", true},
        {"koi8r-header", "KOI8-R", "koi8-r", Header, "<meta charset=\"windows-1251\">", false,
         &Russian, "Калуга стоит на Оке.", "калуга", false, true, "Калуга", "Оке", true},
        {"koi8r-meta", "KOI8-R", "KOI8-R", Meta, "", false, &Russian, "Тверской бульвар широк.",
         "тверск", false, false, "Тверск", "бульвар", true},
        {"koi8r-nowhere", "KOI8-R", "", Nowhere, "", false, &Russian,
         "На севере лежит вологда и её озёра.", "вологда", true, true, "вологда", "озёра", true},
        {"latin1-header", "ISO-8859-1", "ISO-8859-1", Header, "<meta charset=\"utf-8\">", false,
         &German, "Die Altstadt von LÜBECK ist alt.", "lübeck", false, true, "LÜBECK", "Altstadt",
         false},
        {"latin1-meta", "ISO-8859-1", "iso-8859-1", Meta, "", false, &German,
         "Die Großstraße in Görlitz ist breit.", "straße", true, false, "straße", "Görlitz", false},
        {"latin1-nowhere", "ISO-8859-1", "", Nowhere, "", false, &German,
         "Wir fahren nach düsseldorf am Rhein.", "düsseldorf", true, true, "düsseldorf", "Rhein",
         false},
        {"sjis-header", "CP932", "Shift_JIS", Header, "<meta charset=\"EUC-JP\">", false, &Japanese,
         "古都「京都」には寺が多い。", "京都", true, true, "京都", "には", false},
        {"sjis-meta", "CP932", "Shift_JIS", Meta, "", false, &Japanese, "大阪城は大きい。", "大阪",
         true, false, "大阪", "城は", false},
        {"sjis-nowhere", "CP932", "", Nowhere, "", false, &Japanese, "名古屋、愛知県の都市。",
         "名古屋", true, true, "名古屋", "愛知県", false},
    };
    return pages;
}

// The page's text in UTF-8, as it must read once decoded.
std::string PageText(const TCharsetPage& page) {
    std::string head;
    if (page.Declared == TDeclared::Meta) {
        head =
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + page.Label + "\">";
    } else if (page.Declared == TDeclared::Header) {
        head = page.WrongMeta;
    }
    const std::string& base = *page.Base;
    return "<!DOCTYPE html>\n<html><head>" + head + "<title>" + page.Name +
           "</title></head>\n<body><p>" + base + "</p>\n<p>" + base + "</p>\n<p>" + page.Sentence +
           "</p>\n<p>" + base + "</p></body></html>\n";
}

// The page's bytes as served.
std::string PageBody(const TCharsetPage& page) {
    const std::string bytes = Encoded(PageText(page), page.Charset);
    EXPECT_FALSE(bytes.empty()) << "not all of the text fits " << page.Charset;
    return (page.Bom ? "\xEF\xBB\xBF" : "") + bytes;
}

// A view that keeps the pages found; it is never asked about the cache, which starts empty and is
// then always used.
class TCharsetView final : public TSearchView {
  public:
    void SearchReset() override { Found.clear(); }
    void HistoriesChanged(const std::vector<std::string>&,
                          const std::vector<std::string>&) override {}
    bool AskUseCache(const TCrawlRecord&) override {
        ADD_FAILURE() << "asked about the cache";
        return false;
    }
    void SearchStarted(TSearchKind kind) override { Kinds.push_back(kind); }
    void PageFound(const std::string& address) override {
        EXPECT_TRUE(Found.insert(address).second) << "listed twice: " << address;
    }
    void CrawlProgress(int, int, int, int, int, int) override {}
    void CacheSearchProgress(std::size_t, std::size_t) override {}
    void Message(const std::string& line) override { Messages.push_back(line); }
    void FetchFailed(const std::string& url, unsigned code, const std::string& reason) override {
        Messages.push_back(FetchFailureLine(url, code, reason));
    }
    void StatusChanged(const std::string&) override {}
    void QueryRefused(const std::string& message, int) override { Messages.push_back(message); }
    void Stopping() override {}
    void CloseNow() override {}
    void SearchFinished() override { Idle = true; }

    std::set<std::string> Found;
    std::vector<std::string> Messages;
    std::vector<TSearchKind> Kinds;
    bool Idle = false;
};

// The queries of pages as one request's Query and MoreQueries.
void SetQueries(TSearchRequest& request, const std::vector<const TCharsetPage*>& pages) {
    request.Query = pages.front()->Query;
    request.MoreQueries.clear();
    for (std::size_t i = 1; i < pages.size(); ++i) {
        request.MoreQueries.push_back(pages[i]->Query);
    }
}

}  // namespace

// The table's own premise: each query finds, in any letter case, its own page's text and no
// other page's, so that the page sets below say which query found what.
TEST(CharsetSearch, EachQueryOfTheTableIsInItsOwnPageAlone) {
    for (const TCharsetPage& query : Pages()) {
        TPageMatcher matcher(ConstantText);
        TQuerySet set;
        set.Queries = {query.Query};
        set.MatchCase = false;
        ASSERT_FALSE(matcher.CompileQueries(set).has_value()) << query.Name;
        for (const TCharsetPage& page : Pages()) {
            const TMatchResult expected = &page == &query ? TMatchResult::Hit : TMatchResult::NoHit;
            EXPECT_EQ(matcher.MatchPage(PageText(page), {}), expected)
                << query.Query << " in " << page.Name;
        }
    }
}

// A site of pages in UTF-8 (with and without a byte order mark), windows-1251, KOI8-R,
// ISO-8859-1 and Shift_JIS, each with its charset in the header, in a meta tag or nowhere, is
// crawled once with queries typed in UTF-8; the same queries over the cache find the same pages,
// the cache decoding each page as the crawl did (the header's charset kept in the page's record).
// Letter case, whole words, several queries and pages without the queries work on the decoded
// text, and the results page shows each hit and its context in UTF-8.
TEST(CharsetSearch, PagesInEveryCharsetAreFoundByTheCrawlAndInTheCacheAlike) {
    const TTempFolder root("sitewend-charset-search");
    std::filesystem::create_directories(root / "www");
    // An existing folder, so that the cache lives in it.
    std::filesystem::create_directories(root / "cache");
    TNginx nginx(root / "www");
    TTestServer headers;

    // Every page's address, and the index page linking to all of them.
    std::vector<std::string> addresses;
    std::string index = "<!DOCTYPE html>\n<html><body>\n";
    for (const TCharsetPage& page : Pages()) {
        const std::string path = "/" + page.Name + ".html";
        if (page.Declared == TDeclared::Header) {
            headers.Page(path, 200, "text/html; charset=" + page.Label, PageBody(page));
            addresses.push_back(headers.Url(path));
        } else {
            WriteFile(root / "www" / (page.Name + ".html"), PageBody(page));
            addresses.push_back(nginx.Url(path));
        }
        index += "<a href=\"" + addresses.back() + "\">" + page.Name + "</a><br>\n";
    }
    index += "</body></html>\n";
    WriteFile(root / "www" / "index.html", index);
    const std::string indexAddress = nginx.Url("/");

    // The pages each search must list.
    const auto pagesWhere = [&](auto&& keep) {
        std::set<std::string> listed;
        for (std::size_t i = 0; i < Pages().size(); ++i) {
            if (keep(Pages()[i])) {
                listed.insert(addresses[i]);
            }
        }
        return listed;
    };
    std::vector<const TCharsetPage*> all;
    std::vector<const TCharsetPage*> cyrillic;
    for (const TCharsetPage& page : Pages()) {
        all.push_back(&page);
        if (page.Cyrillic) {
            cyrillic.push_back(&page);
        }
    }

    TEventLoop loop;
    THttpScan crawler(loop);
    crawler.SetTickInterval(1);
    crawler.SetProxyType(PROXY_DIRECT);
    crawler.SetLinkScan(scanAllLinks);
    crawler.SetDepthSearchLevel(2);
    TCharsetView view;
    TSearchSession session(loop, crawler, view, ConstantText);
    session.BindCrawler();

    TSearchRequest request;
    request.StartText = nginx.Origin();
    SetQueries(request, all);
    request.MatchCase = false;
    request.DefaultCharset = "windows-1252";
    request.CacheSetting = (root / "cache").string();
    const auto search = [&](const TSearchRequest& what, TSearchStart expectedStart) {
        view.Idle = false;
        EXPECT_EQ(session.BitBtn2Click(what), expectedStart);
        EXPECT_TRUE(loop.RunUntil([&] { return view.Idle; }, 60s));
        EXPECT_EQ(session.State(), TSearchState::Idle);
        EXPECT_TRUE(view.Messages.empty()) << view.Messages.front();
        view.Messages.clear();
        return view.Found;
    };

    // The crawl: every page is found by its own query, the index page by none.
    const std::set<std::string> everyPage = pagesWhere([](const TCharsetPage&) { return true; });
    ASSERT_EQ(search(request, TSearchStart::Crawling), everyPage);
    ASSERT_EQ(session.CacheDirPrefix().rfind((root / "cache").string(), 0), 0u);
    for (const TCharsetPage& page : Pages()) {
        EXPECT_EQ(headers.Hits("/" + page.Name + ".html"),
                  page.Declared == TDeclared::Header ? 1 : 0)
            << page.Name;
    }

    // The same queries over the cache.
    request.AlwaysUseCache = true;
    EXPECT_EQ(search(request, TSearchStart::SearchingCache), everyPage);
    EXPECT_EQ(view.Kinds.back(), TSearchKind::CacheSearch);

    // With tags stripped the same pages.
    TSearchRequest stripped = request;
    stripped.StripTags = true;
    EXPECT_EQ(search(stripped, TSearchStart::SearchingCache), everyPage);

    // Matching case: lower-case queries no longer find capitalised text.
    TSearchRequest exactCase = request;
    exactCase.MatchCase = true;
    EXPECT_EQ(search(exactCase, TSearchStart::SearchingCache),
              pagesWhere([](const TCharsetPage& page) { return page.MatchCase; }));

    // Whole words: a query that is only a part of a word finds nothing.
    TSearchRequest wholeWords = request;
    wholeWords.WholeWords = true;
    EXPECT_EQ(search(wholeWords, TSearchStart::SearchingCache),
              pagesWhere([](const TCharsetPage& page) { return page.WholeWords; }));

    // Without the Cyrillic queries: the pages in other scripts and the index page.
    TSearchRequest without = request;
    SetQueries(without, cyrillic);
    without.Without = true;
    std::set<std::string> withoutCyrillic =
        pagesWhere([](const TCharsetPage& page) { return !page.Cyrillic; });
    withoutCyrillic.insert(indexAddress);
    EXPECT_EQ(search(without, TSearchStart::SearchingCache), withoutCyrillic);

    // The results page of each page, from the cached bytes and the Content-Type kept beside
    // them, shows the hit and its context decoded: UTF-8 throughout, whatever the page's bytes.
    for (std::size_t i = 0; i < Pages().size(); ++i) {
        const TCharsetPage& page = Pages()[i];
        SCOPED_TRACE(page.Name);
        const std::optional<std::string> cached =
            ReadCachedPage(session.CacheDirPrefix(), addresses[i]);
        ASSERT_TRUE(cached.has_value());
        EXPECT_EQ(*cached, PageBody(page));
        const std::string contentType = CachedContentType(session.CacheDirPrefix(), addresses[i]);
        if (page.Declared == TDeclared::Header) {
            EXPECT_EQ(contentType, "text/html; charset=" + page.Label);
        }

        TPageMatcher matcher(ConstantText);
        matcher.DefaultCharset = request.DefaultCharset;
        TQuerySet set;
        set.Queries = {page.Query};
        set.MatchCase = false;
        ASSERT_FALSE(matcher.CompileQueries(set).has_value());
        std::vector<std::string> messages;
        const std::optional<std::string> results = BuildResultsPage(
            addresses[i], cached, contentType, matcher, TResultsPageOptions{}, ConstantText,
            [&](const std::string& line) { messages.push_back(line); });
        ASSERT_TRUE(results.has_value());
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(IsUtf8(*results));
        EXPECT_NE(results->find(page.Hit), std::string::npos);
        EXPECT_NE(results->find(page.Near), std::string::npos);
        // The matcher's searched text is the page's text in UTF-8.
        EXPECT_EQ(matcher.SearchedText(*cached, contentType), PageText(page));
    }
}
