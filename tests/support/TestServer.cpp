#include "tests/support/TestServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include "crawler/AsciiCase.h"

namespace {

// httplib files the peer's and its own address among the request headers; no client sent them.
bool AddedByLibrary(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// Marks a response whose handler set no Content-Type, so that the one httplib adds by default to
// every response with a body can be taken out again before the head is written.
const char* const NoContentType = "X-Test-Server-No-Content-Type";

}  // namespace

std::string TSeenRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : Headers) {
        if (EqualsIgnoringAsciiCase(key, name)) {
            return value;
        }
    }
    return "";
}

TTestServer::TTestServer() : Server(std::make_unique<httplib::Server>()) {
    // Enough workers for tests that hold about twenty slow connections open at once.
    Server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    const auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
        Dispatch(request, response);
    };
    Server->Get(".*", dispatch);
    Server->Post(".*", dispatch);
    Server->Put(".*", dispatch);
    Server->Patch(".*", dispatch);
    Server->Delete(".*", dispatch);
    Server->Options(".*", dispatch);
    Server->set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.has_header(NoContentType)) {
            response.headers.erase(NoContentType);
            response.headers.erase("Content-Type");
        }
    });

    ServerPort = Server->bind_to_any_port("127.0.0.1");
    if (ServerPort <= 0) {
        throw std::runtime_error("TTestServer: cannot bind a port on 127.0.0.1");
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    Listener = std::thread([this, ended] {
        Server->listen_after_bind();
        ended->store(true);
    });
    // stop() does nothing before the server runs, so the destructor must not come earlier.
    while (!Server->is_running()) {
        if (ended->load()) {
            Listener.join();
            throw std::runtime_error("TTestServer: the server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TTestServer::~TTestServer() {
    Server->stop();
    Listener.join();
}

std::string TTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ServerPort) + path;
}

void TTestServer::Page(const std::string& path, int status, const std::string& contentType,
                       const std::string& body) {
    Handle(path, [status, contentType, body](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.body = body;
        if (!contentType.empty()) {
            response.set_header("Content-Type", contentType);
        }
    });
}

void TTestServer::Handle(const std::string& path, THandler handler) {
    std::lock_guard lock(Mutex);
    Routes[path] = std::move(handler);
}

std::vector<TSeenRequest> TTestServer::Requests() const {
    std::lock_guard lock(Mutex);
    return Seen;
}

int TTestServer::Hits(const std::string& path) const {
    std::lock_guard lock(Mutex);
    return static_cast<int>(std::ranges::count(Seen, path, &TSeenRequest::Path));
}

void TTestServer::Dispatch(const httplib::Request& request, httplib::Response& response) {
    TSeenRequest seen;
    seen.Method = request.method;
    // request.path is percent-decoded; the target keeps the path as the client wrote it.
    const auto question = request.target.find('?');
    seen.Path = request.target.substr(0, question);
    if (question != std::string::npos) {
        seen.Query = request.target.substr(question + 1);
    }
    seen.Version = request.version;
    for (const auto& [name, value] : request.headers) {
        if (!AddedByLibrary(name)) {
            seen.Headers.emplace(name, value);
        }
    }

    THandler handler;
    {
        std::lock_guard lock(Mutex);
        if (const auto route = Routes.find(seen.Path); route != Routes.end()) {
            handler = route->second;
        }
        Seen.push_back(std::move(seen));
    }

    // Routes answer GET (and HEAD, which httplib serves through the GET routes) only.
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        response.set_header("Allow", "GET, HEAD");
        response.set_content("Method Not Allowed\n", "text/plain");
    } else if (!handler) {
        response.status = 404;
        response.set_content("Not Found\n", "text/plain");
    } else {
        // Called without the lock, so that a slow handler holds up no other request.
        handler(request, response);
        if (!response.has_header("Content-Type")) {
            response.set_header(NoContentType, "1");
        }
    }
}
