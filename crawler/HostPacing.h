#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>

// Wait a Retry-After value that cannot be read asks for.
inline constexpr std::chrono::seconds DefaultRetryAfter{5};

// How long a Retry-After value asks to wait: delta-seconds ("120") or an HTTP-date (IMF-fixdate,
// RFC 850 or asctime form) compared with wallNow. At most MaxRetryAfterSeconds; a date already
// past gives 0; an empty or unreadable value gives DefaultRetryAfter.
std::chrono::seconds RetryAfterDelay(std::string_view value,
                                     std::chrono::system_clock::time_point wallNow);

// When the next request to each host may start. A host is whatever key the caller uses for one
// scheme, host and port. Two request starts to a host are at least the longer of 1 / the rate and
// the host's Crawl-delay apart, and none starts while the host holds the crawl off (Retry-After).
// Pure: the caller passes the time. No thread affinity; not synchronised.
class THostPacing {
  public:
    using TTime = std::chrono::steady_clock::time_point;
    using TDuration = std::chrono::steady_clock::duration;

    // Request starts per second allowed per host; 0, a negative or a NaN value means no limit.
    void SetMaxRequestsPerSecond(double rate);
    // The host's Crawl-delay in seconds; 0 (or less) for none.
    void SetCrawlDelay(const std::string& host, double seconds);
    // A request to host starts at now.
    void Started(const std::string& host, TTime now);
    // The host asked that nothing be sent before now + delay; an earlier hold is only lengthened.
    void Hold(const std::string& host, TTime now, TDuration delay);
    // The earliest time a request to host may start; TTime::min() when any time will do.
    TTime NextStart(const std::string& host) const;
    bool Ready(const std::string& host, TTime now) const { return NextStart(host) <= now; }
    // Forgets every host (a new crawl); the rate stays.
    void Clear() { Hosts.clear(); }

  private:
    struct THost {
        bool HasStarted = false;
        TTime LastStart{};
        TDuration CrawlDelay{};
        TTime HeldUntil = TTime::min();
    };

    std::unordered_map<std::string, THost> Hosts;
    TDuration RateInterval{};
};
