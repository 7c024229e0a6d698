/*
 * Exercises the test-support helpers (the scripted HTTP server, the raw socket server, the
 * tinyproxy wrapper, temporary folders and whole-file text) by talking to them over plain loopback
 * sockets. A few small socket helpers build Exchange, which connects, sends a request verbatim and
 * collects everything until the peer closes, so each test checks the exact bytes on the wire.
 * Client reads and future waits are bounded by ReadTimeoutSeconds, so a broken helper fails a test
 * rather than hanging it. The server tests rely on each server object stopping in its destructor,
 * so the end of a scope is itself part of what is checked.
 */
#include "tests/support/FileText.h"
#include "tests/support/RawServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"
#include "tests/support/TinyProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Reads give up after this long, so that a broken helper fails a test instead of hanging it.
constexpr int ReadTimeoutSeconds = 10;

// An unconnected TCP socket whose reads time out.
int NewSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With SO_RCVTIMEO set, recv fails with EAGAIN or EWOULDBLOCK after 10 s instead of blocking
    // for good, and ReadToEnd reports that through Error.
    const timeval timeout{ReadTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return fd;
}

// The port goes out in network byte order, so 8080 is sent as the bytes 0x1F 0x90. Returns false,
// with errno from connect, when nothing listens there.
bool ConnectTo(int fd, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

// MSG_NOSIGNAL turns a send to a peer that has already closed into an EPIPE error instead of a
// SIGPIPE that would end the test process. A short send fails the test, but ASSERT_EQ only returns
// from this helper, so the caller goes on.
void SendText(int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
}

// Everything read from one connection and how it ended; Error stays 0 when the peer closed in an
// orderly way.
struct TReply {
    std::string Data;
    int Error = 0;  // errno when reading failed before the end of the stream
};

// Appends chunks until recv returns 0 (orderly close, so Error is 0) or -1 (Error is errno, such
// as ECONNRESET after a reset or EAGAIN after the read timeout). Data keeps whatever arrived
// before a failure.
TReply ReadToEnd(int fd) {
    TReply reply;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got > 0) {
            reply.Data.append(buffer, static_cast<std::size_t>(got));
        } else {
            reply.Error = got < 0 ? errno : 0;
            return reply;
        }
    }
}

// Sends request to 127.0.0.1:port and reads the answer until the connection ends.
TReply Exchange(int port, const std::string& request) {
    const int fd = NewSocket();
    TReply reply;
    // A failed connect sends nothing, leaves Data empty and records the errno from connect.
    if (!ConnectTo(fd, port)) {
        reply.Error = errno;
    } else {
        SendText(fd, request);
        reply = ReadToEnd(fd);
    }
    ::close(fd);
    return reply;
}

// True when something listens on the port; used to show that a proxy stopped along with its
// object.
bool Accepts(int port) {
    const int fd = NewSocket();
    const bool connected = ConnectTo(fd, port);
    ::close(fd);
    return connected;
}

// A promise that is never set then fails the test instead of blocking forever in get().
template <class T>
bool Ready(const std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(ReadTimeoutSeconds)) == std::future_status::ready;
}

TEST(TestServerTest, AnswersRoutesAndRecordsEveryRequest) {
    TTestServer server;
    server.Page("/page", 200, "text/html", "<p>hello</p>");
    server.Page("/bare", 203, "", "no type");

    // HTTP/1.0 without keep-alive makes the server close after answering, which is what lets
    // ReadToEnd finish. The escaped query shows that Query keeps the raw text.
    const auto page =
        Exchange(server.Port(), "GET /page?a=1&b=%20 HTTP/1.0\r\nX-Probe: Value\r\n\r\n");
    EXPECT_THAT(page.Data, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(page.Data, HasSubstr("\r\nContent-Type: text/html\r\n"));
    EXPECT_THAT(page.Data, EndsWith("\r\n\r\n<p>hello</p>"));

    const auto bare = Exchange(server.Port(), "GET /bare HTTP/1.0\r\n\r\n");
    // Only the status code is checked; the reason phrase is left to httplib.
    EXPECT_THAT(bare.Data, StartsWith("HTTP/1.1 203 "));
    // No content type was given, so the server's post-routing step removes the Content-Type that
    // httplib would otherwise add.
    EXPECT_THAT(bare.Data, Not(HasSubstr("Content-Type")));
    EXPECT_THAT(bare.Data, EndsWith("\r\n\r\nno type"));

    // The record and Hits keep the escape because Dispatch takes the path from the raw target, not
    // from the decoded path.
    const auto missing = Exchange(server.Port(), "GET /no%20such HTTP/1.0\r\n\r\n");
    EXPECT_THAT(missing.Data, StartsWith("HTTP/1.1 404 "));
    EXPECT_THAT(missing.Data, HasSubstr("\r\nContent-Type: text/plain\r\n"));

    // Content-Length: 0 lets the server finish reading the POST. The route exists, yet every
    // method other than GET or HEAD gets 405.
    const auto post = Exchange(server.Port(), "POST /page HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    EXPECT_THAT(post.Data, StartsWith("HTTP/1.1 405 "));

    const auto requests = server.Requests();
    // Four exchanges give four records in arrival order; the 404 and 405 requests are recorded
    // too.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Path, "/page");
    EXPECT_EQ(requests[0].Query, "a=1&b=%20");
    EXPECT_EQ(requests[0].Version, "HTTP/1.0");
    // Header lookup ignores case. REMOTE_ADDR is one of the names httplib adds on its own, and the
    // record leaves those out.
    EXPECT_EQ(requests[0].Header("x-PROBE"), "Value");
    EXPECT_EQ(requests[0].Header("REMOTE_ADDR"), "");
    EXPECT_EQ(requests[1].Query, "");
    EXPECT_EQ(requests[2].Path, "/no%20such");
    EXPECT_EQ(requests[3].Method, "POST");
    // Hits counts records by Path whatever the method or status, so the GET and the POST to /page
    // make 2.
    EXPECT_EQ(server.Hits("/page"), 2);
    EXPECT_EQ(server.Hits("/no%20such"), 1);
    EXPECT_EQ(server.Hits("/never"), 0);
}

TEST(TestServerTest, SlowHandlersHoldUpNeitherOtherRequestsNorRouteChanges) {
    // Twenty handlers blocked at the same time need at least that many workers, and the server's
    // pool has 32.
    constexpr int slowClients = 20;
    TTestServer server;
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool released = false;
    // Each handler counts itself in and then blocks until it is released or times out. The count
    // can therefore reach slowClients only if all the handlers run at the same time.
    server.Handle("/slow", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mutex);
        ++inside;
        changed.notify_all();
        // The predicate form survives spurious wakeups. On timeout the body says so, and the final
        // check catches that.
        const bool free = changed.wait_for(lock, std::chrono::seconds(ReadTimeoutSeconds),
                                           [&] { return released; });
        response.set_content(free ? "released" : "timed out", "text/plain");
    });

    std::vector<TReply> replies(slowClients);
    std::vector<std::thread> clients;
    // Each thread writes only its own reply slot, so no lock is needed; the slots are read only
    // after every thread is joined.
    for (auto& reply : replies) {
        clients.emplace_back(
            [&server, &reply] { reply = Exchange(server.Port(), "GET /slow HTTP/1.0\r\n\r\n"); });
    }
    bool allInside = false;
    {
        std::unique_lock lock(mutex);
        // If the pool ran the handlers only a few at a time, the count would stop at the number of
        // workers and this wait would time out.
        allInside = changed.wait_for(lock, std::chrono::seconds(ReadTimeoutSeconds),
                                     [&] { return inside == slowClients; });
    }
    EXPECT_TRUE(allInside) << inside << " of " << slowClients << " handlers ran at once";
    // All the slow handlers are still blocked here, so adding a route and fetching it shows that
    // neither Handle nor Dispatch waits for running handlers.
    if (allInside) {
        server.Page("/fast", 200, "text/plain", "fast");
        EXPECT_THAT(Exchange(server.Port(), "GET /fast HTTP/1.0\r\n\r\n").Data, EndsWith("fast"));
    }
    {
        // Setting released under the mutex means a handler cannot check the predicate between the
        // store and the notify and so miss its wakeup.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (auto& client : clients) {
        client.join();
    }
    for (const auto& reply : replies) {
        EXPECT_THAT(reply.Data, EndsWith("\r\n\r\nreleased"));
    }
    EXPECT_EQ(server.Hits("/slow"), slowClients);
}

TEST(TestServerTest, HandlersCanStreamChunkedBodies) {
    TTestServer server;
    server.Handle("/stream", [](const httplib::Request&, httplib::Response& response) {
        // The provider is called with the number of bytes sent so far. At 0 and at 3 it writes
        // "abc", and at 6 it ends the stream, so the body is two 3-byte chunks followed by the
        // zero-length terminator.
        response.set_chunked_content_provider("text/plain",
                                              [](size_t offset, httplib::DataSink& sink) {
                                                  if (offset < 6) {
                                                      sink.write("abc", 3);
                                                  } else {
                                                      sink.done();
                                                  }
                                                  return true;
                                              });
    });
    // HTTP/1.1 requires Host, and Connection: close makes the server end the connection after the
    // chunked body so that ReadToEnd returns.
    const auto reply =
        Exchange(server.Port(), "GET /stream HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(reply.Data, HasSubstr("\r\nTransfer-Encoding: chunked\r\n"));
    EXPECT_THAT(reply.Data, EndsWith("\r\n\r\n3\r\nabc\r\n3\r\nabc\r\n0\r\n\r\n"));
}

TEST(RawServerTest, ScriptReadsTheHeadAnswersAndTheServerCloses) {
    std::promise<std::string> head;
    // The script runs on the server's side of a single connection; the promise hands the head it
    // read to the test thread.
    TRawServer server([&](TRawServer&, int fd) {
        head.set_value(TRawServer::ReadRequestHead(fd));
        char body[4] = {};
        // MSG_WAITALL blocks until all 4 bytes are in. They can only be the body if
        // ReadRequestHead consumed nothing past the blank line.
        ASSERT_EQ(::recv(fd, body, sizeof(body), MSG_WAITALL), 4);
        TRawServer::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + std::string(body, sizeof(body)));
    });
    const std::string requestHead = "POST /x HTTP/1.1\r\nContent-Length: 4\r\n\r\n";

    // ReadToEnd returns once the server closes the connection after the script, which is why Error
    // is expected to be 0.
    const auto reply = Exchange(server.Port(), requestHead + "body");

    auto seen = head.get_future();
    // The future is checked only after the exchange, and Ready bounds the wait.
    ASSERT_TRUE(Ready(seen));
    EXPECT_EQ(seen.get(), requestHead);
    EXPECT_EQ(reply.Data, "HTTP/1.0 200 OK\r\n\r\nbody");
    EXPECT_EQ(reply.Error, 0);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.Url("/a"), "http://127.0.0.1:" + std::to_string(server.Port()) + "/a");
}

TEST(RawServerTest, ResetReachesTheClientAsConnectionReset) {
    std::promise<int> fdAfterReset;
    TRawServer server([&](TRawServer& self, int fd) {
        TRawServer::ReadRequestHead(fd);
        // The test expects Reset to set the script's own fd variable to -1, so the script cannot
        // touch the released number afterwards.
        self.Reset(fd);
        fdAfterReset.set_value(fd);
    });

    const auto reply = Exchange(server.Port(), "GET / HTTP/1.1\r\n\r\n");

    EXPECT_EQ(reply.Data, "");
    // A reset with nothing sent reaches the client as recv failing with ECONNRESET, not as an
    // orderly end.
    EXPECT_EQ(reply.Error, ECONNRESET);
    auto fd = fdAfterReset.get_future();
    ASSERT_TRUE(Ready(fd));
    EXPECT_EQ(fd.get(), -1);
}

// A script that resets its socket and goes on running must not close the connection that gets
// the same fd number next.
TEST(RawServerTest, ReusedFdNumberBelongsToTheNewConnection) {
    // The value is atomic because scripts on other connections read it while the reset script
    // writes it.
    std::atomic<int> resetFd = -1;
    std::promise<void> reused;
    std::promise<void> resetScriptEnds;
    auto reusedSeen = reused.get_future().share();
    auto resetScriptEnded = resetScriptEnds.get_future().share();
    TRawServer server([&](TRawServer& self, int fd) {
        const auto head = TRawServer::ReadRequestHead(fd);
        // The first connection announces itself with RESET; its fd number is noted before Reset
        // releases that number.
        if (head.starts_with("RESET")) {
            resetFd = fd;
            self.Reset(fd);
            // Returns only once a newer connection holds the number, so that the server's
            // clean-up after this script meets that connection.
            reusedSeen.wait_for(10s);
            resetScriptEnds.set_value();
        } else if (fd == resetFd) {
            reused.set_value();
            resetScriptEnded.wait_for(10s);
            // The server closes a finished script's socket right after the script returns.
            std::this_thread::sleep_for(300ms);
            // If the reset script's clean-up had closed this number, the send would fail and the
            // client would not get "answer".
            TRawServer::SendAll(fd, "answer");
        } else {
            TRawServer::SendAll(fd, "other");
        }
    });
    // All client sockets exist before the reset, so the only number freed is the server's. Which
    // connection gets it depends on when the acceptor calls accept() again, so connections come
    // one after another until one has it.
    constexpr int probes = 8;
    const int reset = NewSocket();
    std::vector<int> clients;
    for (int i = 0; i < probes; ++i) {
        clients.push_back(NewSocket());
    }
    ASSERT_TRUE(ConnectTo(reset, server.Port()));
    SendText(reset, "RESET\r\n\r\n");
    // The reset is seen before any probe connects, so its number is already free when the probes
    // are accepted.
    EXPECT_EQ(ReadToEnd(reset).Error, ECONNRESET);
    TReply reply;
    // Probes connect one at a time. A probe that did not get the number receives "other" and the
    // loop moves on, while the first that did get it ends the loop.
    for (const int client : clients) {
        ASSERT_TRUE(ConnectTo(client, server.Port()));
        SendText(client, "PROBE\r\n\r\n");
        reply = ReadToEnd(client);
        // Any reply other than "other" ends the search, and the checks after the loop tell a real
        // "answer" apart from a failure.
        if (reply.Data != "other") {
            break;
        }
    }
    ::close(reset);
    for (const int fd : clients) {
        ::close(fd);
    }

    EXPECT_EQ(reply.Data, "answer");
    EXPECT_EQ(reply.Error, 0);
}

TEST(RawServerTest, DestructionWakesBlockedScripts) {
    std::atomic<int> woken = 0;
    // The server is held in a unique_ptr so that the test can destroy it mid-test and time the
    // destruction.
    auto server = std::make_unique<TRawServer>([&](TRawServer& self, int fd) {
        // Bounds a read that the destructor fails to wake, so that the test fails, not hangs.
        const timeval timeout{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        // Only the WAIT connection reaches WaitForStop. The silent connection sends nothing, so
        // its ReadRequestHead stays blocked in recv until destruction wakes it.
        if (TRawServer::ReadRequestHead(fd) == "WAIT\r\n\r\n") {
            self.WaitForStop(20);
        }
        // A script counts as woken only if it sees Stopping once it has been released from its
        // wait.
        if (self.Stopping()) {
            ++woken;
        }
    });
    const int waiting = NewSocket();
    const int silent = NewSocket();
    ASSERT_TRUE(ConnectTo(waiting, server->Port()));
    ASSERT_TRUE(ConnectTo(silent, server->Port()));
    SendText(waiting, "WAIT\r\n\r\n");
    // Polls until both connections have been accepted, so that both scripts are blocked before the
    // server is destroyed.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server->Connections() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(server->Connections(), 2);

    const auto start = std::chrono::steady_clock::now();
    // The scripts' own waits last 20 s, so finishing in under 5 s with woken at 2 shows that
    // destruction woke both of them rather than the waits timing out.
    server.reset();
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(woken.load(), 2);
    EXPECT_LT(took, 5s);
    // Error 0 means the server closed each client connection in an orderly way rather than
    // resetting it.
    EXPECT_EQ(ReadToEnd(waiting).Error, 0);
    EXPECT_EQ(ReadToEnd(silent).Error, 0);
    ::close(waiting);
    ::close(silent);
}

TEST(TinyProxyTest, ForwardsAGetAndListsItsRequestLine) {
    TTestServer origin;
    origin.Page("/p", 200, "text/plain", "through the proxy");
    TTinyProxy proxy;
    // An absolute URL in the request line is how a client asks a proxy; tinyproxy forwards the
    // request to the origin with the path alone.
    const std::string requestLine = "GET " + origin.Url("/p") + " HTTP/1.0";

    const auto reply = Exchange(proxy.Port(), requestLine + "\r\n\r\n");

    // tinyproxy passes the origin's status line on.
    EXPECT_THAT(reply.Data, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(reply.Data, EndsWith("\r\n\r\nthrough the proxy"));
    const auto requests = origin.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/p");
    EXPECT_THAT(requests[0].Header("Via"), HasSubstr("tinyproxy"));
    // ForwardedRequests reads the request lines from tinyproxy's log, so the exact line that was
    // sent appears there once.
    EXPECT_THAT(proxy.ForwardedRequests(), ElementsAre(requestLine));
}

TEST(TinyProxyTest, BasicAuthAdmitsOnlyTheRightCredentials) {
    TTestServer origin;
    origin.Page("/p", 200, "text/plain", "admitted");
    TTinyProxy proxy("user", "secret");
    const std::string requestLine = "GET " + origin.Url("/p") + " HTTP/1.0";
    // Headers, when given, end with their own CRLF before the blank line that ends the request.
    const auto ask = [&](const std::string& headers) {
        return Exchange(proxy.Port(), requestLine + "\r\n" + headers + "\r\n");
    };

    const auto without = ask("");
    // Without credentials, tinyproxy answers 407 with a Basic challenge.
    EXPECT_THAT(without.Data, StartsWith("HTTP/1.0 407 "));
    EXPECT_THAT(without.Data, HasSubstr("\r\nProxy-Authenticate: Basic "));
    const auto wrong = ask("Proxy-Authorization: Basic dXNlcjp3cm9uZw==\r\n");
    // For the refused credential only the 4xx class of the status is checked.
    EXPECT_THAT(wrong.Data, StartsWith("HTTP/1.0 4"));
    // Hits of 0 shows that neither refused request reached the origin.
    EXPECT_EQ(origin.Hits("/p"), 0);

    const auto right = ask("Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n");
    EXPECT_THAT(right.Data, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(right.Data, EndsWith("\r\n\r\nadmitted"));
    EXPECT_EQ(origin.Hits("/p"), 1);
    // The refused requests are listed too.
    EXPECT_THAT(proxy.ForwardedRequests(), ElementsAre(requestLine, requestLine, requestLine));
}

TEST(TinyProxyTest, StopsWithTheObjectAndRefusesUnusableCredentials) {
    int port = 0;
    {
        TTinyProxy proxy;
        port = proxy.Port();
        // The proxy must accept connections while the object lives and refuse them once it is
        // gone, which shows that the destructor stopped the child process.
        EXPECT_TRUE(Accepts(port));
    }
    EXPECT_FALSE(Accepts(port));

    // A space in the user name, an empty password and a colon in the user name are each rejected
    // by the constructor before anything is started.
    EXPECT_THROW(TTinyProxy("us er", "secret"), std::invalid_argument);
    EXPECT_THROW(TTinyProxy("user", ""), std::invalid_argument);
    EXPECT_THROW(TTinyProxy("us:er", "secret"), std::invalid_argument);
}

TEST(TempFolderTest, EachFolderIsFreshEmptyAndGoesWithItsObject) {
    namespace fs = std::filesystem;
    // Folder names are <prefix>-<pid>-<n>, so the pid ties each folder to this process.
    const std::string prefix = "sitewend-selftest-" + std::to_string(::getpid()) + "-";
    std::vector<fs::path> made;
    {
        const TTempFolder a("sitewend-selftest");
        const TTempFolder b("sitewend-selftest");
        // Two folders with the same prefix still differ, because the per-process counter gives
        // each a different n.
        EXPECT_NE(a.Path(), b.Path());
        for (const TTempFolder* folder : {&a, &b}) {
            made.push_back(folder->Path());
            EXPECT_EQ(folder->Path().parent_path(), fs::temp_directory_path());
            EXPECT_THAT(folder->Path().filename().string(), StartsWith(prefix));
            EXPECT_TRUE(fs::is_directory(folder->Path()));
            EXPECT_TRUE(fs::is_empty(folder->Path()));
        }
        EXPECT_EQ(a / "x" / "y.txt", a.Path() / "x" / "y.txt");
        // The folder x does not exist yet, so this write also checks that WriteFile creates
        // missing folders.
        WriteFile(a / "x" / "y.txt", "inside");
        WriteFile(b / "z.txt", "inside");
    }
    // Both folders are gone once their objects leave scope, including the nested x folder and the
    // files inside.
    for (const fs::path& path : made) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
}

TEST(TempFolderTest, AFolderLeftUnderTheNextNameIsEmptied) {
    namespace fs = std::filesystem;
    const TTempFolder previous("sitewend-leftover");
    const std::string name = previous.Path().filename().string();
    // The name ends in -<n>, and the next folder this process makes gets n + 1; a name ending in
    // -7 is followed by one ending in -8.
    const int made = std::stoi(name.substr(name.rfind('-') + 1));
    const fs::path next = previous.Path().parent_path() /
                          (name.substr(0, name.rfind('-') + 1) + std::to_string(made + 1));
    // Plants content under the name the next folder will take, standing for a leftover from an
    // earlier process that had the same pid.
    WriteFile(next / "old" / "file.txt", "left by an earlier process");
    const TTempFolder folder("sitewend-leftover");
    EXPECT_EQ(folder.Path(), next);
    EXPECT_TRUE(fs::is_directory(next));
    EXPECT_TRUE(fs::is_empty(next));
}

TEST(FileTextTest, WriteFileKeepsEveryByteCreatesFoldersAndReplaces) {
    const TTempFolder folder("sitewend-filetext");
    // Seven bytes with a NUL, a CR LF, a lone CR and 0xFF. The length argument keeps the embedded
    // NUL, and reading them back shows that nothing is translated or cut.
    const std::string bytes("a\0b\r\n\xFF\r", 7);
    WriteFile(folder / "deep" / "er" / "file.bin", bytes);
    EXPECT_EQ(ReadFile(folder / "deep" / "er" / "file.bin"), bytes);
    WriteFile(folder / "deep" / "er" / "file.bin", "z");
    EXPECT_EQ(ReadFile(folder / "deep" / "er" / "file.bin"), "z");
    WriteFile(folder / "empty.txt", "");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "empty.txt"));
    EXPECT_EQ(ReadFile(folder / "empty.txt"), "");
    // A missing file reads as an empty string rather than throwing.
    EXPECT_EQ(ReadFile(folder / "missing.txt"), "");
    // Writing to a path where a folder already exists throws and leaves the folder as it was.
    EXPECT_THROW(WriteFile(folder / "deep", "a folder is in the way"), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "deep"));
}

}  // namespace
