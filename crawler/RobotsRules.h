#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The rules one host's robots.txt sets for one crawler: which paths it may fetch and how long it
// waits between two requests. A default-constructed object allows everything without delay.
// Plain value, no thread affinity.
class TRobotsRules {
  public:
    // Bytes of a robots.txt that are read; the rest is ignored (from the last line break within
    // this size on), so that the work and memory stay linear in this bound.
    static constexpr std::size_t MaxBodyBytes = 512 * 1024;
    // Longest Crawl-delay honoured, in seconds; a longer one is cut to this.
    static constexpr double MaxCrawlDelaySeconds = 60;

    TRobotsRules() = default;

    // The rules body sets for the crawler whose User-Agent header is agent. Groups start with one
    // or more consecutive User-agent lines; a User-agent value names the product token it starts
    // with (up to its first blank: "Foo Bar" names Foo); a group applies when its name occurs in
    // agent as a whole word (ASCII case ignored), the longest such name winning; else the "*"
    // group; else nothing is restricted. Groups with the same name are merged. Keys are read
    // ignoring case, the colon after a key may be left out when a blank follows it ("Disallow
    // /x"), '#' starts a comment, lines end with LF, CR LF or CR.
    static TRobotsRules Parse(std::string_view body, std::string_view agent);
    // Every path disallowed but /robots.txt.
    static TRobotsRules DisallowAll();
    // What a fetch of /robots.txt means. status is the final response's status, 0 when none came.
    // 2xx: the body's rules (an empty body allows everything). Other 3xx and 4xx (but 429): there
    // are no rules, everything is allowed. 429, 5xx and no response: the server could not say,
    // and a crawler must then assume that everything is disallowed.
    static TRobotsRules FromResponse(int status, std::string_view body, std::string_view agent);

    // Whether the address with this path and query ("/dir/page?x=1"; percent-escapes or raw bytes
    // either way) may be fetched: the matching Allow or Disallow pattern with the most octets
    // decides, Allow winning a tie; no match allows. '*' in a pattern matches any run of bytes,
    // a final '$' anchors it at the end. /robots.txt itself is always allowed.
    bool Allows(std::string_view pathAndQuery) const;
    // Seconds to wait between two request starts to the host; 0 when the group sets none.
    double CrawlDelay() const { return Delay; }
    // Allow and Disallow lines in effect (empty patterns are not rules).
    std::size_t RuleCount() const { return Rules.size(); }

  private:
    struct TRule {
        std::string Pattern;  // normalised, without a final '$'
        bool EndAnchored = false;
        bool Allow = false;
        std::size_t Length = 0;  // octets of the pattern as normalised, '$' included
    };

    // Orders the rules so that the first one that matches decides.
    void Rank();

    std::vector<TRule> Rules;
    double Delay = 0;
};

// text with percent-escapes in one form, so that two spellings of one address compare equal:
// escapes of unreserved characters (letters, digits, "-._~") decoded, other escapes in capitals,
// bytes outside printable ASCII and spaces escaped.
std::string NormalisedRobotsPath(std::string_view text);
