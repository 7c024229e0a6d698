#include "crawler/HttpThread.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/crawler/FetchHarness.h"
#include "tests/support/RawServer.h"
#include "tests/support/TestServer.h"

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// An answer that never ends: one byte every interval, until the client goes away.
void SendEndlessBody(httplib::Response& response, std::chrono::milliseconds interval,
                     std::size_t chunk = 1) {
    response.set_content_provider(
        std::size_t{1} << 40, "text/html",
        [interval, chunk](std::size_t, std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(interval);
            const std::string data(chunk, 'x');
            return sink.write(data.data(), data.size());
        });
}

std::string Basic(const std::string& user, const std::string& password) {
    return httplib::make_basic_authentication_header(user, password).second;
}

// Direct settings whose server credentials may go to the test server at port.
TFetchSettings SettingsWithOrigin(int port) {
    TFetchSettings settings = DirectSettings();
    settings.CredentialOrigin = {"http", "127.0.0.1", port};
    return settings;
}

}  // namespace

struct TOutcomeCase {
    const char* Name;
    int Status;
    const char* ContentType;
    const char* Body;
    bool Succeeded;
    bool NotHtml;
    bool BodyRead;
};

class HttpThreadOutcome : public ::testing::TestWithParam<TOutcomeCase> {};

TEST_P(HttpThreadOutcome, EndsWithTheFlagsTheSchedulerExpects) {
    const TOutcomeCase& c = GetParam();
    TTestServer server;
    server.Page("/page", c.Status, c.ContentType, c.Body);
    const TFetchRecord record = RunFetch(server.Url("/page"), DirectSettings());
    ASSERT_TRUE(record.Terminated);
    EXPECT_EQ(record.Succeeded, c.Succeeded);
    EXPECT_EQ(record.NotHtml, c.NotHtml);
    EXPECT_THAT(record.Statuses, ElementsAre(c.Status));
    EXPECT_EQ(record.BodyDelivered, c.BodyRead);
    if (c.BodyRead) {
        EXPECT_EQ(record.Body, c.Body);
        EXPECT_EQ(record.ContentType, c.ContentType);
        // A compressed transfer announces no usable length.
        const bool compressed = record.Head.find("Content-Encoding:") != std::string::npos;
        EXPECT_EQ(record.ContentLength,
                  compressed ? 0 : static_cast<long long>(std::string(c.Body).size()));
        EXPECT_THAT(record.Head, HasSubstr("Content-Type: " + std::string(c.ContentType)));
        EXPECT_EQ(record.Head.substr(0, 9), "HTTP/1.1 ");
    }
    EXPECT_TRUE(record.AllOnMainThread);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, HttpThreadOutcome,
    ::testing::Values(
        TOutcomeCase{"Html", 200, "text/html", "<p>hello</p>", true, false, true},
        TOutcomeCase{"HtmlWithCharset", 200, "text/html; charset=utf-8", "<p>x</p>", true, false,
                     true},
        TOutcomeCase{"AnErrorPageIsAFailure", 404, "text/html", "<h1>gone</h1>", false, false,
                     false},
        TOutcomeCase{"AServerErrorPageIsAFailure", 503, "text/html", "busy", false, false, false},
        TOutcomeCase{"AnEmptyBodyIsAPageWithoutText", 200, "text/html", "", true, false, true},
        TOutcomeCase{"PlainText", 200, "text/plain", "hello", false, true, false},
        TOutcomeCase{"CapitalsAreNotHtml", 200, "TEXT/HTML", "<p>x</p>", false, true, false},
        TOutcomeCase{"Image", 200, "image/png", "\x89PNG", false, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HttpThread, SendsAnHttp11GetWithAgentRefererPathAndQueryButNoFragment) {
    TTestServer server;
    server.Page("/dir/a%20b.html", 200, "text/html", "x");
    TFetchSettings settings = DirectSettings();
    settings.Agent = "SitewendTest/1.0";
    const TFetchRecord record =
        RunFetch(server.Url("/dir/a%20b.html?q=1&r=%41#frag"), settings, "http://ref.example/");
    ASSERT_TRUE(record.Succeeded);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Version, "HTTP/1.1");
    EXPECT_EQ(requests[0].Path, "/dir/a%20b.html");  // sent as written, not encoded again
    EXPECT_EQ(requests[0].Query, "q=1&r=%41");
    EXPECT_EQ(requests[0].Header("User-Agent"), "SitewendTest/1.0");
    EXPECT_EQ(requests[0].Header("Referer"), "http://ref.example/");
    EXPECT_EQ(requests[0].Header("Authorization"), "");
    // Caches in between are asked for a fresh copy, and every encoding libcurl decodes is offered.
    EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
    EXPECT_NE(requests[0].Header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST(HttpThread, AnAddressWithoutPathRequestsTheRoot) {
    TTestServer server;
    server.Page("/", 200, "text/html", "root");
    const TFetchRecord record = RunFetch(server.Url(""), DirectSettings());
    EXPECT_TRUE(record.Succeeded);
    EXPECT_EQ(record.Body, "root");
}

TEST(HttpThread, KeepsEveryByteOfTheBodyIncludingNulBytes) {
    TTestServer server;
    const std::string body("<p>a\0b\0c</p>\xff\xfe", 15);
    server.Page("/nul", 200, "text/html", body);
    const TFetchRecord record = RunFetch(server.Url("/nul"), DirectSettings());
    EXPECT_TRUE(record.Succeeded);
    EXPECT_EQ(record.Body, body);
}

TEST(HttpThread, AnswersOneServerChallengeWithTheConfiguredCredentials) {
    TTestServer server;
    const std::string expected = Basic("user", "pässword");
    server.Handle("/private", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") == expected) {
            response.set_content("secret", "text/html");
        } else {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"test\"");
            response.set_content("denied", "text/html");
        }
    });
    TFetchSettings settings = SettingsWithOrigin(server.Port());
    settings.UserName = "user";
    settings.Password = "pässword";
    TFetchRecord record = RunFetch(server.Url("/private"), settings);
    EXPECT_TRUE(record.Succeeded);
    EXPECT_EQ(record.Body, "secret");
    EXPECT_THAT(record.Statuses, ElementsAre(401, 200));

    // Wrong credentials: the challenge is answered once, then the fetch fails on the second 401.
    settings.Password = "wrong";
    record = RunFetch(server.Url("/private"), settings);
    EXPECT_FALSE(record.Succeeded);
    EXPECT_FALSE(record.NotHtml);
    EXPECT_THAT(record.Statuses, ElementsAre(401, 401));
    EXPECT_FALSE(record.BodyDelivered);
    EXPECT_EQ(server.Hits("/private"), 4);
}

TEST(HttpThread, StartCredentialsGoWithTheFirstRequestAndAnAddresssOwnNever) {
    TTestServer server;
    server.Page("/p", 200, "text/html", "ok");
    const std::string url = "http://other:secret@127.0.0.1:" + std::to_string(server.Port()) + "/p";
    TFetchSettings settings = SettingsWithOrigin(server.Port());
    settings.StartUserName = "u@x";
    settings.StartPassword = "p:w";
    const TFetchRecord record = RunFetch(url, settings);
    EXPECT_TRUE(record.Succeeded);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Authorization"), Basic("u@x", "p:w"));
}

TEST(HttpThread, FollowsRedirectsOnlyToWebSchemesAndAtMostTenHops) {
    TTestServer server;
    server.Handle("/start", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/middle", 301);
    });
    server.Handle("/middle", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("final.html", 302);
    });
    server.Page("/final.html", 200, "text/html", "arrived");
    server.Handle("/ftp", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("ftp://127.0.0.1/x", 302);
    });
    server.Handle("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("file:///etc/passwd", 302);
    });
    for (int hop = 0; hop < 12; ++hop) {
        server.Handle("/hop" + std::to_string(hop),
                      [hop](const httplib::Request&, httplib::Response& response) {
                          response.set_redirect("/hop" + std::to_string(hop + 1), 302);
                      });
    }
    server.Page("/hop12", 200, "text/html", "ten hops");

    TFetchRecord record = RunFetch(server.Url("/start"), DirectSettings());
    EXPECT_TRUE(record.Succeeded);
    EXPECT_EQ(record.Body, "arrived");
    EXPECT_THAT(record.Statuses, ElementsAre(200));  // only the final response is a status

    EXPECT_FALSE(RunFetch(server.Url("/ftp"), DirectSettings()).Succeeded);
    EXPECT_FALSE(RunFetch(server.Url("/file"), DirectSettings()).Succeeded);

    record = RunFetch(server.Url("/hop2"), DirectSettings());  // ten hops to /hop12
    EXPECT_TRUE(record.Succeeded);
    EXPECT_EQ(record.Body, "ten hops");
    EXPECT_EQ(server.Hits("/hop12"), 1);
    record = RunFetch(server.Url("/hop1"), DirectSettings());  // eleven hops
    EXPECT_FALSE(record.Succeeded);
    EXPECT_EQ(server.Hits("/hop12"), 1);
}

TEST(HttpThread, ServerCredentialsNeverFollowARedirectToAnotherHost) {
    TTestServer target;
    target.Page("/landing", 200, "text/html", "landed");
    TTestServer origin;
    // "localhost" names the same machine by another host name.
    const std::string elsewhere = "http://localhost:" + std::to_string(target.Port()) + "/landing";
    origin.Handle("/go", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(elsewhere, 302);
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.Port()) + "/go";
    TFetchSettings settings = SettingsWithOrigin(origin.Port());
    settings.StartUserName = "u";
    settings.StartPassword = "p";
    const TFetchRecord record = RunFetch(url, settings);
    EXPECT_TRUE(record.Succeeded);
    ASSERT_EQ(origin.Requests().size(), 1u);
    EXPECT_EQ(origin.Requests()[0].Header("Authorization"), Basic("u", "p"));
    ASSERT_EQ(target.Requests().size(), 1u);
    EXPECT_EQ(target.Requests()[0].Header("Authorization"), "");
}

TEST(HttpThread, AcceptsHeadsAsLongAsRealServersSend) {
    TTestServer server;
    server.Handle("/cookies", [](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 8; ++i) {
            response.set_header("X-Filler-" + std::to_string(i), std::string(7000, 'a' + i));
        }
        response.set_content("fine", "text/html; charset=utf-8; " + std::string(3000, 'p'));
    });
    const TFetchRecord record = RunFetch(server.Url("/cookies"), DirectSettings());
    EXPECT_TRUE(record.Succeeded);
    EXPECT_GT(record.Head.size(), 56000u);
    EXPECT_EQ(record.Body, "fine");
}

TEST(HttpThread, AMissingContentTypeIsAFinalFailureNotANonHtmlPage) {
    TRawServer server([](TRawServer&, int fd) {
        TRawServer::ReadRequestHead(fd);
        TRawServer::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody");
    });
    const TFetchRecord record = RunFetch(server.Url("/"), DirectSettings());
    EXPECT_FALSE(record.Succeeded);
    EXPECT_FALSE(record.NotHtml);
    EXPECT_THAT(record.Statuses, ElementsAre(200));
    EXPECT_EQ(record.ReasonStatus, 200);
    EXPECT_EQ(record.Reason, "OK, no Content-Type");
    EXPECT_TRUE(record.Outcome.NoRetry);
}

// A failed answer rests on its status, whatever else its head lacks; only statuses a later
// attempt may change leave the failure open to a retry.
TEST(HttpThread, AFailedAnswerNamesItsStatusAndSaysWhetherAnotherAttemptCanHelp) {
    struct TCase {
        int Status;
        const char* ContentType;  // none when empty
        const char* Reason;
        bool NoRetry;
    };
    const TCase cases[] = {
        {404, "text/html", "Not Found", true},
        {404, "", "Not Found", true},
        {410, "text/plain", "Gone", true},
        {403, "", "Forbidden", true},
        {400, "text/html", "Bad Request", true},
        {304, "", "Not Modified (no copy of the page kept)", true},
        {408, "text/html", "Request Timeout", false},
        {429, "", "Too Many Requests", false},
        {500, "", "Internal Server Error", false},
        {503, "text/html", "Service Unavailable", false},
    };
    TTestServer server;
    for (const TCase& c : cases) {
        server.Page("/page", c.Status, c.ContentType, c.Status == 304 ? "" : "<p>why</p>");
        const TFetchRecord record = RunFetch(server.Url("/page"), DirectSettings());
        EXPECT_FALSE(record.Succeeded) << c.Status;
        EXPECT_FALSE(record.BodyDelivered) << c.Status;
        EXPECT_EQ(record.ReasonStatus, c.Status);
        EXPECT_EQ(record.Reason, c.Reason) << c.Status;
        EXPECT_EQ(record.Outcome.NoRetry, c.NoRetry) << c.Status;
    }
}

// A redirect target longer than any server takes in a request line is not followed: the reason
// names the redirect and its fault, not what the next server made of it.
TEST(HttpThread, AHugeRedirectTargetIsRefusedWithItsReason) {
    struct TCase {
        std::size_t Length;
        const char* Reason;
        int Status;
    };
    // Below libcurl's own limit of a header line, and beyond it.
    const TCase cases[] = {{99 * 1024, "Found, redirect target too long", 302},
                           {100 * 1024, "response head too large", 0}};
    for (const TCase& c : cases) {
        TRawServer server([&c](TRawServer&, int fd) {
            TRawServer::ReadRequestHead(fd);
            TRawServer::SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /" +
                                        std::string(c.Length, 'a') +
                                        "\r\nContent-Length: 0\r\n\r\n");
        });
        const TFetchRecord record = RunFetch(server.Url("/"), DirectSettings());
        EXPECT_FALSE(record.Succeeded) << c.Length;
        EXPECT_EQ(record.Reason, c.Reason);
        EXPECT_EQ(record.ReasonStatus, c.Status);
        EXPECT_TRUE(record.Outcome.NoRetry) << c.Length;
        EXPECT_EQ(server.Connections(), 1) << c.Length;
    }
}

TEST(HttpThread, ANonNumericContentLengthCountsAsZero) {
    TRawServer server([](TRawServer&, int fd) {
        TRawServer::ReadRequestHead(fd);
        TRawServer::SendAll(fd,
                            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                            "many\r\n\r\n<p>body</p>");
    });
    const TFetchRecord record = RunFetch(server.Url("/"), DirectSettings());
    // The server's framing is broken either way; what matters is a clean outcome.
    EXPECT_TRUE(record.Terminated);
    if (record.HeadersCalls == 1) {
        EXPECT_EQ(record.ContentLength, 0);
    }
}

// Hostile or broken servers: each fetch must end as a failure, within its time-out.
TEST(HttpThread, ATimeOutBoundsAServerThatSendsForever) {
    TTestServer server;
    server.Handle("/slow", [](const httplib::Request&, httplib::Response& response) {
        SendEndlessBody(response, 50ms);
    });
    const TFetchRecord record = RunFetch(server.Url("/slow"), DirectSettings(1));
    EXPECT_FALSE(record.Succeeded);
    EXPECT_EQ(record.HeadersCalls, 1);
    EXPECT_GE(record.Elapsed, 900ms);
    EXPECT_LT(record.Elapsed, 5s);
}

TEST(HttpThread, ATimeOutBoundsAServerThatNeverAnswers) {
    TRawServer server([](TRawServer& self, int fd) {
        TRawServer::ReadRequestHead(fd);
        self.WaitForStop();
    });
    const TFetchRecord record = RunFetch(server.Url("/"), DirectSettings(1));
    EXPECT_FALSE(record.Succeeded);
    EXPECT_TRUE(record.Statuses.empty());
    EXPECT_LT(record.Elapsed, 5s);
}

TEST(HttpThread, AnEndlessBodyStopsAtTheBodyCap) {
    TTestServer server;
    server.Handle("/flood", [](const httplib::Request&, httplib::Response& response) {
        SendEndlessBody(response, 0ms, 64 * 1024);
    });
    TFetchSettings settings = DirectSettings(60);
    settings.MaxBodySize = 1024 * 1024;
    const TFetchRecord record = RunFetch(server.Url("/flood"), settings);
    EXPECT_FALSE(record.Succeeded);
    EXPECT_FALSE(record.BodyDelivered);
    EXPECT_LT(record.Elapsed, 30s);
}

TEST(HttpThread, AResetInTheMiddleOfTheBodyFails) {
    TRawServer server([](TRawServer& self, int fd) {
        TRawServer::ReadRequestHead(fd);
        TRawServer::SendAll(fd,
                            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                            "100000\r\n\r\n" +
                                std::string(5000, 'x'));
        std::this_thread::sleep_for(50ms);
        self.Reset(fd);
    });
    const TFetchRecord record = RunFetch(server.Url("/"), DirectSettings(10));
    EXPECT_FALSE(record.Succeeded);
    EXPECT_FALSE(record.NotHtml);
    EXPECT_LT(record.Elapsed, 9s);
}

TEST(HttpThread, ARefusedConnectionFails) {
    int port;
    {
        TRawServer closed([](TRawServer&, int) {});
        port = closed.Port();
    }
    const TFetchRecord record =
        RunFetch("http://127.0.0.1:" + std::to_string(port) + "/", DirectSettings(10));
    EXPECT_FALSE(record.Succeeded);
    EXPECT_LT(record.Elapsed, 9s);
}

TEST(HttpThread, AbortEndsABlockedFetchAtOnce) {
    TRawServer server([](TRawServer& self, int fd) {
        TRawServer::ReadRequestHead(fd);
        self.WaitForStop();
    });
    const TFetchRecord record = RunFetch(server.Url("/"), DirectSettings(300), "",
                                         [](THttpThread& fetch, TEventLoop& loop) {
                                             // Abort from the main thread once the request is
                                             // surely waiting for an answer.
                                             loop.StartTimer(200, [&fetch] { fetch.Abort(); });
                                         });
    EXPECT_TRUE(record.Terminated);
    EXPECT_FALSE(record.Succeeded);
    EXPECT_LT(record.Elapsed, 3s);
}

TEST(HttpThread, OnlyHttpAndHttpsAreFetched) {
    for (const char* address : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
        const TFetchRecord record = RunFetch(address, DirectSettings(5));
        EXPECT_TRUE(record.Terminated) << address;
        EXPECT_FALSE(record.Succeeded) << address;
        EXPECT_TRUE(record.Statuses.empty()) << address;
    }
}

TEST(HttpThread, DirectAccessIgnoresTheEnvironmentsProxy) {
    TTestServer server;
    server.Page("/p", 200, "text/html", "direct");
    // A proxy address where nothing listens: using it would fail the fetch.
    int deadPort;
    {
        TRawServer closed([](TRawServer&, int) {});
        deadPort = closed.Port();
    }
    const std::string proxy = "http://127.0.0.1:" + std::to_string(deadPort);
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("no_proxy", "", 1);
    const TFetchRecord direct = RunFetch(server.Url("/p"), DirectSettings());
    TFetchSettings fromEnvironment = DirectSettings();
    fromEnvironment.ProxyType = PROXY_DEFAULT;
    const TFetchRecord viaEnvironment = RunFetch(server.Url("/p"), fromEnvironment);
    unsetenv("http_proxy");
    unsetenv("no_proxy");
    EXPECT_TRUE(direct.Succeeded);
    EXPECT_FALSE(viaEnvironment.Succeeded);
    EXPECT_EQ(server.Hits("/p"), 1);
}

TEST(HttpThread, AProxyTypeWithoutProxyAddressFailsInsteadOfGoingDirect) {
    TTestServer server;
    server.Page("/p", 200, "text/html", "x");
    TFetchSettings settings = DirectSettings();
    settings.ProxyType = PROXY_USEPROXY;
    EXPECT_FALSE(RunFetch(server.Url("/p"), settings).Succeeded);
    EXPECT_EQ(server.Hits("/p"), 0);
}

TEST(HttpThread, HttpsVerifiesTheServersCertificate) {
    const std::string fixtures = SITEWEND_TEST_FIXTURES;
    httplib::SSLServer server((fixtures + "/selfsigned-cert.pem").c_str(),
                              (fixtures + "/selfsigned-key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    std::atomic<int> hits{0};
    server.Get("/", [&](const httplib::Request&, httplib::Response& response) {
        ++hits;
        response.set_content("<p>secret</p>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(1ms);
    }
    // The certificate is self-signed, so no trusted authority vouches for it.
    const TFetchRecord record =
        RunFetch("https://127.0.0.1:" + std::to_string(port) + "/", DirectSettings(10));
    server.stop();
    listener.join();
    EXPECT_FALSE(record.Succeeded);
    EXPECT_TRUE(record.Statuses.empty());
    EXPECT_EQ(hits.load(), 0);
}

// With a CA file, the file alone is trusted: libcurl reports the folder of authorities it verifies
// against as "none" instead of the system's folder, and the file's certificate is accepted.
TEST(HttpThread, ACaFileReplacesTheSystemsTrust) {
    const std::string fixtures = SITEWEND_TEST_FIXTURES;
    httplib::SSLServer server((fixtures + "/selfsigned-cert.pem").c_str(),
                              (fixtures + "/selfsigned-key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>trusted</p>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(1ms);
    }
    struct TRun {
        CURLcode Result = CURLE_OK;
        std::string Info;  // libcurl's informational lines
    };
    const auto run = [port](const TFetchSettings& settings) {
        TRun outcome;
        CURL* easy = curl_easy_init();
        const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION,
            +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &outcome.Info);
        curl_easy_setopt(
            easy, CURLOPT_DEBUGFUNCTION,
            +[](CURL*, curl_infotype type, char* data, std::size_t size, void* info) {
                if (type == CURLINFO_TEXT) {
                    static_cast<std::string*>(info)->append(data, size);
                }
                return 0;
            });
        ApplyTrust(easy, settings);
        outcome.Result = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        return outcome;
    };
    TFetchSettings withFile = DirectSettings(10);
    withFile.CaFile = fixtures + "/selfsigned-cert.pem";
    const TRun trusted = run(withFile);
    const TRun system = run(DirectSettings(10));
    server.stop();
    listener.join();
    EXPECT_EQ(trusted.Result, CURLE_OK) << trusted.Info;
    EXPECT_THAT(trusted.Info, HasSubstr("CAfile: " + withFile.CaFile));
    EXPECT_THAT(trusted.Info, HasSubstr("CApath: none"));
    // Without a file the system's authorities are used, which do not know the test certificate.
    EXPECT_EQ(system.Result, CURLE_PEER_FAILED_VERIFICATION);
}
