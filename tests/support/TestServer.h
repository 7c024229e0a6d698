#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

// One request as the test server saw it.
struct TSeenRequest {
    std::string Method;
    std::string Path;                                 // path as requested, without the query
    std::string Query;                                // raw query text after '?', empty when none
    std::string Version;                              // e.g. "HTTP/1.0"
    std::multimap<std::string, std::string> Headers;  // names as sent

    // The value of the first header named name (compared ignoring ASCII case), else "".
    std::string Header(const std::string& name) const;
};

// An in-process HTTP server on 127.0.0.1 with a free port, for scripting answers. Routes may be
// added and changed at any time, also while requests run; a request for an unknown path gets
// 404 with text/plain, and a method other than GET or HEAD gets 405. Every request is recorded.
class TTestServer {
  public:
    using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Binds and starts serving; throws std::runtime_error when it cannot.
    TTestServer();
    // Stops serving and waits for the requests in progress.
    ~TTestServer();

    int Port() const { return ServerPort; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;

    // Answers GET path with status, the Content-Type contentType (none when empty) and body.
    void Page(const std::string& path, int status, const std::string& contentType,
              const std::string& body);
    // Answers GET path through handler (run on one of the server's threads). The answer carries
    // a Content-Type only when the handler sets one.
    void Handle(const std::string& path, THandler handler);

    // Requests seen so far, in arrival order; and how many were for path.
    std::vector<TSeenRequest> Requests() const;
    int Hits(const std::string& path) const;

  private:
    void Dispatch(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> Server;
    std::thread Listener;
    int ServerPort = 0;
    mutable std::mutex Mutex;
    std::map<std::string, THandler> Routes;
    std::vector<TSeenRequest> Seen;
};
