#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Which found links a crawl follows.
enum TLinkScan : std::uint8_t { scanAllLinks = 0, scanInitialSite = 1, scanInitialPath = 2 };

// Which found links a crawl reports.
enum TLinkReport : std::uint8_t {
    reportAllLinks = 0,
    reportCurrentSiteLinks = 1,
    reportCurrentPathLinks = 2
};

// How a fetch reaches the net: directly, through the configured proxy, or as the environment
// says (http_proxy, https_proxy, no_proxy, as libcurl reads them).
enum TProxyType : std::uint8_t { PROXY_DIRECT = 0, PROXY_USEPROXY = 1, PROXY_DEFAULT = 2 };

// The crawler's defaults: the values a new THttpScan starts with. A host that sets the crawler's
// properties at start-up uses these names, so that each value is written once.
inline constexpr const char* DefaultAgent =
    "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)";
inline constexpr int DefaultTimeOut = 300;  // seconds allowed for the whole fetch
inline constexpr int DefaultRetries = 3;
// Most new attempts after a failed one; a larger setting is taken as this.
inline constexpr int MaxRetries = 10;
inline constexpr int DefaultConcurrentDownloads = 6;
// Requests that run at once on one HTTP/2 connection, at most; the server's own limit
// (SETTINGS_MAX_CONCURRENT_STREAMS) holds too. A larger setting is taken as
// MaxStreamsPerConnection.
inline constexpr int DefaultStreamsPerConnection = 32;
inline constexpr int MaxStreamsPerConnection = 128;
inline constexpr int DefaultDepthSearchLevel = 3;  // the start page is level 1
inline constexpr int DefaultMaxQueueSize = 5000;
inline constexpr int DefaultHttpPort = 80;
inline constexpr int DefaultProxyPort = 80;
inline constexpr TProxyType DefaultProxyType = PROXY_DEFAULT;
inline constexpr TLinkScan DefaultLinkScan = scanAllLinks;
inline constexpr TLinkReport DefaultLinkReport = reportAllLinks;
inline constexpr bool DefaultAllowRedirect = true;
inline constexpr std::size_t DefaultMaxBodySize = 64 * 1024 * 1024;
// Longest wait a server's Retry-After can impose on its host, in seconds.
inline constexpr int MaxRetryAfterSeconds = 120;

// Where server credentials may go: one scheme, host and port. An empty host matches nothing.
struct TOrigin {
    std::string Scheme;    // lower case
    std::string HostName;  // compared ignoring ASCII case
    int Port = 0;
};

// The request settings a fetch is made with; the download manager keeps one copy for new
// fetches and every slot copies it when it takes an address.
struct TFetchSettings {
    std::string Agent = DefaultAgent;
    std::string UserName;  // answered to a 401 challenge from CredentialOrigin; never when empty
    std::string Password;
    // User information taken out of the start address; sent with every request to
    // CredentialOrigin without waiting for a challenge, unless StartUserName is empty.
    std::string StartUserName;
    std::string StartPassword;
    // The only server that gets UserName/Password or StartUserName/StartPassword: the origin of
    // the crawl's start address. Empty: server credentials go nowhere.
    TOrigin CredentialOrigin;
    TProxyType ProxyType = DefaultProxyType;
    std::string ProxyAddress;  // proxy host for PROXY_USEPROXY
    int ProxyPort = DefaultProxyPort;
    std::string ProxyUser;  // answered to a 407 challenge
    std::string ProxyPassword;
    int TimeOut = DefaultTimeOut;                  // seconds allowed for the whole fetch
    std::size_t MaxBodySize = DefaultMaxBodySize;  // a longer body fails the fetch
    // A file of certificates (PEM) that https servers are verified against instead of the
    // system's; empty: the system's.
    std::string CaFile;
};
