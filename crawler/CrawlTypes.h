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

inline constexpr const char* DefaultAgent =
    "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)";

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
    TProxyType ProxyType = PROXY_DEFAULT;
    std::string ProxyAddress;  // proxy host for PROXY_USEPROXY
    int ProxyPort = 80;
    std::string ProxyUser;  // answered to a 407 challenge
    std::string ProxyPassword;
    int TimeOut = 300;                           // seconds allowed for the whole fetch
    std::size_t MaxBodySize = 64 * 1024 * 1024;  // a longer body fails the fetch
};
