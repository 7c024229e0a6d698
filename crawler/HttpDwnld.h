#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "crawler/CrawlTypes.h"
#include "crawler/Dispatcher.h"
#include "crawler/HostPacing.h"
#include "crawler/HttpGet.h"
#include "crawler/RobotsRules.h"
#include "crawler/UrlInQueue.h"
#include "crawler/UrlOverflow.h"

// The six statistics of a crawl, in the order they are reported.
struct TCrawlStats {
    int InQueue = 0;      // addresses waiting in the queue or its overflow
    int Downloading = 0;  // slots whose fetch runs
    int ToAnalyze = 0;    // slots whose complete response waits to be examined
    int Done = 0;         // fetches that ended with status 200 (also counted while stopping)
    int Retries = 0;      // failed attempts put back into the queue
    int Errors = 0;       // failures reported (OnFailure), each as it happens

    bool operator==(const TCrawlStats&) const = default;
};

// The download manager: the queue of addresses waiting for download and the row of download
// slots. Driven by its owner's tick on the main thread: Step, then UpdateStats. Every member is
// main thread only.
class THttpDwnld {
  public:
    explicit THttpDwnld(TDispatcher& dispatcher);
    // Clears the notifications first (nothing reaches the owner from the destruction on), then
    // ends the fetches as EndFetches does.
    ~THttpDwnld();
    THttpDwnld(const THttpDwnld&) = delete;
    THttpDwnld& operator=(const THttpDwnld&) = delete;

    // Settings. Fetch settings reach the slots when they take their next address.
    TFetchSettings Settings;
    // Connections to one host, at most, and fetches at once to hosts whose connections carry
    // one request at a time (HTTP/1.1, or not yet known), at most.
    int ConcurrentDownloads = DefaultConcurrentDownloads;
    // Requests at once on one connection of a host that multiplexes them (HTTP/2, known from an
    // answer of the host in this crawl), at most; the server's own limit holds too. Such a host
    // may so have up to ConcurrentDownloads x StreamsPerConnection fetches running, which is
    // also the most slots the row grows to. Pacing, Crawl-delay and Retry-After bound every
    // request start whatever the streams. Taken within 1..MaxStreamsPerConnection.
    int StreamsPerConnection = DefaultStreamsPerConnection;
    int DepthSearchLevel = DefaultDepthSearchLevel;  // read by link processing
    bool LeavesFirst = false;  // a free slot takes the deepest queued address first
    // New attempts after a transient failure (no answer, a reset, a time-out, an empty reply, a
    // 5xx, 408 or 429); taken as at most MaxRetries. A final failure (any other 4xx, an unknown
    // host, a refused certificate, a body over the cap, ...) is reported at once.
    int Retries = DefaultRetries;
    // The wait before the first new attempt; each later one waits twice as long as the one
    // before, at most MaxRetryDelay, each stretched by a random part of up to half of itself. A
    // waiting address stays queued and takes no slot; a Retry-After the answer carried is
    // waited for if it is longer.
    std::chrono::milliseconds RetryBaseDelay{1000};
    static constexpr std::chrono::milliseconds MaxRetryDelay{30000};
    int Mode = 1;  // 1: HTML mode, log lines start with "HTML: "
    // Most addresses the queue holds; more wait in the overflow, oldest first, and move up as
    // the queue drains. Retried addresses go back into the queue whatever its size.
    int MaxQueueSize = DefaultMaxQueueSize;
    // Before the first address of a host (scheme, host and port) is fetched, a slot fetches the
    // host's /robots.txt: not a page (no OnPage, not counted, its failure not reported), read for
    // Settings.Agent. Meanwhile the host's addresses wait in the queue and other hosts go on. An
    // address its rules disallow is taken out of the queue unfetched and reported as
    // OnFailure(url, 0, DisallowedMessage...), and its Crawl-delay spaces the host's requests.
    bool ObeyRobotsTxt = false;
    // Most request starts per second to one host; 0 means no limit. A free slot passes over the
    // queued addresses of a host that must still wait, keeping the order of the others.
    double MaxRequestsPerSecond = 0;
    // Times one address goes back into the queue for a 429 or 503 with Retry-After (its host
    // then waits as asked, at most MaxRetryAfterSeconds) without spending an attempt; after
    // that such an answer counts as usual.
    static constexpr int MaxRetryAfterHolds = 5;
    // The failure message of an address robots.txt disallows; when the host's robots.txt could
    // not be read (5xx, 429, no answer) the reason follows in parentheses.
    static constexpr const char* DisallowedMessage = "disallowed by robots.txt";

    // Notifications; any may be empty.
    // A page with status 200, its body possibly empty, not while stopping.
    std::function<void(THttpGet& page)> OnPage;
    // A failure, reported once as it happens, not while stopping: code is the status it rests
    // on (200 for a page kept although cut short, and for a start address of depth 1 that is
    // not HTML), 0 for none; message names what went wrong after the status.
    std::function<void(const std::string& url, unsigned errorCode, const std::string& message)>
        OnFailure;
    std::function<void(const std::string& line)> OnLogLine;
    std::function<void(const TCrawlStats& stats)> OnStats;
    std::function<void(bool working)> OnWorkingChanged;
    std::function<void(THttpGet& slot, int status)> OnHeaders;
    std::function<void(THttpGet& slot)> OnFetchEnded;
    // Runs when a slot has taken a page address, before its fetch starts: may set the slot's
    // validators (IfNoneMatch, IfModifiedSince) of a copy kept of the address.
    std::function<void(THttpGet& slot)> OnPrepareFetch;
    // Runs when a conditional fetch was answered 304: puts the kept copy into slot.Body and
    // returns true, and the slot goes on as a page received with status 200; false when the copy
    // cannot be read, and the page is fetched again without validators.
    std::function<bool(THttpGet& slot)> OnNotModified;

    // Queues an address, or puts it in the overflow when the queue is full or the overflow is
    // not empty. Does nothing while stopping. The first call of a crawl first resets the
    // statistics (reporting six zeros) and then reports working.
    void AddUrl(const std::string& url, const std::string& referer, int depth, int attempts);
    // Addresses waiting: in the queue and in its overflow.
    int QueueCount() const { return static_cast<int>(Queue.Count() + Overflow.Count()); }
    int OverflowCount() const { return static_cast<int>(Overflow.Count()); }
    bool Working() const { return IsWorking; }
    bool Stopping() const { return IsStopping; }
    void SetWorking(bool value);
    // Entering the stopping state aborts every running fetch; the queue and its overflow are
    // emptied at the next Step.
    void SetStopping(bool value);
    // Zeroes the counters, empties the queue and its overflow, reports six zeros and makes the next
    // UpdateStats report.
    void ResetStats();
    // Aborts every running fetch and returns once each has made its last call into the dispatcher,
    // with no deadline: the aborts make the wait short. Runs the dispatcher's pending work
    // meanwhile (see THttpGet::EndFetch); a slot whose fetch end was not delivered by then is
    // Finished as an aborted failure. The owner stops its ticks first.
    void EndFetches();
    // Empties every notification, also the copies the slots hold, so that nothing reaches the
    // owner any more; an owner whose state goes before this object calls it first.
    void ClearNotifications();

    // One scheduler pass: resizes the row of slots, refills the queue from the overflow, hands
    // queued addresses to idle slots and examines slots whose fetch has ended. Does nothing
    // unless working.
    void Step();
    // Reports changed statistics; returns whether the crawl is still active: false as soon as a
    // call finds nothing left to do, that is the queue and its overflow empty and no slot busy
    // (none downloading, none waiting to be examined or analysed, no robots.txt being fetched).
    // Addresses waiting for their host (robots.txt, pacing, Retry-After) or for their retry time
    // are queued, so they keep it active. A page is analysed, and its links queued, within the
    // Step that examines it, so nothing can come after an idle call.
    bool UpdateStats();

    // The next Step has work to do now: a slot whose fetch has ended or whose outcome waits, or a
    // waiting address (queued or in the overflow) and a free slot, unless the last pass found
    // every waiting address held back by its host or its retry time and neither the queue nor a
    // host has changed since, nor has the earliest of those times come.
    bool HasWorkForNextStep() const;

    // The slots, for inspection.
    const std::vector<std::unique_ptr<THttpGet>>& Slots() const { return SlotList; }

  private:
    // Fetches that hold or wait for a connection of their own: ConcurrentDownloads, or twice as
    // many when no pacing can apply (no rate set, robots.txt not obeyed). The second half waits
    // in the engine for a connection of its host to come free and goes out the moment one does,
    // with no turn of the main thread in between; the engine still opens at most
    // ConcurrentDownloads connections to a host. Under pacing such a wait could bunch request
    // starts, so there is none.
    int ConnectionBudget() const;
    // The slots wanted now: ConnectionBudget, or ConcurrentDownloads times the streams of a
    // connection once a host of the crawl is known to multiplex.
    std::size_t SlotLimit() const;
    int Streams() const { return std::clamp(StreamsPerConnection, 1, MaxStreamsPerConnection); }
    // Whether a fetch to host would run as a stream of a connection the host multiplexes.
    bool Multiplexes(const std::string& host) const;
    // A slot takes a fetch, as a stream or with a connection of its own; Release sets it free.
    void Occupy(THttpGet& slot, bool stream);
    void Release(THttpGet& slot);
    void ResizeSlots();
    void StartIdleSlots();
    // Moves the oldest overflow entries into the queue until it holds MaxQueueSize.
    void RefillQueue();
    void TakeUrl(std::size_t index);
    using TTime = std::chrono::steady_clock::time_point;
    // What a free slot does next: fetch a queued entry, or a host's robots.txt; None when every
    // waiting address is held back by its host (remembered in BlockedAt and BlockedUntil).
    struct TPick {
        enum { None, Entry, Robots } Kind = None;
        std::size_t Index = 0;  // Entry: index in the queue
        std::string Host;       // the host's key (empty for an address of no host)
        bool Stream = false;    // the fetch runs as a stream of a connection its host multiplexes
    };
    // Takes disallowed entries out of the queue (reporting them) on its way, and passes over
    // entries that need a connection of their own while ConnectionBudget such fetches run.
    // With LeavesFirst the deepest ready entry, else the oldest.
    TPick PickQueued(TTime now);
    // Gives slot address and record to fetch, with the current settings: a page (with the
    // validators OnPrepareFetch sets) or, not a page, a robots.txt.
    void AssignSlot(THttpGet& slot, const std::string& address, const TUrlObject& record,
                    bool page);
    void StartRobots(THttpGet& slot, const std::string& host, bool stream, TTime now);
    // Reads the end of a robots.txt fetch into its host's state.
    void FinishRobots(THttpGet& slot, const std::string& host);
    // When the slot's answer is a 429 or 503 with Retry-After and its address has holds left,
    // holds host off as long as asked and returns true; false when the answer counts as usual.
    bool HoldForRetryAfter(const THttpGet& slot, const std::string& host);
    // Counts and reports a failure (unless stopping).
    void ReportFailure(const std::string& url, unsigned code, const std::string& message);
    // Gives the slot's address up or puts it back into the queue to wait for its next attempt.
    void RetryOrGiveUp(THttpGet& slot);
    // The wait before attempt number attempts + 1 (attempts already made, at least 1).
    std::chrono::steady_clock::duration RetryDelay(int attempts);
    // Retries, within 0..MaxRetries.
    int AllowedRetries() const { return std::clamp(Retries, 0, MaxRetries); }
    // The last pass found nothing to take and nothing has changed since.
    bool Blocked(TTime now) const { return BlockedAt == Generation && now < BlockedUntil; }
    void Log(const std::string& line);
    // Whether log lines go anywhere: a line built for every fetch is built only then.
    bool Logging() const { return static_cast<bool>(OnLogLine); }

    enum class TRobotsState : std::uint8_t { Unknown, Pending, Known };
    struct THostState {
        TRobotsState Robots = TRobotsState::Unknown;
        TRobotsRules Rules;
        int FailedFetches = 0;     // robots.txt fetches the server could not answer
        std::string DeniedReason;  // why everything is disallowed; empty when the rules say so
        bool Multiplexes = false;  // an answer came over HTTP/2 or later
    };

    TDispatcher& Dispatcher;
    // Runs the slots' fetches; declared before them, so that it outlives them.
    TFetchEngine Engine;
    bool IsStopping = false;
    bool IsWorking = false;
    std::vector<std::unique_ptr<THttpGet>> SlotList;
    TUrlInQueue Queue;
    TUrlOverflow Overflow;
    int DoneCount = 0;
    int ErrorCount = 0;
    int RetriedCount = 0;
    TCrawlStats Reported;

    // Per host key ("scheme://host[:port]"), for one crawl.
    std::unordered_map<std::string, THostState> Hosts;
    THostPacing Pacing;
    // Slots fetching a robots.txt, with the host they fetch it for.
    std::unordered_map<const THttpGet*, std::string> RobotsFetches;
    // Retry-After holds spent per address, for one crawl.
    std::unordered_map<std::string, int> Holds;
    // Changes whenever the queue gains entries or what holds a host back changes; a pass that
    // found nothing to take records it in BlockedAt, and the earliest pacing time it waits for in
    // BlockedUntil (TTime::max() when it waits only for robots.txt fetches).
    // Slots busy with a fetch that holds or waits for a connection of its own (not a Stream), a
    // robots.txt included; at most ConnectionBudget of them start.
    int ConnectionFetches = 0;
    // A host of this crawl multiplexes: the row of slots may grow.
    bool AnyMultiplexing = false;
    // The last pass that found nothing to take passed over addresses for want of a connection, so
    // a slot set free changes what can be taken.
    bool BlockedOnConnections = false;
    std::uint64_t Generation = 0;
    std::uint64_t BlockedAt = ~std::uint64_t{0};
    TTime BlockedUntil{};
    std::minstd_rand Jitter{std::random_device{}()};
    bool SeenObeyRobotsTxt = false;
    double SeenMaxRequestsPerSecond = 0;
};
