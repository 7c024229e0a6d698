/*
 * Tests the fetch engine against local servers: nginx for keep-alive, HTTP/2, rate limits and
 * gzip, a small httplib server, and a raw socket server that sends exact bytes. TFetchBatch holds
 * one event loop, one engine built over it, a deque of records and the fetch handles. Start begins
 * a fetch whose callbacks, built by RecordingCallbacks, write into that fetch's record. RunAll
 * then drives the loop until every record is terminated. Single fetches go through RunFetch
 * instead, and the nginx access log shows which connection and protocol each request used.
 */
#include "crawler/FetchEngine.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpThread.h"
#include "tests/crawler/FetchHarness.h"
#include "tests/support/FileText.h"
#include "tests/support/Nginx.h"
#include "tests/support/RawServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

namespace {

using namespace std::chrono_literals;

// Folder given at build time; it holds the self-signed certificate and key used for HTTPS.
const std::string Fixtures = SITEWEND_TEST_FIXTURES;

// Several fetches on one engine and one main loop, as a crawl runs them.
class TFetchBatch {
  public:
    // Loop is declared before Engine, so it is built before the engine that takes it and destroyed
    // after it.
    TFetchBatch() : Engine(Loop) {}

    // Starts a fetch of address; its record is Records[index], index being the order of starts.
    std::size_t Start(const std::string& address, const TFetchSettings& settings,
                      THttpThread::TRequest request = THttpThread::TRequest()) {
        // Taken before emplace_back, so it is the new record's position; Fetches gets the handle
        // at the same index, which is how Fetches[big] reaches the right fetch.
        const std::size_t index = Records.size();
        Records.emplace_back();
        TCrackUrl parts;
        parts.Crack(address);
        // A deque keeps the record where it is while later ones are added.
        THttpThread::TCallbacks callbacks = RecordingCallbacks(Records.back(), Loop);
        // The deadline is settings.TimeOut seconds from now, e.g. TrustingSettings(120) gives two
        // minutes.
        Fetches.push_back(THttpThread::Start(
            Engine, parts, "", settings,
            std::chrono::steady_clock::now() + std::chrono::seconds(settings.TimeOut),
            std::move(callbacks), std::move(request)));
        return index;
    }

    // Runs the loop until every fetch started so far has ended.
    bool RunAll(std::chrono::seconds limit = 30s) {
        // The predicate is true at once when no fetch was started.
        return Loop.RunUntil(
            [this] {
                for (const TFetchRecord& record : Records) {
                    if (!record.Terminated) {
                        return false;
                    }
                }
                return true;
            },
            limit);
    }

    TEventLoop Loop;
    TFetchEngine Engine;
    std::deque<TFetchRecord> Records;
    std::vector<std::shared_ptr<THttpThread>> Fetches;
};

// Writes pages page0.html ... page<count-1>.html into site, each a few kilobytes of text.
void WritePages(const TTempFolder& site, int count) {
    for (int i = 0; i < count; ++i) {
        // About 100 lines of roughly 55 bytes each, so some 5 KB per page.
        std::string body = "<html><body><h1>Page " + std::to_string(i) + "</h1>";
        for (int line = 0; line < 100; ++line) {
            body += "<p>The heron stands in the shallow water, line " + std::to_string(line) +
                    ".</p>\n";
        }
        WriteFile(site.Path() / ("page" + std::to_string(i) + ".html"), body + "</body></html>");
    }
}

TNginxOptions HttpsOptions() {
    TNginxOptions options;
    options.CertificateFile = Fixtures + "/selfsigned-cert.pem";
    options.KeyFile = Fixtures + "/selfsigned-key.pem";
    return options;
}

// Settings that trust the test certificate.
TFetchSettings TrustingSettings(int timeOut = 20) {
    // Pointing CaFile at the self-signed certificate makes verification accept the test server.
    TFetchSettings settings = DirectSettings(timeOut);
    settings.CaFile = Fixtures + "/selfsigned-cert.pem";
    return settings;
}

std::string GzipOf(const std::string& text) {
    z_stream stream{};
    // Window bits 15 + 16 make zlib write a gzip wrapper instead of a zlib one, which is what
    // Content-Encoding: gzip needs.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound is large enough for the whole input, so one deflate call with Z_FINISH ends the
    // stream and total_out is the exact length.
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Every request of log came over one connection, with protocol.
void ExpectOneConnection(const std::vector<TNginxRequest>& log, const std::string& protocol) {
    // A set of connection ids: a size of 1 means every request shared one connection.
    std::set<long long> connections;
    for (const auto& request : log) {
        EXPECT_EQ(request.Protocol, protocol);
        connections.insert(request.Connection);
    }
    EXPECT_EQ(connections.size(), 1u);
}

}  // namespace

TEST(FetchEngine, KeepsConnectionsAliveAcrossFetches) {
    const TTempFolder site("fetch-engine");
    WritePages(site, 12);
    TNginx nginx(site.Path());
    TFetchBatch batch;
    // One after another, as a slot takes one address after the other.
    for (int i = 0; i < 12; ++i) {
        // Each fetch ends before the next starts, so a shared connection can only come from
        // keep-alive.
        batch.Start(nginx.Url("/page" + std::to_string(i) + ".html"), DirectSettings());
        ASSERT_TRUE(batch.RunAll());
        EXPECT_TRUE(batch.Records.back().Succeeded) << batch.Records.back().Reason;
    }
    const auto log = nginx.WaitForAccessLog(12);
    ASSERT_EQ(log.size(), 12u);
    ExpectOneConnection(log, "HTTP/1.1");
}

TEST(FetchEngine, MultiplexesHttpsFetchesOnOneHttp2Connection) {
    const TTempFolder site("fetch-engine");
    WritePages(site, 20);
    TNginx nginx(site.Path(), HttpsOptions());
    TFetchBatch batch;
    // A first fetch sets up the connection; the rest run side by side on it.
    batch.Start(nginx.Url("/page0.html"), TrustingSettings());
    ASSERT_TRUE(batch.RunAll());
    // All nineteen start before the loop runs, so they are in flight together on the connection
    // the first fetch opened.
    for (int i = 1; i < 20; ++i) {
        batch.Start(nginx.Url("/page" + std::to_string(i) + ".html"), TrustingSettings());
    }
    ASSERT_TRUE(batch.RunAll());
    for (const TFetchRecord& record : batch.Records) {
        EXPECT_TRUE(record.Succeeded) << record.Reason;
        EXPECT_NE(record.Body.find("heron"), std::string::npos);
    }
    const auto log = nginx.WaitForAccessLog(20);
    ASSERT_EQ(log.size(), 20u);
    ExpectOneConnection(log, "HTTP/2.0");
}

TEST(FetchEngine, AbortEndsOneMultiplexedTransferAndLeavesTheOthers) {
    const TTempFolder site("fetch-engine");
    WritePages(site, 4);
    // 4 MiB at 64 KB/s takes about 64 seconds, so the transfer is still running when it is
    // aborted; its 120-second time-out keeps it from ending another way first.
    WriteFile(site.Path() / "slow" / "big.html", "<p>" + std::string(4 * 1024 * 1024, 'x'));
    TNginxOptions options = HttpsOptions();
    options.LimitRates = {{"/slow/", "64k"}};
    TNginx nginx(site.Path(), options);
    TFetchBatch batch;
    const std::size_t big = batch.Start(nginx.Url("/slow/big.html"), TrustingSettings(120));
    // Waiting for headers makes the big transfer live on the connection before the other fetches
    // join it.
    ASSERT_TRUE(batch.Loop.RunUntil([&] { return batch.Records[big].HeadersCalls > 0; }, 20s));
    for (int i = 0; i < 4; ++i) {
        batch.Start(nginx.Url("/page" + std::to_string(i) + ".html"), TrustingSettings());
    }
    const auto abortedAt = std::chrono::steady_clock::now();
    batch.Fetches[big]->Abort();
    ASSERT_TRUE(batch.RunAll(60s));
    // Well under the roughly 60 seconds the big transfer had left, so the others were not held
    // behind it.
    EXPECT_LT(std::chrono::steady_clock::now() - abortedAt, 20s);
    EXPECT_FALSE(batch.Records[big].Succeeded);
    EXPECT_EQ(batch.Records[big].Reason, "aborted");
    EXPECT_FALSE(batch.Records[big].BodyDelivered);
    for (std::size_t i = big + 1; i < batch.Records.size(); ++i) {
        EXPECT_TRUE(batch.Records[i].Succeeded) << batch.Records[i].Reason;
    }
    // One big request plus four pages, all on one HTTP/2 connection, so aborting one stream left
    // the connection open.
    const auto log = nginx.WaitForAccessLog(5);
    ASSERT_EQ(log.size(), 5u);
    ExpectOneConnection(log, "HTTP/2.0");
}

TEST(FetchEngine, ACompressedPageEqualsThePlainOne) {
    const TTempFolder site("fetch-engine");
    WritePages(site, 1);
    TNginxOptions options;
    options.Gzip = true;
    TNginx nginx(site.Path(), options);
    const TFetchRecord record = RunFetch(nginx.Url("/page0.html"), DirectSettings());
    ASSERT_TRUE(record.Succeeded) << record.Reason;
    // Equality with the file on disk shows the gzip body was decoded.
    EXPECT_EQ(record.Body, ReadFile(site.Path() / "page0.html"));
    const auto log = nginx.WaitForAccessLog(1);
    ASSERT_EQ(log.size(), 1u);
    // What went over the wire was compressed.
    EXPECT_LT(log[0].BodyBytesSent, static_cast<long long>(record.Body.size()) / 4);
}

TEST(FetchEngine, ACompressionBombFailsLikeAnOversizedBodyAndIsNotRetried) {
    TTestServer server;
    // Eight MiB of spaces compresses to under 64 KiB; the 1 MiB limit set below can only catch it
    // by counting decoded bytes.
    const std::string bomb = GzipOf(std::string(8 * 1024 * 1024, ' '));
    ASSERT_LT(bomb.size(), 64u * 1024);
    server.Handle("/bomb", [bomb](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(bomb, "text/html");
    });
    TFetchSettings settings = DirectSettings();
    settings.MaxBodySize = 1024 * 1024;
    const TFetchRecord record = RunFetch(server.Url("/bomb"), settings);
    EXPECT_FALSE(record.Succeeded);
    EXPECT_EQ(record.Reason, "body too large");
    EXPECT_TRUE(record.Outcome.NoRetry);
    EXPECT_FALSE(record.BodyDelivered);
}

TEST(FetchEngine, ABodyCutShortIsKeptAndSaysSo) {
    TRawServer server([](TRawServer& self, int fd) {
        TRawServer::ReadRequestHead(fd);
        // Content-Length promises 10000 bytes, but about 40 are sent before the socket closes.
        TRawServer::SendAll(fd,
                            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                            "10000\r\n\r\n<p>the first part of the heron page</p>");
        self.Close(fd);
    });
    const TFetchRecord record = RunFetch(server.Url("/"), DirectSettings(10));
    EXPECT_TRUE(record.Succeeded) << record.Reason;
    EXPECT_TRUE(record.Outcome.Cut);
    EXPECT_EQ(record.Body, "<p>the first part of the heron page</p>");
}

// A compressed body cut halfway is kept and said to be cut, as a plain one is: with its length
// announced, and without (the connection's end is then the only end the body has).
TEST(FetchEngine, ACompressedBodyCutShortIsKeptAndSaysSo) {
    std::string text;
    // The varying numbers keep the text from compressing to almost nothing, so half of the gzip
    // stream still decodes to a sizeable prefix.
    for (int i = 0; text.size() < 200000; ++i) {
        text += "<p>heron " + std::to_string(i * 7919 % 100003) + "</p>\n";
    }
    const std::string gzip = GzipOf(text);
    ASSERT_GT(gzip.size(), 1000u);
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with Content-Length" : "without Content-Length");
        TRawServer server([&](TRawServer& self, int fd) {
            TRawServer::ReadRequestHead(fd);
            std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                "Content-Encoding: gzip\r\nConnection: close\r\n";
            if (announced) {
                head += "Content-Length: " + std::to_string(gzip.size()) + "\r\n";
            }
            // Only the first half of the compressed stream is sent.
            TRawServer::SendAll(fd, head + "\r\n" + gzip.substr(0, gzip.size() / 2));
            std::this_thread::sleep_for(100ms);
            self.Close(fd);
        });
        const TFetchRecord record = RunFetch(server.Url("/"), DirectSettings(10));
        EXPECT_TRUE(record.Succeeded) << record.Reason;
        EXPECT_TRUE(record.Outcome.Cut);
        EXPECT_FALSE(record.Body.empty());
        EXPECT_LT(record.Body.size(), text.size());
        // What was decoded must be an exact prefix of the original text.
        EXPECT_EQ(text.substr(0, record.Body.size()), record.Body);
    }
}

TEST(FetchEngine, AConditionalRequestTakesA304AsTheKeptCopy) {
    const TTempFolder site("fetch-engine");
    WritePages(site, 1);
    TNginx nginx(site.Path());
    const std::string address = nginx.Url("/page0.html");
    const TFetchRecord first = RunFetch(address, DirectSettings());
    ASSERT_TRUE(first.Succeeded);
    ASSERT_FALSE(first.Outcome.ETag.empty());
    ASSERT_FALSE(first.Outcome.LastModified.empty());

    struct TCase {
        const char* Name;
        bool WithETag;
        bool WithDate;
    };
    for (const TCase& c :
         {TCase{"ETag", true, false}, TCase{"Date", false, true}, TCase{"Both", true, true}}) {
        SCOPED_TRACE(c.Name);
        THttpThread::TRequest request;
        request.IfNoneMatch = c.WithETag ? first.Outcome.ETag : "";
        request.IfModifiedSince = c.WithDate ? first.Outcome.LastModified : "";
        TFetchBatch batch;
        batch.Start(address, DirectSettings(), request);
        ASSERT_TRUE(batch.RunAll());
        const TFetchRecord& record = batch.Records[0];
        // A 304 is not a success: no body comes, and the outcome says the kept copy is still
        // current.
        EXPECT_TRUE(record.Outcome.NotModified);
        EXPECT_EQ(record.ReasonStatus, 304);
        EXPECT_FALSE(record.BodyDelivered);
        EXPECT_FALSE(record.Succeeded);
    }
    // A changed page comes whole, with its new validators.
    WriteFile(site.Path() / "page0.html",
              "<p>a new heron page, longer than before and changed</p>");
    THttpThread::TRequest request;
    request.IfNoneMatch = first.Outcome.ETag;
    TFetchBatch batch;
    batch.Start(address, DirectSettings(), request);
    ASSERT_TRUE(batch.RunAll());
    const TFetchRecord& changed = batch.Records[0];
    EXPECT_TRUE(changed.Succeeded);
    EXPECT_FALSE(changed.Outcome.NotModified);
    EXPECT_EQ(changed.Body, "<p>a new heron page, longer than before and changed</p>");
    EXPECT_NE(changed.Outcome.ETag, first.Outcome.ETag);
    // Five requests: the first fetch, three conditional ones, and the changed page; log[1] is the
    // first conditional request and log[4] the last.
    const auto log = nginx.WaitForAccessLog(5);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1].Status, 304);
    EXPECT_EQ(log[4].Status, 200);
}
