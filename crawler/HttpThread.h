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
// bounds the whole fetch; a body longer than MaxBodySize fails. Server credentials go only to the
// settings' CredentialOrigin; user information written in an address is never sent.
class THttpThread {
  public:
    // How a fetch ended.
    struct TOutcome {
        bool Succeeded = false;  // a complete, non-empty HTML response was received
        bool NotHtml = false;    // the response was not HTML, which is no failure
        // The status of the response the outcome rests on; 0 when the fetch failed before or
        // beside any status (refused, timed out, body too large, ...).
        int Status = 0;
        // With a Status: its text from the status line, else the standard one ("Not Found").
        // Without: why the fetch failed, a short lower-case English text ("timed out").
        std::string Reason;
        // The address the response came from: the fetch's own, or where its redirects led.
        std::string FinalAddress;
    };

    struct TCallbacks {
        std::function<void(int status)> OnStatus;
        std::function<void(const std::string& head, const std::string& contentType,
                           long long contentLength, int status)>
            OnHeaders;
        std::function<void(std::string body)> OnBody;
        std::function<void(const TOutcome& outcome)> OnTerminate;
    };

    static constexpr int MaxRedirects = 10;
    // Longest response head accepted: the bytes of every header line of one exchange, interim
    // responses included. libcurl (7.88) refuses more itself, and any single line longer than
    // CURL_MAX_HTTP_HEADER; both fail as "response head too large".
    static constexpr std::size_t MaxHeadSize = 300 * 1024;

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

    // The thread has made its last call into the dispatcher (the post of OnTerminate) and is
    // about to end. Any thread.
    bool Ended() const { return HasEnded; }
    // Waits for the thread to end. The thread may wait in Synchronize for the main thread, so the
    // main thread calls this only once Ended() holds or OnTerminate runs. Not on the fetch's own
    // thread; at most one caller at a time.
    void Join();

    // Joins the thread, unless the last owner lets go on the thread itself (then it ends on its
    // own; nothing of the fetch is touched after that).
    ~THttpThread();
    THttpThread(const THttpThread&) = delete;
    THttpThread& operator=(const THttpThread&) = delete;

  private:
    struct TTransfer;

    THttpThread(TDispatcher& dispatcher, const TCrackUrl& address, const std::string& referer,
                const TFetchSettings& settings, std::chrono::steady_clock::time_point deadline,
                TCallbacks callbacks);
    // The body of the thread.
    TOutcome Run();

    TDispatcher& Dispatcher;
    const TCrackUrl Address;
    const std::string Referer;
    const TFetchSettings Settings;
    const std::chrono::steady_clock::time_point Deadline;
    const TCallbacks Callbacks;
    std::atomic<bool> Aborted{false};
    std::atomic<bool> HasEnded{false};
    void* Multi = nullptr;  // CURLM*, alive as long as this object, so Abort can wake it
    std::thread Worker;
};
