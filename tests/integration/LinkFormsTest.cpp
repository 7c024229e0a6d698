#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "tests/support/FileText.h"
#include "tests/support/Nginx.h"
#include "tests/support/TempFolder.h"

using namespace std::chrono_literals;

namespace {

// "статья" ("article") percent-encoded as UTF-8, as it goes on a request line.
const std::string ArticleEncoded = "%D1%81%D1%82%D0%B0%D1%82%D1%8C%D1%8F";

// The lines of texts, one a line, for a failure message.
std::string Lines(const std::vector<std::string>& texts) {
    std::string lines;
    for (const std::string& text : texts) {
        lines += text + "\n";
    }
    return lines;
}

struct TCrawlOutcome {
    std::vector<std::string> Reported;  // OnLinkFound's urlFound, in order
    std::vector<std::string> Pages;     // OnPageReceived's url, in order
    std::vector<std::string> Errors;    // OnError, as "url code message"
};

// One form of link as a page writes it, and what the crawl is to make of it.
struct TWholeLinkCase {
    std::string What;
    std::string Element;  // the HTML that holds the link, on /wiki/Main_Page
    std::string Request;  // the request line's target nginx logs; empty: no request at all
    std::string File;     // the file below the site's folder that serves it
};

}  // namespace

// A small site written with every form of link a page may hold, served by a real nginx and
// crawled from http://localhost:<port>/. The host has no dot on purpose: nothing in an address
// may be taken for an extension unless it is in the last path segment.
class LinkFormsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(Root / "www");
        TNginxOptions options;
        options.DefaultType = "text/html";
        options.Redirects = {{"/rd/start.html", "/rd/target/page.html"}};
        Server = std::make_unique<TNginx>(Root / "www", options);
        Origin = "http://localhost:" + std::to_string(Server->Port());
        WriteSite();
    }

    void WritePage(const std::string& path, const std::string& body) {
        WriteFile(Root / "www" / path, "<html><head><title>" + path + "</title></head><body>" +
                                           body + "</body></html>\n");
    }

    // One link a line, each value in double quotes.
    static std::string Anchors(const std::vector<std::string>& hrefs) {
        std::string anchors;
        for (const std::string& href : hrefs) {
            anchors += "<a href=\"" + href + "\">link</a>\n";
        }
        return anchors;
    }

    void WriteSite() {
        const std::string hostAndPort = "localhost:" + std::to_string(Server->Port());
        WritePage("index.html",
                  "<a href=d/p.html>unquoted</a>\n" +
                      Anchors({"foo/bar", "rd/start.html", "docs/", "fy13/?", "d/a b.html",
                               "d/x.html?q=a b", "d/" + ArticleEncoded + ".html",
                               "//" + hostAndPort + "/net.html",
                               "HTTP://LOCALHOST:" + std::to_string(Server->Port()) + "/upper.html",
                               "\\back.html", "http:rel.html", "d/a%20b.html", "meta.html"}));
        WritePage("d/p.html", "<a name=\"top\"></a>\n" +
                                  Anchors({"?page=2", "", "#top", "./sib.html", "статья.html"}));
        WritePage("foo/bar", "<a href=\"x\">x</a>");
        WritePage("foo/x", "x");
        WritePage("rd/target/page.html", "<a href=\"rel.html\">after the redirect</a>");
        WritePage("rd/target/rel.html", "relative to the redirect's target");
        WritePage("docs/index.html", "<a href=\"intro\">intro</a>");
        WritePage("docs/intro", "intro");
        WritePage("fy13/index.html", "fy13");
        WriteFile(Root / "www" / "meta.html",
                  "<html><head><meta http-equiv=refresh content=\"0; url=Next.html\"></head>"
                  "<body>moved</body></html>\n");
        for (const char* page :
             {"Next.html", "d/sib.html", "d/a b.html", "d/x.html", "d/статья.html", "net.html",
              "upper.html", "back.html", "rel.html"}) {
            WritePage(page, "plain");
        }
    }

    TCrawlOutcome Crawl() { return Crawl(Origin + "/"); }

    TCrawlOutcome Crawl(const std::string& start) {
        TEventLoop loop;
        THttpScan scan(loop);
        TCrawlOutcome outcome;
        bool finished = false;
        scan.SetFileOfResults("");
        scan.SetProxyType(PROXY_DIRECT);
        scan.SetTickInterval(1);
        scan.SetEagerTicks(true);
        scan.SetTimeOut(20);
        scan.SetDepthSearchLevel(6);
        scan.SetLinkScan(scanAllLinks);
        scan.SetLinkReport(reportAllLinks);
        scan.SetSeekRobotsTxt(false);
        // No meta-tag handler: a META refresh is followed all the same, as browsers do.
        scan.OnLinkFound = [&](THttpScan&, const std::string& urlFound, const std::string&,
                               const std::string&, const std::string&, const std::string&,
                               const std::string&, const std::string&, std::string&, char, int,
                               bool&) { outcome.Reported.push_back(urlFound); };
        scan.OnPageReceived = [&](THttpScan&, const std::string&, const std::string& url,
                                  const std::string&,
                                  const std::string&) { outcome.Pages.push_back(url); };
        scan.OnError = [&](THttpScan&, const std::string& url, std::uint32_t code,
                           const std::string& message) {
            outcome.Errors.push_back(url + " " + std::to_string(code) + " " + message);
        };
        scan.OnWorking = [&](THttpScan&, bool working) { finished = !working; };
        if (!scan.Start(start)) {
            ADD_FAILURE() << "the crawl did not start";
            return outcome;
        }
        EXPECT_TRUE(loop.RunUntil([&] { return finished; }, 60s));
        return outcome;
    }

    TTempFolder Root{"sitewend-links"};  // outlives the server that serves it
    std::unique_ptr<TNginx> Server;
    std::string Origin;  // "http://localhost:<port>"
};

TEST_F(LinkFormsTest, ServerServesExtensionlessFilesAsHtmlAndRedirectsExactPaths) {
    httplib::Client client("127.0.0.1", Server->Port());
    const auto page = client.Get("/foo/bar");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");

    const auto moved = client.Get("/rd/start.html");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 301);
    EXPECT_EQ(moved->get_header_value("Location"), Server->Url("/rd/target/page.html"));
    // Exact match only: a longer path is an ordinary (here missing) file.
    const auto longer = client.Get("/rd/start.html2");
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->status, 404);

    // Without options an unknown extension stays binary.
    TNginx plain(Root / "www");
    httplib::Client plainClient("127.0.0.1", plain.Port());
    const auto binary = plainClient.Get("/foo/bar");
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->get_header_value("Content-Type"), "application/octet-stream");

    struct TRejected {
        std::string What;
        std::string DefaultType;
        std::vector<std::pair<std::string, std::string>> Redirects;
    };
    const std::vector<TRejected> rejected = {
        {"empty default type", "", {}},
        {"default type with ';'", "text/html; charset=utf-8", {}},
        {"relative redirect path", "text/html", {{"a.html", "/b.html"}}},
        {"empty redirect target", "text/html", {{"/a.html", ""}}},
        {"variable in the target", "text/html", {{"/a.html", "/$uri"}}},
    };
    for (const TRejected& c : rejected) {
        TNginxOptions options;
        options.DefaultType = c.DefaultType;
        options.Redirects = c.Redirects;
        EXPECT_THROW(TNginx(Root / "www", options), std::invalid_argument) << c.What;
    }
}

// Every request a browser makes for this site, as its request line carries it, each once: links
// resolve against the page's address after redirects, spaces and non-ASCII bytes are
// percent-encoded as UTF-8, a backslash is a slash, "http:rel.html" is relative on an http page,
// the scheme and host are case-insensitive, a fragment or an empty link names the page itself,
// and a META refresh target keeps its case.
TEST_F(LinkFormsTest, RequestsAreExactlyThoseOfABrowserEachOnce) {
    const TCrawlOutcome outcome = Crawl();
    const std::map<std::string, int> expected = {
        {"/", 1},
        {"/Next.html", 1},
        {"/back.html", 1},
        {"/d/" + ArticleEncoded + ".html", 1},
        {"/d/a%20b.html", 1},
        {"/d/p.html", 1},
        {"/d/p.html?page=2", 1},
        {"/d/sib.html", 1},
        {"/d/x.html?q=a%20b", 1},
        {"/docs/", 1},
        {"/docs/intro", 1},
        {"/foo/bar", 1},
        {"/foo/x", 1},
        {"/fy13/?", 1},
        {"/meta.html", 1},
        {"/net.html", 1},
        {"/rd/start.html", 1},
        {"/rd/target/page.html", 1},
        {"/rd/target/rel.html", 1},
        {"/rel.html", 1},
        {"/upper.html", 1},
    };
    const auto log = Server->WaitForAccessLog(expected.size());
    std::map<std::string, int> requested;
    for (const TNginxRequest& request : log) {
        ++requested[request.Path];
        EXPECT_EQ(request.Method, "GET") << request.Path;
        EXPECT_EQ(request.Status, request.Path == "/rd/start.html" ? 301 : 200) << request.Path;
    }
    EXPECT_EQ(requested, expected);
    for (const auto& [wrong, why] : std::map<std::string, std::string>{
             {"/rd/rel.html", "resolved against the address before the redirect"},
             {"/NEXT.HTML", "refresh target upper-cased"}}) {
        EXPECT_EQ(requested.count(wrong), 0u) << wrong << ": " << why;
    }
    EXPECT_TRUE(outcome.Errors.empty()) << Lines(outcome.Errors);
}

// The addresses reported to the host: scheme and host in small letters, non-ASCII characters of
// the path readable rather than percent-encoded, and one address however its links were written.
TEST_F(LinkFormsTest, ReportedAddressesAreReadableLowerCaseAndUnique) {
    const TCrawlOutcome outcome = Crawl();
    std::map<std::string, int> reported;
    for (const std::string& url : outcome.Reported) {
        ++reported[url];
    }
    EXPECT_EQ(reported.count(Origin + "/d/статья.html"), 1u);
    EXPECT_EQ(reported.count(Origin + "/upper.html"), 1u);
    for (const std::string& form :
         {Origin + "/d/" + ArticleEncoded + ".html",
          "HTTP://LOCALHOST:" + std::to_string(Server->Port()) + "/upper.html"}) {
        EXPECT_EQ(reported.count(form), 0u) << form;
    }
    for (const auto& [url, count] : reported) {
        EXPECT_EQ(count, 1) << "reported " << count << " times: " << url;
    }
    EXPECT_TRUE(outcome.Errors.empty()) << Lines(outcome.Errors);
}

// Links as real sites write them, each read whole as a browser reads it: MediaWiki titles with
// parentheses and escapes, PHP and Rails bracket queries, brackets in file names, paths whose
// case alone tells pages apart, empty path segments, and an address of 8 KiB. A script is no
// address. The requests are checked where they arrive: nginx logs each request line's target as
// sent, escapes and "//" included (it merges slashes and decodes only to find the file).
TEST_F(LinkFormsTest, LinksAreReadWholeAndEachPageIsRequestedExactlyOnce) {
    const std::string longQuery = "q=" + std::string(8192, 'l');
    const std::string port = std::to_string(Server->Port());
    const std::vector<TWholeLinkCase> cases = {
        {"MediaWiki title", "<a href=\"Python_(programming_language)\">",
         "/wiki/Python_(programming_language)", "wiki/Python_(programming_language)"},
        {"unquoted title", "<a href=Monty_(Python) title=x>", "/wiki/Monty_(Python)",
         "wiki/Monty_(Python)"},
        {"escaped title", "<a href=\"/wiki/C%2B%2B_(programming_language)\">",
         "/wiki/C%2B%2B_(programming_language)", "wiki/C++_(programming_language)"},
        {"script's name in a path", "<a href=\"/wiki/JavaScript_(language)\">",
         "/wiki/JavaScript_(language)", "wiki/JavaScript_(language)"},
        {"PHP array query", "<a href=\"list?tags[]=a&amp;tags[]=b\">",
         "/wiki/list?tags[]=a&tags[]=b", "wiki/list"},
        {"Rails hash query", "<a href=\"/items?filter[status]=open\">",
         "/items?filter[status]=open", "items"},
        {"brackets in a file name", "<a href=\"plain[1].html\">", "/wiki/plain[1].html",
         "wiki/plain[1].html"},
        {"brackets after a colon", "<a href=\"/wiki/File:[x].html\">", "/wiki/File:[x].html",
         "wiki/File:[x].html"},
        {"capital file name", "<a href=\"/case/Apple.html\">", "/case/Apple.html",
         "case/Apple.html"},
        {"small file name", "<a href=\"/case/apple.html\">", "/case/apple.html", "case/apple.html"},
        {"capital name without extension", "<a href=\"/docs/README\">", "/docs/README",
         "docs/README"},
        {"small name without extension", "<a href=\"/docs/readme\">", "/docs/readme",
         "docs/readme"},
        {"capital host, same page", "<a href=\"HTTP://LOCALHOST:" + port + "/case/Apple.html\">",
         "/case/Apple.html", "case/Apple.html"},
        {"double slash after the host", "<a href=\"http://localhost:" + port + "//folder/a.html\">",
         "//folder/a.html", "folder/a.html"},
        {"double slash inside the path", "<a href=\"sub//b.html\">", "/wiki/sub//b.html",
         "wiki/sub/b.html"},
        {"script call", "<a href=\"javascript:alert(1)\">", "", ""},
        {"script in single quotes", "<a href='JavaScript:void(0)'>", "", ""},
        {"8 KiB address", "<a href=\"long?" + longQuery + "\">", "/wiki/long?" + longQuery,
         "wiki/long"},
    };
    std::string page;
    for (const TWholeLinkCase& c : cases) {
        page += c.Element + c.What + "</a>\n";
        if (!c.File.empty()) {
            WritePage(c.File, "plain");
        }
    }
    WritePage("wiki/Main_Page", page);

    const TCrawlOutcome outcome = Crawl(Origin + "/wiki/Main_Page");

    std::map<std::string, int> expected = {{"/wiki/Main_Page", 1}};
    for (const TWholeLinkCase& c : cases) {
        if (!c.Request.empty()) {
            expected[c.Request] = 1;
        }
    }
    std::size_t count = 0;
    for (const auto& entry : expected) {
        count += static_cast<std::size_t>(entry.second);
    }
    const auto log = Server->WaitForAccessLog(count);
    std::map<std::string, int> requested;
    for (const TNginxRequest& request : log) {
        ++requested[request.Path];
        EXPECT_EQ(request.Status, 200) << request.Path.substr(0, 200);
    }
    for (const TWholeLinkCase& c : cases) {
        if (!c.Request.empty()) {
            EXPECT_EQ(requested[c.Request], 1) << c.What;
        }
    }
    EXPECT_EQ(requested, expected);
    EXPECT_EQ(std::count(outcome.Reported.begin(), outcome.Reported.end(),
                         Origin + "/wiki/long?" + longQuery),
              1)
        << "the 8 KiB address is listed once";
    EXPECT_TRUE(outcome.Errors.empty()) << Lines(outcome.Errors);
}

// A site on the IPv6 loopback address, crawled from http://[::1]:<port>/: requests go to [::1],
// relative links stay there, another spelling of the same address is the same page, and the
// page handler gets each page's canonical address.
TEST_F(LinkFormsTest, CrawlOfAnIpv6HostStaysOnIt) {
    if (!Ipv6LoopbackWorks()) {
        GTEST_SKIP() << "no IPv6 loopback address on this machine";
    }
    TNginxOptions options;
    options.DefaultType = "text/html";
    options.Ipv6Loopback = true;
    TNginx server(Root / "www", options);
    const std::string origin = server.Ipv6Origin();
    ASSERT_EQ(origin, "http://[::1]:" + std::to_string(server.Port()));
    WritePage("v6/index.html",
              Anchors({"a.html", origin + "/v6/b_(1).html", "/v6/c?x[]=1",
                       "http://[0:0:0:0:0:0:0:1]:" + std::to_string(server.Port()) + "/v6/a.html",
                       "javascript:alert(1)"}));
    WritePage("v6/a.html", "<a href=\"./\">back</a>");
    WritePage("v6/b_(1).html", "b");
    WritePage("v6/c", "c");

    const TCrawlOutcome outcome = Crawl(origin + "/v6/");

    const std::map<std::string, int> expected = {
        {"/v6/", 1}, {"/v6/a.html", 1}, {"/v6/b_(1).html", 1}, {"/v6/c?x[]=1", 1}};
    const auto log = server.WaitForAccessLog(expected.size());
    std::map<std::string, int> requested;
    for (const TNginxRequest& request : log) {
        ++requested[request.Path];
        EXPECT_EQ(request.RemoteAddress, "::1") << request.Path;
        EXPECT_EQ(request.Status, 200) << request.Path;
    }
    EXPECT_EQ(requested, expected);
    std::vector<std::string> pages = outcome.Pages;
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<std::string>{origin + "/v6/", origin + "/v6/a.html",
                                               origin + "/v6/b_(1).html", origin + "/v6/c?x[]=1"}));
    EXPECT_TRUE(outcome.Errors.empty()) << Lines(outcome.Errors);
}

// Empty path segments are part of an address, in the start address as in a link: the server
// sees "//" where the address has it, and a relative link resolves within that path.
TEST_F(LinkFormsTest, EmptyPathSegmentsOfTheStartAddressAreKept) {
    WritePage("folder/a.html", "<a href=\"b.html\">b</a>");
    WritePage("folder/b.html", "b");
    const TCrawlOutcome outcome = Crawl(Origin + "//folder/a.html");
    const auto log = Server->WaitForAccessLog(2);
    std::vector<std::string> requested;
    for (const TNginxRequest& request : log) {
        requested.push_back(request.Path);
    }
    std::sort(requested.begin(), requested.end());
    EXPECT_EQ(requested, (std::vector<std::string>{"//folder/a.html", "//folder/b.html"}));
    EXPECT_EQ(outcome.Reported, std::vector<std::string>{Origin + "//folder/b.html"});
    EXPECT_TRUE(outcome.Errors.empty()) << Lines(outcome.Errors);
}
