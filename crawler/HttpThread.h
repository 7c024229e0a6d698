#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "crawler/CrackUrl.h"
#include "crawler/CrawlTypes.h"
#include "crawler/Dispatcher.h"

#include "crawler/FetchEngine.h"

// Sets the certificates an https transfer on easy (a CURL*) is verified against: the settings'
// CaFile alone when it is set (libcurl's built-in folder of authorities is no longer trusted
// beside it), else the system's.
void ApplyTrust(void* easy, const TFetchSettings& settings);

// One HTTP GET, run on the fetch engine's thread beside the other fetches of the crawl. It hands
// its status, headers and body to the main thread by posts through the dispatcher, in that order,
// and ends by posting OnTerminate there. The request is HTTP/1.1 (HTTP/2 over TLS where the server
// offers it) with the user agent and referer, asks for gzip and deflate (decoded here, so that an
// encoding that stops early marks the body cut) and asks caches in between for a fresh copy,
// except a conditional request; one 401 or 407 challenge
// is answered with the configured credentials (Basic); only a Content-Type holding "text/html" is
// read, unless the request accepts any type; redirects are followed to http and https only, at
// most MaxRedirects hops; the deadline bounds the whole fetch; a decoded body longer than
// MaxBodySize fails. Server credentials go only to the settings' CredentialOrigin; user
// information written in an address is never sent.
class THttpThread : public std::enable_shared_from_this<THttpThread> {
  public:
    // How a fetch ended.
    struct TOutcome {
        // A 2xx HTML response was received, its body possibly empty (a page without text) or
        // cut short (Cut).
        bool Succeeded = false;
        bool NotHtml = false;  // the response was not HTML, which is no failure
        // The status of the response the outcome rests on; 0 when the fetch failed before or
        // beside any status (refused, timed out, body too large, ...).
        int Status = 0;
        // With a Status: its text from the status line, else the standard one ("Not Found").
        // Without: why the fetch failed, a short lower-case English text ("timed out").
        std::string Reason;
        // The address the response came from: the fetch's own, or where its redirects led.
        std::string FinalAddress;
        // A conditional request was answered 304: the page is unchanged, and no body came.
        bool NotModified = false;
        // The body ended before its announced length or in the middle of its encoding; what came
        // was delivered and the fetch counts as succeeded.
        bool Cut = false;
        // A new attempt would fail the same way: a final status (4xx other than 408 and 429, a
        // redirect without target), an unknown host, a refused certificate, a body over
        // MaxBodySize, too many redirects, an address or scheme that is not fetched. Failures
        // without it are transient (refused, reset, timed out, empty reply, 5xx, 408, 429).
        bool NoRetry = false;
        // With NotHtml: the Content-Type the response named.
        std::string ContentType;
        // The Retry-After value of the response the outcome rests on, as sent; empty without one.
        std::string RetryAfter;
        // The ETag and Last-Modified values of that response, as sent; empty without them.
        std::string ETag;
        std::string LastModified;
        // That response came over HTTP/2 or later: its connection carries many requests at once.
        bool Multiplexed = false;
    };

    // What a fetch asks beyond its address.
    struct TRequest {
        bool AcceptAnyType = false;  // read the body whatever its Content-Type
        // Validators of a copy the host keeps: sent as If-None-Match / If-Modified-Since, so that
        // an unchanged page is answered 304 (TOutcome::NotModified). Empty: not sent.
        std::string IfNoneMatch;
        std::string IfModifiedSince;
    };

    // contentLength is the body length the server announced, 0 when it announced none or when the
    // transfer is compressed (the announced length then counts compressed bytes).
    struct TCallbacks {
        std::function<void(int status)> OnStatus;
        std::function<void(const std::string& head, const std::string& contentType,
                           long long contentLength, int status)>
            OnHeaders;
        std::function<void(std::string body)> OnBody;
        std::function<void(const TOutcome& outcome)> OnTerminate;
    };

    static constexpr int MaxRedirects = 10;
    // Longest redirect target followed, in bytes: longer than a request line servers accept.
    static constexpr std::size_t MaxRedirectTargetSize = 8 * 1024;
    // Longest response head accepted: the bytes of every header line of one exchange, interim
    // responses included. libcurl (7.88) refuses more itself, and any single line longer than
    // CURL_MAX_HTTP_HEADER; both fail as "response head too large".
    static constexpr std::size_t MaxHeadSize = 300 * 1024;

    // Starts the fetch of address (which must have split) on the engine's thread. The engine's
    // dispatcher must outlive the fetch's last post; callbacks run on its main thread.
    static std::shared_ptr<THttpThread> Start(TFetchEngine& engine, const TCrackUrl& address,
                                              const std::string& referer,
                                              const TFetchSettings& settings,
                                              std::chrono::steady_clock::time_point deadline,
                                              TCallbacks callbacks, TRequest request);

    // Asks the fetch to end: its transfer is taken off the network at once and the fetch ends as
    // a failure (OnTerminate still follows). Any thread.
    void Abort();

    // The fetch has made its last call into the dispatcher (the post of OnTerminate). Any thread.
    bool Ended() const { return HasEnded; }

    ~THttpThread();
    THttpThread(const THttpThread&) = delete;
    THttpThread& operator=(const THttpThread&) = delete;

    // The fetch's side on the engine's thread; only the engine calls these. multi and share are
    // the engine's CURLM* and CURLSH*.
    // Begins the fetch's first exchange; an outcome when it cannot begin.
    std::optional<TOutcome> EngineBegin(void* multi, void* share);
    // The running exchange's transfer ended with libcurl's result; begins the next exchange
    // (a redirect, an answered challenge) or gives the outcome.
    std::optional<TOutcome> EngineDone(void* multi, void* share, int result);
    // Takes the running exchange off the network; the outcome is a failure with reason.
    TOutcome EngineCancel(void* multi, std::string reason);
    // Posts the outcome to the main thread: the fetch's last call into the dispatcher.
    void EngineEnd(TOutcome outcome);
    // The easy handle of the running exchange (CURL*); null when none runs.
    void* EngineEasy() const;
    bool AbortRequested() const { return Aborted; }
    std::chrono::steady_clock::time_point DeadlineOf() const { return Deadline; }

  private:
    THttpThread(TDispatcher& dispatcher, std::shared_ptr<TFetchEngine::TCore> core,
                const TCrackUrl& address, const std::string& referer,
                const TFetchSettings& settings, std::chrono::steady_clock::time_point deadline,
                TCallbacks callbacks, TRequest request);

    struct TTransfer;
    struct TEngineSide;

    // Runs report with the fetch on the main thread, after the reports posted before it.
    void Post(std::function<void(THttpThread& fetch)> report);

    TDispatcher& Dispatcher;
    std::shared_ptr<TFetchEngine::TCore> Core;  // to wake the engine's thread on Abort
    const TCrackUrl Address;
    const std::string Referer;
    const TFetchSettings Settings;
    const std::chrono::steady_clock::time_point Deadline;
    const TCallbacks Callbacks;
    const TRequest Request;
    std::atomic<bool> Aborted{false};
    std::atomic<bool> HasEnded{false};
    std::unique_ptr<TEngineSide> Side;
};
