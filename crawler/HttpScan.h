#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "crawler/CrawlTypes.h"
#include "crawler/Dispatcher.h"
#include "crawler/RequestHead.h"

class THttpScan;

// Events of the crawler. Every event is raised on the dispatcher's main thread; the first
// argument is the component that raises it.
// A fetch of url failed for good, reported once as it happens; each report counts as an error in
// OnUpdatedStats. errorCode is the HTTP status the failure rests on (200 for a page kept although
// cut short, and for a start address that is not an HTML page), 0 for one without (refused, no
// such host, time-out, too many redirects, a body too large, robots.txt...); errorMsg says why,
// never empty: the status text first ("Not Found"), then what else went wrong.
using TOnError = std::function<void(THttpScan& sender, const std::string& url,
                                    std::uint32_t errorCode, const std::string& errorMsg)>;
using TOnLinkFound = std::function<void(
    THttpScan& sender, const std::string& urlFound, const std::string& typeLink,
    const std::string& fromUrl, const std::string& hostName, const std::string& urlPath,
    const std::string& urlPathWithFile, const std::string& extraInfos, std::string& writeToFile,
    char hrefOrSrc, int countArea, bool& followIfHtmlLink)>;
using TOnLog = std::function<void(THttpScan& sender, const std::string& logMessage)>;
using TOnMetaTag = std::function<void(
    THttpScan& sender, const std::string& url, const std::string& referringUrl,
    const std::string& tagType, const std::string& tag1stAttrib, const std::string& tag1stValue,
    const std::string& tag2ndAttrib, const std::string& tag2ndValue,
    const std::string& tag3rdAttrib, const std::string& tag3rdValue)>;
using TOnPageReceived =
    std::function<void(THttpScan& sender, const std::string& hostName, const std::string& url,
                       const std::string& head, const std::string& body)>;
using TOnUpdatedStats = std::function<void(THttpScan& sender, int inQueue, int downloading,
                                           int toAnalyze, int done, int retries, int errors)>;
using TOnWorking = std::function<void(THttpScan& sender, bool working)>;
// The validators of a copy of a page the host keeps, sent with the page's request so that an
// unchanged page is answered 304 instead of being sent again.
struct TKeptCopy {
    std::string ETag;          // as the server sent it; empty: none
    std::string LastModified;  // as the server sent it; empty: none
};
// Asked when a page is about to be fetched: fills copy and returns true when the host keeps a
// copy of url; false when it keeps none.
using TOnKeptCopy = std::function<bool(THttpScan& sender, const std::string& url, TKeptCopy& copy)>;
// Asked when the server answered that the kept copy of url is current: fills body with the copy
// and returns true, and the page goes on as received (OnPageReceived with that body); false when
// the copy cannot be read, and the page is fetched again, whole.
using TOnReadKeptCopy =
    std::function<bool(THttpScan& sender, const std::string& url, std::string& body)>;
// A message of Start for the user ("no URL specified", ...); the host shows it.
using TOnMessage = std::function<void(THttpScan& sender, const std::string& message)>;

// The crawler. The host sets its properties and events, calls Start with a start address and
// receives every downloaded HTML page, every found link, statistics, errors and log lines through
// the events until OnWorking(false). A tick on the main thread (every TickInterval ms) drives the
// download manager; pages are fetched by one network engine on a thread of its own, which keeps
// connections between fetches. Every member is main thread only.
// The start of the message OnMessage gives for a start address that cannot be read; the address
// follows it.
inline constexpr std::string_view InvalidStartMessage = "Invalid Url : ";

class THttpScan {
  public:
    // The dispatcher must outlive the component.
    explicit THttpScan(TDispatcher& dispatcher);
    // Stops a running crawl: aborts its fetches, waits for their threads to end, then finishes it
    // as a stopped crawl (OnWorking(false) last). No deadline: the aborts make the wait short.
    ~THttpScan();
    THttpScan(const THttpScan&) = delete;
    THttpScan& operator=(const THttpScan&) = delete;

    // Starts a crawl from url (or from StartingUrl when url is empty). False when a crawl runs,
    // when the results file cannot be created, when there is no or an invalid start address (these
    // three also raise OnMessage; an address that is not http or https is invalid), or when the
    // start address was already visited. User information in the address ("user:password@") is
    // taken out of it: the crawl works on the address without it, and the credentials go to the
    // start address's scheme, host and port only.
    bool Start(const std::string& url = "");
    // Asks a running crawl to stop; true when a stop was issued now. The crawl ends as usual with
    // OnWorking(false).
    bool Stop();
    // From a successful Start until the crawl has finished.
    bool IsRunning() const;
    // Whether the running or last crawl received its start page (after its redirects; a kept
    // copy the server called current counts), as OnPageReceived tells it. False from Start on
    // until then: a start that failed (OnError names it), was disallowed by robots.txt, was no
    // HTML page or was not fetched before a stop never is.
    bool StartPageReceived() const;

    // Properties. A setter whose rule rejects a value keeps the old one silently.
    const std::string& Agent() const;
    void SetAgent(const std::string& value);  // ignored when !FitsRequestHead(value)
    bool AllowRedirect() const;
    void SetAllowRedirect(bool value);
    int ConcurrentDownloads() const;
    void SetConcurrentDownloads(int value);  // ignored unless > 0
    // Requests at once on one HTTP/2 connection (see THttpDwnld::StreamsPerConnection).
    int StreamsPerConnection() const;
    void SetStreamsPerConnection(int value);  // ignored unless within 1..MaxStreamsPerConnection
    int DepthSearchLevel() const;
    void SetDepthSearchLevel(int value);  // ignored unless > 0
    const std::string& FileOfResults() const;
    // A bare file name (no '/') becomes <current directory>/Download/<name>; empty means no file.
    void SetFileOfResults(const std::string& value);
    int HttpPort() const;
    void SetHttpPort(int value);
    bool KeywordsFilterEnabled() const;
    void SetKeywordsFilterEnabled(bool value);
    bool KeywordsLimiterEnabled() const;
    void SetKeywordsLimiterEnabled(bool value);
    bool LeavesFirst() const;
    void SetLeavesFirst(bool value);
    TLinkReport LinkReport() const;
    void SetLinkReport(TLinkReport value);
    TLinkScan LinkScan() const;
    void SetLinkScan(TLinkScan value);
    bool LogsEnabled() const;
    void SetLogsEnabled(bool value);
    int MaxQueueSize() const;
    // Addresses waiting in the queue; links found beyond it wait in a compact overflow and are
    // queued as the queue drains, so none is lost.
    void SetMaxQueueSize(int value);  // ignored unless > 9
    const std::string& Password() const;
    void SetPassword(const std::string& value);
    const std::string& ProxyAddress() const;
    void SetProxyAddress(const std::string& value);
    const std::string& ProxyPassword() const;
    void SetProxyPassword(const std::string& value);
    int ProxyPort() const;
    void SetProxyPort(int value);
    TProxyType ProxyType() const;
    void SetProxyType(TProxyType value);
    const std::string& ProxyUser() const;
    void SetProxyUser(const std::string& value);  // ignored when !FitsRequestHead(value)
    const std::string& Referer() const;
    void SetReferer(const std::string& value);  // ignored when !FitsRequestHead(value)
    int Retries() const;
    // New attempts after a transient failure, at most MaxRetries (a larger value is taken as
    // MaxRetries); ignored when negative; 0 fetches each address once.
    void SetRetries(int value);
    bool SeekRobotsTxt() const;
    void SetSeekRobotsTxt(bool value);
    const std::string& StartingUrl() const;
    void SetStartingUrl(const std::string& value);
    int TimeOut() const;
    void SetTimeOut(int value);  // seconds for one whole fetch; ignored unless > 0
    bool TypeFilterEnabled() const;
    void SetTypeFilterEnabled(bool value);
    const std::string& UserName() const;
    void SetUserName(const std::string& value);  // ignored when !FitsRequestHead(value)
    std::string Version() const;
    // Milliseconds between two ticks; default 50, values below 1 ignored.
    int TickInterval() const;
    void SetTickInterval(int value);
    // Besides the periodic tick, run a tick as soon as a fetch ends or a tick leaves work for the
    // next one. Every slot still moves one state per tick; only the waits between busy ticks go
    // (the crawl ends at the first tick that finds nothing left to do). Eager passes are on by
    // default;
    // SetEagerTicks(false) gives the classic pacing, one pass per tick.
    bool EagerTicks() const;
    void SetEagerTicks(bool value);
    // Fetch each host's /robots.txt (same scheme, host and port) before its first page, the start
    // page included, and obey it for Agent: a disallowed address is not fetched and raises
    // OnError(url, 0, "disallowed by robots.txt"), and the host's Crawl-delay spaces its requests.
    // The robots.txt fetch is no page and raises no event of its own. A robots.txt that cannot be
    // read (a 5xx or 429 answer, or none, after Retries more attempts) disallows the whole host,
    // the reason following the message in parentheses; a missing one (4xx) allows everything.
    // Default false.
    bool ObeyRobotsTxt() const;
    void SetObeyRobotsTxt(bool value);
    // Most requests started per second to one host (scheme, host and port); 0 means no limit.
    // Default 0; negative values ignored.
    double MaxRequestsPerSecond() const;
    void SetMaxRequestsPerSecond(double value);
    // Longest body a fetch accepts; a longer one fails the fetch. Default 64 MiB; 0 ignored.
    std::size_t MaxBodySize() const;
    void SetMaxBodySize(std::size_t value);
    // A file of certificates (PEM) that https servers are verified against instead of the
    // system's; empty (the default): the system's.
    const std::string& CaFile() const;
    void SetCaFile(const std::string& value);

    // The link level of the page OnPageReceived tells of (the start page is 1); 0 outside that
    // event.
    int ReceivedPageDepth() const;

    TOnError OnError;
    TOnLinkFound OnLinkFound;
    TOnLog OnLog;
    TOnMetaTag OnMetaTag;
    TOnPageReceived OnPageReceived;
    TOnUpdatedStats OnUpdatedStats;
    TOnWorking OnWorking;
    TOnMessage OnMessage;
    TOnKeptCopy OnKeptCopy;
    TOnReadKeptCopy OnReadKeptCopy;

    struct TImpl;

  private:
    std::unique_ptr<TImpl> Impl;
};
