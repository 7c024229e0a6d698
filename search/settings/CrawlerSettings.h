#pragma once

#include <cstdint>

#include "search/settings/Settings.h"

class THttpScan;

// One option control of the settings page or the search depth box, named after its field of
// TSettings.
enum class TSettingsOption : std::uint8_t {
    LanguageId,
    ProxyType,
    ProxyAddr,
    ProxyPort,
    ProxyUser,
    ProxyPwd,
    LinkWalk,
    Repetitions,
    Threads,
    TimeOut,
    CashDirectory,
    AllowRedirection,
    UseCache,
    ShowWordsBefore,
    ShowWordsAfter,
    StripTags,
    ObeyRobots,
    RequestsPerSecond,
    UserAgent,
    SearchDepth,
};

// Pushes what the change handler of option's control gives the crawler, read from settings:
// ProxyType (outside 0..2 counts as 2), ProxyAddress, ProxyPort (3180 when the text is not an
// integer), ProxyUser, ProxyPassword, LinkScan (outside 0..2 counts as 0), Retries (3),
// ConcurrentDownloads (2), TimeOut (30), DepthSearchLevel (3); the three check boxes
// (AllowRedirection, UseCache, StripTags) share one handler that pushes AllowRedirect;
// ObeyRobotsTxt, MaxRequestsPerSecond (RequestsPerSecondOf: 0 when the text is no rate) and
// Agent (UserAgentOf: the default agent when blank). Language, cache folder and context words
// push nothing. The crawler's setters may ignore a value.
void ApplyCrawlerOption(TSettingsOption option, const TSettings& settings, THttpScan& scan);

// ApplyCrawlerOption for every crawler option: proxy type, address, port, user, password, link
// mode, retries, concurrent downloads, time-out, redirection, robots.txt, requests per second,
// user agent, then the search depth.
void ApplyCrawlerSettings(const TSettings& settings, THttpScan& scan);
