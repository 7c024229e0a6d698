#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "crawler/CrackUrl.h"
#include "crawler/CrawlTypes.h"
#include "crawler/Dispatcher.h"

// One HTTP GET on a thread of its own. The thread hands its status, headers and body to the main
// thread through the dispatcher's Synchronize (waiting each time) and ends by posting OnTerminate
// there. The request is HTTP/1.0 with the user agent and referer; one 401 or 407 challenge is
// answered with the configured credentials (Basic); only a Content-Type holding "text/html" is
// read; redirects are followed to http and https only, at most MaxRedirects hops; the deadline
// bounds the whole fetch; a body longer than MaxBodySize fails.
class THttpThread {
  public:
    struct TCallbacks {
        std::function<void(int status)> OnStatus;
        std::function<void(const std::string& head, const std::string& contentType,
                           long long contentLength, int status)>
            OnHeaders;
        std::function<void(std::string body)> OnBody;
        std::function<void(bool succeeded, bool notHtml)> OnTerminate;
    };

    static constexpr int MaxRedirects = 10;
    // Longest response head accepted (all header lines of one response).
    static constexpr std::size_t MaxHeadSize = 1024 * 1024;

    // Starts the fetch of address (which must have split) on a new thread. The dispatcher must
    // outlive the thread; callbacks run on its main thread.
    static std::shared_ptr<THttpThread> Start(TDispatcher& dispatcher, const TCrackUrl& address,
                                              const std::string& referer,
                                              const TFetchSettings& settings,
                                              std::chrono::steady_clock::time_point deadline,
                                              TCallbacks callbacks);

    // Asks the fetch to end: a blocked network call returns at once and the fetch ends as a
    // failure (OnTerminate still follows). Any thread.
    void Abort();

    ~THttpThread();
    THttpThread(const THttpThread&) = delete;
    THttpThread& operator=(const THttpThread&) = delete;

  private:
    struct TTransfer;

    THttpThread(TDispatcher& dispatcher, const TCrackUrl& address, const std::string& referer,
                const TFetchSettings& settings, std::chrono::steady_clock::time_point deadline,
                TCallbacks callbacks);
    // The body of the thread; returns (succeeded, notHtml).
    std::pair<bool, bool> Run();

    TDispatcher& Dispatcher;
    const TCrackUrl Address;
    const std::string Referer;
    const TFetchSettings Settings;
    const std::chrono::steady_clock::time_point Deadline;
    const TCallbacks Callbacks;
    std::atomic<bool> Aborted{false};
    void* Multi = nullptr;  // CURLM*, alive as long as this object, so Abort can wake it
    std::thread Worker;
};
