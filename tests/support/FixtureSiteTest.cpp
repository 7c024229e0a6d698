/*
 * Tests the fixture site generator and the nginx helper that serves it. Parameterized shape tests
 * check page counts, depth sets, breadth-first depths, that each page's links match the attributes
 * in its HTML, and that each target equals libcurl's resolution of the raw value. Fixed-seed tests
 * cover every link kind, ReportedLinks, determinism and the argument checks. Served tests start
 * nginx on a temporary folder, write a site whose origin is nginx's own, fetch every page and file
 * with httplib, and compare bodies, content types and the access log with the requests in the
 * order they were sent.
 */
#include "tests/support/FileText.h"
#include "tests/support/FixtureSite.h"
#include "tests/support/Nginx.h"
#include "tests/support/TempFolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Origin for the in-memory tests; nothing connects to it, it only appears in the BASE HREF and the
// one absolute link. The served tests use nginx.Origin() instead, so those links name the running
// server.
constexpr const char* Origin = "http://127.0.0.1:8080";

// Every file below root: path relative to root -> content.
std::map<std::string, std::string> ReadTree(const std::filesystem::path& root) {
    // Only regular files are keyed, by paths relative to root, so the map compares directly with
    // TFixtureSite::Files(), which holds no directories.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), root).string()] = ReadFile(entry.path());
        }
    }
    return files;
}

// Resolves reference against base as a browser does, by libcurl's URL parser.
std::string Resolve(const std::string& base, const std::string& reference) {
    // The handle is freed by curl_url_cleanup through the unique_ptr on every return path.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    char* text = nullptr;
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        // On failure the result is a marker naming both inputs, so the failing comparison shows
        // what could not be resolved.
        return "<unresolvable " + reference + " against " + base + ">";
    }
    std::string resolved = text;
    // The text was allocated by libcurl and must be released with curl_free, not delete.
    curl_free(text);
    return resolved;
}

// The text between the first occurrence of open and the following close.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    // Returns "" when open is absent; when close is absent, find yields npos and substr takes the
    // rest of the text. Example: Between("javascript:openWin('x.html')", "openWin('", "')") gives
    // "x.html".
    const std::size_t from = text.find(open);
    if (from == std::string::npos) {
        return "";
    }
    const std::size_t start = from + open.size();
    return text.substr(start, text.find(close, start) - start);
}

// One-line label for failure messages, e.g. "/d2/p1.html: Page [../index.html] -> /index.html".
std::string Describe(const TFixturePage& page, const TFixtureLink& link) {
    return page.Path + ": " + std::string(KindName(link.Kind)) + " [" + link.Raw + "] -> " +
           link.Target;
}

// A shape with its expected page count, 1 + (Levels - 1) * PagesPerLevel + 12, and deepest depth,
// max(Levels, 4).
struct TShapeCase {
    TFixtureShape Shape;
    std::size_t Pages;
    int MaxDepth;
};

// gtest finds this overload by argument-dependent lookup and uses it to name the parameter in test
// names and failures instead of dumping its bytes.
void PrintTo(const TShapeCase& shape, std::ostream* out) {
    *out << "levels " << shape.Shape.Levels << ", pages per level " << shape.Shape.PagesPerLevel
         << ", links per page " << shape.Shape.LinksPerPage;
}

class FixtureSiteShapeTest : public ::testing::TestWithParam<TShapeCase> {
  protected:
    // The seed depends only on Levels (Levels 5 gives 5017), so the two Levels-2 cases share a
    // seed and differ in shape alone.
    TFixtureSite Site{static_cast<std::uint64_t>(GetParam().Shape.Levels) * 1000 + 17,
                      GetParam().Shape, Origin};
};

// Worked counts: {5, 20, 4} gives 1 + 4 * 20 + 12 = 93 pages and depth 5; every two- to four-level
// case has depth 4, because /other/ pages sit under base.html, which sits under links.html, which
// the start page links.
INSTANTIATE_TEST_SUITE_P(Shapes, FixtureSiteShapeTest,
                         ::testing::Values(TShapeCase{{2, 1, 0}, 1 + 1 + 12, 4},
                                           TShapeCase{{2, 6, 3}, 1 + 6 + 12, 4},
                                           TShapeCase{{3, 4, 2}, 1 + 8 + 12, 4},
                                           TShapeCase{{5, 20, 4}, 1 + 80 + 12, 5},
                                           TShapeCase{{7, 3, 10}, 1 + 18 + 12, 7},
                                           TShapeCase{{4, 1, 1}, 1 + 3 + 12, 4}));

TEST_P(FixtureSiteShapeTest, HasThePagesAndDepthsOfItsShape) {
    // Each depth set must be non-empty and hold only pages of that depth; a page has one depth, so
    // the sets are disjoint and their sizes must add up to the page count.
    EXPECT_EQ(Site.Pages().size(), GetParam().Pages);
    EXPECT_EQ(Site.MaxDepth(), GetParam().MaxDepth);
    ASSERT_EQ(Site.Pages().front().Path, Site.StartPath());
    EXPECT_EQ(Site.DepthSets().front(), std::set<std::string>{Site.StartPath()});

    std::size_t inSets = 0;
    for (int depth = 1; depth <= Site.MaxDepth(); ++depth) {
        const auto& paths = Site.DepthSets()[depth - 1];
        EXPECT_FALSE(paths.empty()) << "depth " << depth;
        inSets += paths.size();
        for (const auto& path : paths) {
            ASSERT_NE(Site.FindPage(path), nullptr) << path;
            EXPECT_EQ(Site.FindPage(path)->Depth, depth) << path;
        }
    }
    EXPECT_EQ(inSets, Site.Pages().size());
    EXPECT_EQ(Site.PagesUpTo(Site.MaxDepth()).size(), Site.Pages().size());
    // The first two sets are disjoint, so their sizes add up to the size of PagesUpTo(2).
    EXPECT_EQ(Site.PagesUpTo(2).size(), Site.DepthSets()[0].size() + Site.DepthSets()[1].size());
}

// Each page's depth is one more than the shallowest page linking it (a refresh keeps the depth):
// some page one level up links it, and no page further up does.
TEST_P(FixtureSiteShapeTest, DepthsAreBreadthFirst) {
    // Kept apart because a followed link adds one to the linker's depth while a refresh passes it
    // on unchanged; they are merged per page below.
    std::map<std::string, int> shallowestLinker;
    std::map<std::string, int> shallowestRefresher;
    for (const auto& page : Site.Pages()) {
        for (const auto& link : page.Links) {
            if (!IsFollowed(link.Kind)) {
                continue;
            }
            ASSERT_NE(Site.FindPage(link.Target), nullptr) << Describe(page, link);
            auto& shallowest =
                link.Kind == TFixtureLinkKind::Refresh ? shallowestRefresher : shallowestLinker;
            // emplace leaves an existing entry in place, and min then lowers it; on first
            // insertion the entry already holds page.Depth.
            const auto [at, added] = shallowest.emplace(link.Target, page.Depth);
            at->second = std::min(at->second, page.Depth);
        }
    }
    for (const auto& page : Site.Pages()) {
        if (page.Path == Site.StartPath()) {
            continue;
        }
        // A page no followed link names keeps this sentinel, which matches no real depth, so the
        // comparison below fails for it.
        int expected = 1 << 30;
        if (shallowestLinker.count(page.Path)) {
            expected = shallowestLinker[page.Path] + 1;
        }
        if (shallowestRefresher.count(page.Path)) {
            expected = std::min(expected, shallowestRefresher[page.Path]);
        }
        EXPECT_EQ(page.Depth, expected) << page.Path;

        // The recorded Parent must exist, sit one level up (or on the same level for a refresh),
        // and carry a link of kind ReachedBy to the page.
        const TFixturePage* parent = Site.FindPage(page.Parent);
        ASSERT_NE(parent, nullptr) << page.Path << " has no parent page " << page.Parent;
        const bool refresh = page.ReachedBy == TFixtureLinkKind::Refresh;
        EXPECT_EQ(parent->Depth, refresh ? page.Depth : page.Depth - 1) << page.Path;
        EXPECT_TRUE(std::any_of(parent->Links.begin(), parent->Links.end(), [&](auto& link) {
            return link.Target == page.Path && link.Kind == page.ReachedBy;
        })) << page.Path;
    }
}

// The links recorded for a page are exactly the link attributes of its HTML, in the same order.
TEST_P(FixtureSiteShapeTest, LinksAreTheAttributesWrittenInTheHtml) {
    // Matches the opening of an href, src or value attribute up to its quote, or the refresh
    // meta's content prefix; icase because tag and attribute names come in mixed case, and the
    // leading whitespace keeps longer names that end in these words from matching.
    const std::regex attribute(
        R"((\s(href|src|value)\s*=\s*["'])|(http-equiv="refresh" content="))", std::regex::icase);
    for (const auto& page : Site.Pages()) {
        const auto file = Site.Files().find(page.File);
        ASSERT_NE(file, Site.Files().end()) << page.Path;
        const std::string& html = file->second;
        std::vector<std::string> values;
        for (auto it = std::sregex_iterator(html.begin(), html.end(), attribute);
             it != std::sregex_iterator(); ++it) {
            // start lies just past the opening quote, so html[start - 1] is that quote and the
            // value runs to the next identical quote, handling single and double quoting alike.
            const std::size_t start = it->position() + it->length();
            const char quote = html[start - 1];
            values.push_back(html.substr(start, html.find(quote, start) - start));
        }
        std::vector<std::string> raws;
        for (const auto& link : page.Links) {
            raws.push_back(link.Raw);
        }
        // Comparing whole vectors checks count, order and repeated values together.
        EXPECT_EQ(values, raws) << page.Path;
    }
}

// Every target is what a browser makes of the raw value: against the page's address, or the
// BASE HREF once it has been met.
TEST_P(FixtureSiteShapeTest, TargetsAreTheResolvedValues) {
    for (const auto& page : Site.Pages()) {
        // base starts as the page's own address and is replaced by a Base link further down, so
        // only links after the BASE element resolve against it.
        std::string base = Site.Url(page.Path);
        for (const auto& link : page.Links) {
            SCOPED_TRACE(Describe(page, link));
            switch (link.Kind) {
                case TFixtureLinkKind::Mail:
                    // Requires each mail link to be written exactly as "mailto:" + address +
                    // "?subject=Hello".
                    EXPECT_EQ(link.Raw, "mailto:" + link.Target + "?subject=Hello");
                    break;
                case TFixtureLinkKind::Ignored:
                    EXPECT_EQ(link.Target, "");
                    break;
                case TFixtureLinkKind::Script:
                    // The quoted argument of openWin resolves like an href.
                    EXPECT_EQ(Site.Url(link.Target),
                              Resolve(base, Between(link.Raw, "openWin('", "')")));
                    break;
                case TFixtureLinkKind::Refresh:
                    // "0; URL=" is seven characters, so substr(7) of "0; URL=target.html" leaves
                    // "target.html", which against ".../refresh/" gives ".../refresh/target.html".
                    EXPECT_EQ(link.Raw.substr(0, 7), "0; URL=");
                    EXPECT_EQ(Site.Url(link.Target), Resolve(base, link.Raw.substr(7)));
                    break;
                case TFixtureLinkKind::External:
                    EXPECT_THAT(link.Target, ::testing::StartsWith("http"));
                    EXPECT_THAT(link.Target, HasSubstr("://other.example/"));
                    EXPECT_EQ(link.Target, link.Raw);
                    break;
                // Every other kind (Page, Query, Frame, Option, Base, Image, Document, Robots)
                // names a path of the site, so its target must also start with '/'.
                default:
                    EXPECT_EQ(Site.Url(link.Target), Resolve(base, link.Raw));
                    EXPECT_EQ(link.Target.front(), '/');
            }
            // The base changes only after the check, so the Base link itself resolves against the
            // previous base.
            if (link.Kind == TFixtureLinkKind::Base) {
                base = Site.Url(link.Target);
            }
        }
    }
}

// No address of the site contains a word that a crawler's keyword filter drops, and no two
// differ only in letter case.
TEST_P(FixtureSiteShapeTest, AddressesAvoidFilterWordsAndCaseTwins) {
    // Each path must already equal its lower-case form, so a failed insert means two pages share a
    // path up to letter case.
    std::set<std::string> lowered;
    for (const auto& page : Site.Pages()) {
        std::string lower = page.Path;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(lower, page.Path);
        EXPECT_TRUE(lowered.insert(lower).second) << page.Path;
        for (const auto& link : page.Links) {
            // The filter words are checked on every link target, including External and Mail
            // targets, not only page paths.
            for (const char* word : {"track", "hitbox", "referer", "stat", "count"}) {
                EXPECT_THAT(link.Target, ::testing::Not(HasSubstr(word))) << Describe(page, link);
            }
        }
    }
}

TEST(FixtureSiteTest, HasEveryKindOfLink) {
    const TFixtureSite site(3, {3, 4, 2}, Origin);
    std::set<TFixtureLinkKind> kinds;
    for (const auto& page : site.Pages()) {
        for (const auto& link : page.Links) {
            kinds.insert(link.Kind);
        }
    }
    // The loop covers every kind because the enumerators have no initializers and so run
    // contiguously from Page (0) to Ignored.
    for (int kind = 0; kind <= static_cast<int>(TFixtureLinkKind::Ignored); ++kind) {
        EXPECT_TRUE(kinds.count(static_cast<TFixtureLinkKind>(kind)))
            << KindName(static_cast<TFixtureLinkKind>(kind));
    }
    // The pages that have a single route: the refresh target at depth 2, the framed page through
    // FRAME SRC, and /other/ under base.html, whose BASE HREF redirects relative links there.
    const TFixturePage* target = site.FindPage("/refresh/target.html");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->ReachedBy, TFixtureLinkKind::Refresh);
    EXPECT_EQ(target->Depth, 2);
    const TFixturePage* framed = site.FindPage("/features/framed.html");
    ASSERT_NE(framed, nullptr);
    EXPECT_EQ(framed->ReachedBy, TFixtureLinkKind::Frame);
    const TFixturePage* other = site.FindPage("/other/o1.html");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Parent, "/features/base.html");
}

TEST(FixtureSiteTest, ReportedLinksAreTheDistinctTargetsUpToTheDepth) {
    const TFixtureSite site(11, {4, 5, 3}, Origin);
    // The full report must drop the start path and the empty Ignored target, and keep the kind of
    // each target's first occurrence.
    const auto all = site.ReportedLinks(site.MaxDepth());
    EXPECT_EQ(all.count(site.StartPath()), 0u);
    EXPECT_EQ(all.count(""), 0u);
    EXPECT_EQ(all.at("/refresh/target.html"), TFixtureLinkKind::Refresh);
    EXPECT_EQ(all.at("webmaster@site.example"), TFixtureLinkKind::Mail);
    EXPECT_EQ(all.at("http://other.example/index.html"), TFixtureLinkKind::External);
    EXPECT_EQ(all.at("/robots.txt"), TFixtureLinkKind::Robots);
    // Every page but the start page is reported.
    for (const auto& page : site.Pages()) {
        if (page.Path != site.StartPath()) {
            EXPECT_EQ(all.count(page.Path), 1u) << page.Path;
        }
    }
    // At depth 1 only the start page's own links are reported.
    std::set<std::string> startTargets;
    // The start page's own targets minus itself must equal the keys of ReportedLinks(1) exactly.
    for (const auto& link : site.Pages().front().Links) {
        if (link.Target != site.StartPath()) {
            startTargets.insert(link.Target);
        }
    }
    std::set<std::string> depthOne;
    for (const auto& [target, kind] : site.ReportedLinks(1)) {
        depthOne.insert(target);
    }
    EXPECT_EQ(depthOne, startTargets);
}

TEST(FixtureSiteTest, SameSeedWritesTheSameFilesAndTruth) {
    const TFixtureShape shape{4, 6, 3};
    const TFixtureSite first(99, shape, Origin);
    const TFixtureSite second(99, shape, Origin);
    // Separate folders keep the two writes independent; the first tree must equal Files() exactly
    // (nothing added, nothing lost), and the second must equal the first.
    const TTempFolder firstFolder("fixture");
    const TTempFolder secondFolder("fixture");
    first.Write(firstFolder.Path());
    second.Write(secondFolder.Path());
    const auto written = ReadTree(firstFolder.Path());
    EXPECT_EQ(written, first.Files());
    EXPECT_EQ(ReadTree(secondFolder.Path()), written);

    ASSERT_EQ(first.Pages().size(), second.Pages().size());
    for (std::size_t i = 0; i < first.Pages().size(); ++i) {
        const auto& a = first.Pages()[i];
        const auto& b = second.Pages()[i];
        // std::tie compares the fields member by member, and gtest prints both tuples on failure.
        EXPECT_EQ(std::tie(a.Path, a.File, a.Depth, a.Parent, a.ReachedBy),
                  std::tie(b.Path, b.File, b.Depth, b.Parent, b.ReachedBy));
        ASSERT_EQ(a.Links.size(), b.Links.size()) << a.Path;
        for (std::size_t j = 0; j < a.Links.size(); ++j) {
            EXPECT_EQ(std::tie(a.Links[j].Raw, a.Links[j].Target, a.Links[j].Kind),
                      std::tie(b.Links[j].Raw, b.Links[j].Target, b.Links[j].Kind));
        }
    }
}

TEST(FixtureSiteTest, AnotherSeedWritesAnotherSite) {
    const TFixtureShape shape{4, 6, 3};
    const TFixtureSite first(1, shape, Origin);
    const TFixtureSite second(2, shape, Origin);
    EXPECT_NE(first.Files(), second.Files());
    std::set<std::string> firstPaths;
    std::set<std::string> secondPaths;
    for (const auto& page : first.Pages()) {
        firstPaths.insert(page.Path);
    }
    for (const auto& page : second.Pages()) {
        secondPaths.insert(page.Path);
    }
    // The tree and the query address are drawn from the seed, so the page sets differ too.
    EXPECT_NE(firstPaths, secondPaths);
}

TEST(FixtureSiteTest, RejectsShapesOutOfRangeAndOriginsWithoutHttp) {
    // Each shape breaks one bound: Levels 1 and 21, PagesPerLevel 0 and 20001, LinksPerPage -1 and
    // 101.
    for (const TFixtureShape& shape :
         {TFixtureShape{1, 3, 2}, TFixtureShape{21, 3, 2}, TFixtureShape{3, 0, 2},
          TFixtureShape{3, 3, -1}, TFixtureShape{3, 20001, 2}, TFixtureShape{3, 3, 101}}) {
        EXPECT_THROW(TFixtureSite(1, shape, Origin), std::invalid_argument)
            << shape.Levels << " " << shape.PagesPerLevel << " " << shape.LinksPerPage;
    }
    for (const char* origin : {"", "127.0.0.1:80", "https://127.0.0.1", "http://127.0.0.1/"}) {
        EXPECT_THROW(TFixtureSite(1, {3, 3, 2}, origin), std::invalid_argument) << origin;
    }
}

TEST(FixtureUrlTest, PrefixesPathsAndKeepsOtherTargets) {
    // Only targets that start with '/' get the base prefixed; the query stays as written.
    EXPECT_EQ(FixtureUrl("http://127.0.0.1:81", "/d2/p1.html?id=3"),
              "http://127.0.0.1:81/d2/p1.html?id=3");
    EXPECT_EQ(FixtureUrl("http://127.0.0.1:81", "http://other.example/x.html"),
              "http://other.example/x.html");
    EXPECT_EQ(FixtureUrl("http://127.0.0.1:81", "webmaster@site.example"),
              "webmaster@site.example");
}

// Expected Content-Type by extension; at() throws std::out_of_range for an unlisted extension,
// which fails the calling test.
std::string ContentTypeOf(const std::string& path) {
    static const std::map<std::string, std::string> types = {{".html", "text/html"},
                                                             {".txt", "text/plain"},
                                                             {".gif", "image/gif"},
                                                             {".jpg", "image/jpeg"},
                                                             {".png", "image/png"},
                                                             {".pdf", "application/pdf"},
                                                             {".bin", "application/octet-stream"}};
    return types.at(std::filesystem::path(path).extension().string());
}

// Blocking TCP connect; true only when something accepts at address:port.
bool ConnectsAt(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &target.sin_addr);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0;
    ::close(fd);
    return connected;
}

// One expected access-log entry, in the order the requests are sent.
struct TExpectedRequest {
    std::string Path;
    int Status;
};

// The site served by nginx: every page as text/html, every other file with its type, each
// request in the access log in order.
TEST(FixtureSiteServedTest, NginxServesEveryPageAndFileAndLogsThem) {
    const TTempFolder root("fixture");
    TNginx nginx(root.Path());
    // The site takes nginx.Origin(), so its absolute links name the port nginx listens at.
    const TFixtureSite site(5, {3, 4, 2}, nginx.Origin());
    site.Write(root.Path());
    std::filesystem::create_directories(root.Path() / "misc");
    // A file outside the site, to check the octet-stream type for ".bin".
    WriteFile(root / "misc" / "data.bin", "raw");

    httplib::Client client("127.0.0.1", nginx.Port());
    // Paths such as "/d2/d3/p5.html?id=42" go out as written, so the log paths compare byte for
    // byte.
    client.set_url_encode(false);
    std::vector<TExpectedRequest> expected;
    for (const auto& page : site.Pages()) {
        // Query addresses are pages of their own but share the file of the page without the query,
        // so the body is compared with page.File.
        const auto response = client.Get(page.Path);
        ASSERT_TRUE(response) << page.Path;
        EXPECT_EQ(response->status, 200) << page.Path;
        EXPECT_EQ(response->get_header_value("Content-Type"), "text/html") << page.Path;
        EXPECT_EQ(response->body, site.Files().at(page.File)) << page.Path;
        expected.push_back({page.Path, 200});
    }
    // The files that serve no page (images, documents, robots.txt) plus misc/data.bin are fetched
    // as plain files.
    std::set<std::string> pageFiles;
    for (const auto& page : site.Pages()) {
        pageFiles.insert(page.File);
    }
    std::map<std::string, std::string> others = {{"misc/data.bin", "raw"}};
    for (const auto& [file, content] : site.Files()) {
        if (!pageFiles.count(file)) {
            others[file] = content;
        }
    }
    for (const auto& [file, content] : others) {
        const auto response = client.Get("/" + file);
        ASSERT_TRUE(response) << file;
        EXPECT_EQ(response->status, 200) << file;
        EXPECT_EQ(response->get_header_value("Content-Type"), ContentTypeOf(file)) << file;
        EXPECT_EQ(response->body, content) << file;
        expected.push_back({"/" + file, 200});
    }
    // /features/o1.html exists only under /other/ and must be 404 here; the directory /img/ has no
    // index and is expected to give 403.
    for (const char* missing : {"/d2/missing.html", "/features/o1.html", "/img/"}) {
        const auto response = client.Get(missing);
        ASSERT_TRUE(response) << missing;
        EXPECT_EQ(response->status, std::string(missing) == "/img/" ? 403 : 404) << missing;
        expected.push_back({missing, response->status});
    }

    // Log entries are matched to requests by position, which holds because the client sends them
    // one at a time.
    const auto log = nginx.WaitForAccessLog(expected.size());
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].Method, "GET");
        EXPECT_EQ(log[i].Path, expected[i].Path);
        EXPECT_EQ(log[i].Status, expected[i].Status) << log[i].Path;
    }
    // The 404 for missing.html must also leave a trace in the error log.
    EXPECT_THAT(nginx.ErrorLog(), HasSubstr("missing.html"));
}

// Every address that a link of the site names on the site is served.
TEST(FixtureSiteServedTest, EverySiteLinkTargetIsServed) {
    const TTempFolder root("fixture");
    TNginx nginx(root.Path());
    const TFixtureSite site(8, {4, 5, 3}, nginx.Origin());
    site.Write(root.Path());
    httplib::Client client("127.0.0.1", nginx.Port());
    client.set_url_encode(false);
    std::set<std::string> targets;
    for (const auto& page : site.Pages()) {
        for (const auto& link : page.Links) {
            // Only targets starting with '/' are site paths; External and Mail targets and empty
            // Ignored targets are skipped, and the set fetches each path once.
            if (!link.Target.empty() && link.Target.front() == '/') {
                targets.insert(link.Target);
            }
        }
    }
    for (const auto& target : targets) {
        const auto response = client.Get(target);
        ASSERT_TRUE(response) << target;
        EXPECT_EQ(response->status, 200) << target;
    }
}

TEST(NginxTest, LogsRefererAndUserAgentAndClearsTheLog) {
    const TTempFolder root("fixture");
    WriteFile(root / "a.html", "<html></html>");
    TNginx nginx(root.Path());
    httplib::Client client("127.0.0.1", nginx.Port());
    client.set_url_encode(false);
    // The values hold a query, double quotes and a tab, and must come back from the access log
    // unchanged.
    const httplib::Headers headers = {{"Referer", "http://127.0.0.1/from?x=1"},
                                      {"User-Agent", "Agent \"quoted\"\tand tabbed"}};
    ASSERT_TRUE(client.Get("/a.html?id=3&b=4", headers));
    auto log = nginx.WaitForAccessLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Status, 200);
    EXPECT_EQ(log[0].Path, "/a.html?id=3&b=4");
    EXPECT_EQ(log[0].Referer, "http://127.0.0.1/from?x=1");
    EXPECT_EQ(log[0].UserAgent, "Agent \"quoted\"\tand tabbed");

    // After clearing, the next wait must see only /b.html, a 404 because the root holds only
    // a.html.
    nginx.ClearAccessLog();
    EXPECT_TRUE(nginx.AccessLog().empty());
    ASSERT_TRUE(client.Get("/b.html"));
    log = nginx.WaitForAccessLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Path, "/b.html");
    EXPECT_EQ(log[0].Status, 404);
}

TEST(NginxTest, ListensOnlyOn127001AndStopsWithTheObject) {
    const TTempFolder root("fixture");
    int port = 0;
    {
        TNginx nginx(root.Path());
        port = nginx.Port();
        EXPECT_TRUE(ConnectsAt("127.0.0.1", port));
        EXPECT_FALSE(ConnectsAt("127.0.0.2", port));
    }
    EXPECT_FALSE(ConnectsAt("127.0.0.1", port));
}

TEST(NginxTest, RejectsRootsItCannotServe) {
    const TTempFolder root("fixture");
    // Three roots are rejected: a missing path, a regular file, and a directory whose name
    // contains '$'.
    EXPECT_THROW(TNginx(root.Path() / "missing"), std::invalid_argument);
    WriteFile(root / "file", "x");
    EXPECT_THROW(TNginx(root.Path() / "file"), std::invalid_argument);
    std::filesystem::create_directories(root.Path() / "a$b");
    EXPECT_THROW(TNginx(root.Path() / "a$b"), std::invalid_argument);
}

}  // namespace
