// Where credentials go, what every failure reports, and the limits of a fetch, seen from a whole
// crawl against in-process servers on the loopback interface.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "crawler/HttpThread.h"
#include "crawler/ScanImpl.h"
#include "tests/support/FileText.h"
#include "tests/support/RawServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace std::chrono_literals;
using namespace std::string_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

std::string Basic(const std::string& user, const std::string& password) {
    return httplib::make_basic_authentication_header(user, password).second;
}

// A port on 127.0.0.1 that nothing listens on (bound for a moment, then released).
int RefusingPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The request path of a raw request head ("GET /x HTTP/1.0" -> "/x").
std::string PathOf(const std::string& head) {
    const std::size_t start = head.find(' ') + 1;
    return head.substr(start, head.find(' ', start) - start);
}

// A response head of status line, a Content-Type and count filler lines of length bytes each.
std::string HeadWithFiller(int count, std::size_t length) {
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
    for (int i = 0; i < count; ++i) {
        head += "X-Filler-" + std::to_string(i) + ": " + std::string(length, 'f') + "\r\n";
    }
    return head + "\r\n";
}

// One crawl on a private loop, with everything it reported kept.
class TCrawl {
  public:
    explicit TCrawl(const std::filesystem::path& folder) : Results(folder / "results.txt") {
        std::filesystem::create_directories(folder);
        Scan.SetTickInterval(1);
        Scan.SetEagerTicks(true);
        Scan.SetProxyType(PROXY_DIRECT);
        Scan.SetTimeOut(20);
        Scan.SetRetries(0);
        Scan.SetFileOfResults(Results.string());
        Scan.SetLogsEnabled(true);
        Scan.OnMessage = [this](THttpScan&, const std::string& text) {
            Messages.push_back(text);
            Texts.push_back(text);
        };
        Scan.OnWorking = [this](THttpScan&, bool working) { Finished = !working; };
        Scan.OnPageReceived = [this](THttpScan&, const std::string& host, const std::string& url,
                                     const std::string&, const std::string&) {
            Pages.push_back(url);
            Texts.insert(Texts.end(), {host, url});
        };
        Scan.OnLinkFound = [this](THttpScan&, const std::string& url, const std::string&,
                                  const std::string& from, const std::string& host,
                                  const std::string& path, const std::string& pathWithFile,
                                  const std::string& extra, std::string&, char, int, bool&) {
            Links.push_back(url);
            Texts.insert(Texts.end(), {url, from, host, path, pathWithFile, extra});
        };
        // A tag's values are the page's own text; the addresses around them are the crawler's.
        Scan.OnMetaTag = [this](THttpScan&, const std::string& url, const std::string& referring,
                                const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, const std::string&,
                                const std::string&) {
            Texts.insert(Texts.end(), {url, referring});
        };
        Scan.OnError = [this](THttpScan&, const std::string& url, std::uint32_t code,
                              const std::string& message) {
            Errors.push_back(url + " " + std::to_string(code) + " " + message);
            Texts.push_back(Errors.back());
        };
        Scan.OnLog = [this](THttpScan&, const std::string& line) { Texts.push_back(line); };
        Scan.OnUpdatedStats = [this](THttpScan&, int, int, int, int, int retries, int errors) {
            Retries = retries;
            ErrorCount = errors;
        };
    }

    // Starts at url and runs the crawl to its end; false when it did not start or not end.
    bool Run(const std::string& url) {
        if (!Scan.Start(url)) {
            return false;
        }
        const bool ended = Loop.RunUntil([this] { return Finished; }, 60s);
        Texts.push_back(ReadFile(Results));
        return ended;
    }

    TEventLoop Loop;
    THttpScan Scan{Loop};
    std::filesystem::path Results;
    bool Finished = false;
    std::vector<std::string> Messages;
    std::vector<std::string> Pages;
    std::vector<std::string> Links;
    std::vector<std::string> Errors;  // "url code message"
    // Every text any event, log line or the results file held.
    std::vector<std::string> Texts;
    int Retries = -1;
    int ErrorCount = -1;
};

class FetchSafetyTest : public ::testing::Test {
  protected:
    // A fresh crawl of its own folder; n tells the crawls of one test apart.
    std::unique_ptr<TCrawl> NewCrawl(int n = 0) {
        return std::make_unique<TCrawl>(Folder / std::to_string(n));
    }

    TTempFolder Folder{"sitewend-safety"};
};

// Answers with "secret" only when the request carries the expected Authorization, else 401.
void ServePrivate(TTestServer& server, const std::string& path, const std::string& expected) {
    server.Handle(path, [expected](const httplib::Request& request, httplib::Response& response) {
        if (!expected.empty() && request.get_header_value("Authorization") == expected) {
            response.set_content("<p>secret</p>", "text/html");
        } else {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"private\"");
            response.set_content("<p>denied</p>", "text/html");
        }
    });
}

}  // namespace

TEST_F(FetchSafetyTest, ServerCredentialsGoOnlyToTheStartOrigin) {
    struct TCase {
        const char* Name;
        std::string UserName;      // configured; "" for none
        std::string AddressUser;   // user information of the start address; "" for none
        std::string FirstRequest;  // the Authorization the start page is asked with
        bool PrivateOpens;         // the start origin's challenge is answered
    };
    const TCase cases[] = {
        {"none configured", "", "", "", false},
        {"configured", "user", "", "", true},
        {"in the start address", "", "bob:s3cret", Basic("bob", "s3cret"), false},
        {"both", "user", "bob:s3cret", Basic("bob", "s3cret"), true},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestServer start;
        TTestServer otherPort;
        const std::string startPort = std::to_string(start.Port());
        const std::string otherHost = "http://localhost:" + startPort;  // same server, new name
        const std::string otherPortUrl = otherPort.Url("");
        std::string links;
        for (const std::string& link :
             {"/private.html"s, otherPortUrl + "/private.html", otherHost + "/private.html",
              "/hop.html"s, "/hop-host.html"s, "/hop-named.html"s}) {
            links += "<a href=\"" + link + "\">link</a>";
        }
        start.Page("/", 200, "text/html", links);
        start.Handle("/hop.html", [&](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(otherPortUrl + "/landing.html", 302);
        });
        start.Handle("/hop-host.html", [&](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(otherHost + "/landing.html", 302);
        });
        // The user information of a Location is never sent either.
        start.Handle("/hop-named.html", [&](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://eve:pw2@127.0.0.1:" + std::to_string(otherPort.Port()) +
                                      "/landing-named.html",
                                  302);
        });
        const std::string answer = Basic("user", "pw");
        ServePrivate(start, "/private.html", answer);
        ServePrivate(otherPort, "/private.html", answer);
        for (TTestServer* server : {&start, &otherPort}) {
            server->Page("/landing.html", 200, "text/html", "<p>landed</p>");
            server->Page("/landing-named.html", 200, "text/html", "<p>landed</p>");
        }

        auto crawl = NewCrawl(++n);
        crawl->Scan.SetUserName(c.UserName);
        crawl->Scan.SetPassword(c.UserName.empty() ? "" : "pw");
        const std::string userInfo = c.AddressUser.empty() ? "" : c.AddressUser + "@";
        ASSERT_TRUE(crawl->Run("http://" + userInfo + "127.0.0.1:" + startPort + "/"));

        int foreign = 0;
        for (const TSeenRequest& request : start.Requests()) {
            const bool atStartOrigin = request.Header("Host") == "127.0.0.1:" + startPort;
            if (!atStartOrigin) {
                ++foreign;
                EXPECT_EQ(request.Header("Authorization"), "") << request.Path;
            } else if (request.Path == "/") {
                EXPECT_EQ(request.Header("Authorization"), c.FirstRequest);
            }
        }
        for (const TSeenRequest& request : otherPort.Requests()) {
            ++foreign;
            EXPECT_EQ(request.Header("Authorization"), "") << request.Path;
        }
        // Other origins were asked for /private.html, /landing.html and /landing-named.html each.
        EXPECT_EQ(foreign, 5);
        EXPECT_EQ(otherPort.Hits("/landing-named.html"), 1);
        EXPECT_THAT(crawl->Errors, Contains(otherPortUrl + "/private.html 401 Unauthorized"));
        EXPECT_THAT(crawl->Errors, Contains(otherHost + "/private.html 401 Unauthorized"));
        const std::string startPrivate = "http://127.0.0.1:" + startPort + "/private.html";
        if (c.PrivateOpens) {
            EXPECT_THAT(crawl->Pages, Contains(startPrivate));
            EXPECT_EQ(crawl->Errors.size(), 2u);
        } else {
            EXPECT_THAT(crawl->Errors, Contains(startPrivate + " 401 Unauthorized"));
            EXPECT_EQ(crawl->Errors.size(), 3u);
        }
    }
}

TEST_F(FetchSafetyTest, AStartAddressPasswordIsSentHomeAndShownNowhere) {
    TTestServer start;
    TTestServer other;
    const std::string startPort = std::to_string(start.Port());
    const std::string home = "http://127.0.0.1:" + startPort;
    start.Page("/pw/index.html", 200, "text/html",
               "<html><head><meta http-equiv=\"refresh\" content=\"5; URL=http://mallory:pw3@"
               "127.0.0.1:" +
                   std::to_string(other.Port()) +
                   "/refreshed.html\"></head><body>"
                   "<a href=\"missing.html\">gone</a>"
                   "<a href=\"" +
                   other.Url("/page.html") +
                   "\">elsewhere</a>"
                   "<a href=\"http://eve:pw2@127.0.0.1:" +
                   startPort +
                   "/pw/linked.html\">named</a>"
                   "</body></html>");
    start.Page("/pw/missing.html", 404, "text/html", "<p>not here</p>");
    start.Page("/pw/linked.html", 200, "text/html", "<p>linked</p>");
    other.Page("/page.html", 200, "text/html", "<p>other</p>");
    other.Page("/refreshed.html", 200, "text/html", "<p>refreshed</p>");

    auto crawl = NewCrawl();
    ASSERT_TRUE(crawl->Run("http://bob:s3cret@127.0.0.1:" + startPort + "/pw/index.html"));

    EXPECT_EQ(crawl->Scan.StartingUrl(), home + "/pw/index.html");
    EXPECT_THAT(crawl->Pages, Contains(home + "/pw/linked.html"));
    EXPECT_THAT(crawl->Links, Contains(home + "/pw/linked.html"));
    EXPECT_THAT(crawl->Errors, ElementsAre(home + "/pw/missing.html 404 Not Found"));
    for (const std::string& text : crawl->Texts) {
        for (const char* secret : {"s3cret", "bob", "pw2", "eve", "pw3", "mallory", "@"}) {
            EXPECT_THAT(text, Not(HasSubstr(secret)));
        }
    }
    ASSERT_EQ(start.Hits("/pw/index.html"), 1);
    ASSERT_EQ(start.Hits("/pw/linked.html"), 1);
    for (const TSeenRequest& request : start.Requests()) {
        EXPECT_EQ(request.Header("Authorization"), Basic("bob", "s3cret")) << request.Path;
        EXPECT_THAT(request.Header("Referer"), Not(HasSubstr("s3cret")));
    }
    ASSERT_EQ(other.Hits("/page.html"), 1);
    ASSERT_EQ(other.Hits("/refreshed.html"), 1);
    for (const TSeenRequest& request : other.Requests()) {
        EXPECT_EQ(request.Header("Authorization"), "") << request.Path;
        EXPECT_EQ(request.Header("Referer"), home + "/pw/index.html") << request.Path;
    }
}

TEST_F(FetchSafetyTest, EveryFailureSaysWhy) {
    TTestServer http;
    http.Page("/missing", 404, "text/html", "<p>not here</p>");
    http.Page("/busy", 503, "text/html", "<p>later</p>");
    http.Page("/empty", 200, "text/html", "");
    http.Page("/big", 200, "text/html", std::string(5000, 'b'));
    http.Page("/fits", 200, "text/html", std::string(1000, 'b'));
    http.Handle("/loop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/loop", 302);
    });
    http.Handle("/to-ftp", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("ftp://127.0.0.1/file", 302);
    });
    TRawServer raw([](TRawServer& self, int fd) {
        const std::string path = PathOf(TRawServer::ReadRequestHead(fd));
        const std::string page = "<p>page</p>";
        if (path == "/silent") {
            self.WaitForStop();
        } else if (path == "/own-phrase") {
            TRawServer::SendAll(
                fd, "HTTP/1.0 404 Gone Fishing\r\nContent-Type: text/html\r\n\r\n" + page);
        } else if (path == "/no-phrase") {
            TRawServer::SendAll(fd, "HTTP/1.0 410\r\nContent-Type: text/html\r\n\r\n" + page);
        } else if (path == "/untyped") {
            TRawServer::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n" + page);
        } else if (path == "/reset") {
            TRawServer::SendAll(fd,
                                "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                                "Content-Length: 100000\r\n\r\n" +
                                    page);
            std::this_thread::sleep_for(100ms);
            self.Reset(fd);
        } else if (path == "/nothing") {
            self.Close(fd);
        } else if (path == "/head-under-limit") {
            // 29 lines of 10 KB: a little under 300 KiB in all.
            TRawServer::SendAll(fd, HeadWithFiller(29, 10000) + page);
        } else if (path == "/head-over-limit") {
            // Over libcurl's 300 KiB in all, under the 1 MiB the fetch once allowed.
            TRawServer::SendAll(fd, HeadWithFiller(40, 10000) + page);
        } else if (path == "/long-header-line") {
            // One line over CURL_MAX_HTTP_HEADER (100 KiB), which libcurl refuses by itself.
            TRawServer::SendAll(fd, HeadWithFiller(1, 150000) + page);
        }
    });
    // A label over 63 bytes makes the system resolver refuse the name before any query is sent,
    // so this stays off the network (".invalid" alone would still be asked of the name server).
    const std::string unresolvable = "http://" + std::string(70, 'n') + ".invalid/";
    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/";

    struct TCase {
        std::string Url;
        std::string Error;  // "code message"; "" when the page is received
        int TimeOut = 20;
        std::size_t MaxBodySize = 0;  // 0: the default
    };
    const TCase cases[] = {
        {refused, "0 connection refused"},
        {unresolvable, "0 no such host"},
        {raw.Url("/silent"), "0 timed out", 1},
        {http.Url("/big"), "0 body too large", 20, 4096},
        {http.Url("/fits"), "", 20, 4096},
        {http.Url("/missing"), "404 Not Found"},
        {raw.Url("/own-phrase"), "404 Gone Fishing"},
        {raw.Url("/no-phrase"), "410 Gone"},
        {http.Url("/busy"), "503 Service Unavailable"},
        {http.Url("/empty"), ""},
        {raw.Url("/untyped"), "200 OK, no Content-Type"},
        {raw.Url("/reset"), "0 connection reset"},
        {raw.Url("/nothing"), "0 empty response"},
        {http.Url("/loop"), "0 too many redirects"},
        {http.Url("/to-ftp"), "0 redirect to a scheme other than http or https"},
        {raw.Url("/head-under-limit"), ""},
        {raw.Url("/head-over-limit"), "0 response head too large"},
        {raw.Url("/long-header-line"), "0 response head too large"},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url.substr(0, 80));
        auto crawl = NewCrawl(++n);
        crawl->Scan.SetTimeOut(c.TimeOut);
        crawl->Scan.SetMaxBodySize(c.MaxBodySize);
        ASSERT_TRUE(crawl->Run(c.Url));
        if (c.Error.empty()) {
            EXPECT_THAT(crawl->Errors, IsEmpty());
            EXPECT_THAT(crawl->Pages, ElementsAre(c.Url));
        } else {
            EXPECT_THAT(crawl->Errors, ElementsAre(c.Url + " " + c.Error));
            EXPECT_THAT(crawl->Pages, IsEmpty());
        }
    }
    EXPECT_EQ(http.Hits("/loop"), THttpThread::MaxRedirects + 1);
}

TEST_F(FetchSafetyTest, RetriesCountNewAttemptsAndTheLastAttemptSaysWhy) {
    struct TCase {
        int Retries;
        int Connections;
        std::string Error;
        int RetriesCounted;  // the retries statistic
    };
    // The first attempt meets a busy server, every later one a server that says nothing.
    const TCase cases[] = {
        {0, 1, "503 Service Unavailable", 0},
        {1, 2, "0 empty response", 1},
        {2, 3, "0 empty response", 2},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Retries);
        std::atomic<int> served{0};
        TRawServer server([&served](TRawServer& self, int fd) {
            TRawServer::ReadRequestHead(fd);
            if (served++ == 0) {
                TRawServer::SendAll(fd,
                                    "HTTP/1.0 503 Service Unavailable\r\n"
                                    "Content-Type: text/html\r\n\r\n<p>busy</p>");
            } else {
                self.Close(fd);
            }
        });
        auto crawl = NewCrawl(++n);
        crawl->Scan.SetRetries(c.Retries);
        EXPECT_EQ(crawl->Scan.Retries(), c.Retries);
        ASSERT_TRUE(crawl->Run(server.Url("/")));
        EXPECT_EQ(server.Connections(), c.Connections);
        EXPECT_THAT(crawl->Errors, ElementsAre(server.Url("/") + " " + c.Error));
        EXPECT_EQ(crawl->Retries, c.RetriesCounted);
        EXPECT_EQ(crawl->ErrorCount, 1);
    }
}

TEST_F(FetchSafetyTest, OnlyHttpAndHttpsStartAddressesAreAccepted) {
    struct TCase {
        std::string Url;
        std::string Message;
    };
    const TCase cases[] = {
        {"ftp://127.0.0.1/", "Invalid Url : ftp://127.0.0.1/"},
        {"ftp://bob:s3cret@127.0.0.1/files/", "Invalid Url : ftp://127.0.0.1/files/"},
        {"file:///etc/passwd", "Invalid Url : file:///etc/passwd"},
        {"gopher://127.0.0.1:70/", "Invalid Url : gopher://127.0.0.1:70/"},
    };
    int n = 0;
    for (const TCase& c : cases) {
        auto crawl = NewCrawl(++n);
        bool working = false;
        crawl->Scan.OnWorking = [&](THttpScan&, bool) { working = true; };
        EXPECT_FALSE(crawl->Scan.Start(c.Url)) << c.Url;
        EXPECT_FALSE(crawl->Scan.IsRunning());
        EXPECT_FALSE(working);
        EXPECT_THAT(crawl->Messages, ElementsAre(c.Message));
    }
}

TEST(WithoutUserInfo, TakesOutTheUserInformationOfTheAuthorityOnly) {
    struct TCase {
        const char* Address;
        const char* Expected;
    };
    const TCase cases[] = {
        {"http://bob:pw@host/x", "http://host/x"},
        {"https://bob@host:8443", "https://host:8443"},
        {"http://a@b:c@host/?q", "http://host/?q"},
        {"http://host/a@b?c@d#e@f", "http://host/a@b?c@d#e@f"},
        {"http://host?u@v", "http://host?u@v"},
        {"ftp://u:p@files/", "ftp://files/"},
        {"mailto:bob@host", "mailto:bob@host"},
        {"page.html?next=http://bob:pw@host/", "page.html?next=http://bob:pw@host/"},
        {"", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(WithoutUserInfo(c.Address), c.Expected) << c.Address;
    }
}
