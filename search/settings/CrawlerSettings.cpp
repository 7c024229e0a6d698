/*
 * Turns the settings page's values into calls on the crawler's THttpScan. ApplyCrawlerOption maps
 * one option to one setter, converting the text fields with IntegerTextOr and the list indexes
 * with ProxyTypeOf and LinkScanOf. ApplyCrawlerSettings runs it for the crawler options in a fixed
 * order and then sets the streams per connection, which has no option of its own. Nothing is kept
 * between calls; every value is read anew from the TSettings passed in.
 */
#include "search/settings/CrawlerSettings.h"

#include "crawler/HttpScan.h"
#include "search/base/IntegerText.h"

namespace {

// What a Threads text that is no integer gives the crawler: 2, not the 6 of
// DefaultConcurrentDownloads that the crawler and the settings file start with.
constexpr int FallbackConcurrentDownloads = 2;

// Maps the proxy list's item index: 0 is direct and 1 goes through the proxy; any other index,
// such as 2 or -1, gives the default proxy setting.
TProxyType ProxyTypeOf(int itemIndex) {
    switch (itemIndex) {
        case 0:
            return PROXY_DIRECT;
        case 1:
            return PROXY_USEPROXY;
        default:
            return PROXY_DEFAULT;
    }
}

// Maps the link list's item index: 1 is the initial site and 2 the initial path; 0 or any index
// outside 1..2 gives all links.
TLinkScan LinkScanOf(int itemIndex) {
    switch (itemIndex) {
        case 1:
            return scanInitialSite;
        case 2:
            return scanInitialPath;
        default:
            return scanAllLinks;
    }
}

}  // namespace

// Each number text falls back on its own value when it is no integer. A Threads text "abc" gives
// 2, a TimeOut text "abc" gives DefaultSettingsTimeOut, and a SearchDepth text "abc" gives
// DefaultDepthSearchLevel.
void ApplyCrawlerOption(TSettingsOption option, const TSettings& settings, THttpScan& scan) {
    switch (option) {
        case TSettingsOption::ProxyType:
            scan.SetProxyType(ProxyTypeOf(settings.ProxyType));
            break;
        case TSettingsOption::ProxyAddr:
            scan.SetProxyAddress(settings.ProxyAddr);
            break;
        case TSettingsOption::ProxyPort:
            scan.SetProxyPort(IntegerTextOr(settings.ProxyPort, DefaultSettingsProxyPort));
            break;
        case TSettingsOption::ProxyUser:
            scan.SetProxyUser(settings.ProxyUser);
            break;
        case TSettingsOption::ProxyPwd:
            scan.SetProxyPassword(settings.ProxyPwd);
            break;
        case TSettingsOption::LinkWalk:
            scan.SetLinkScan(LinkScanOf(settings.LinkWalk));
            break;
        case TSettingsOption::Repetitions:
            scan.SetRetries(IntegerTextOr(settings.Repetitions, DefaultRetries));
            break;
        case TSettingsOption::Threads:
            scan.SetConcurrentDownloads(
                IntegerTextOr(settings.Threads, FallbackConcurrentDownloads));
            break;
        case TSettingsOption::TimeOut:
            scan.SetTimeOut(IntegerTextOr(settings.TimeOut, DefaultSettingsTimeOut));
            break;
        // All three check boxes push only the AllowRedirection value; the UseCache and StripTags
        // values themselves reach no setter here.
        case TSettingsOption::AllowRedirection:
        case TSettingsOption::UseCache:
        case TSettingsOption::StripTags:
            scan.SetAllowRedirect(settings.AllowRedirection);
            break;
        case TSettingsOption::ObeyRobots:
            scan.SetObeyRobotsTxt(settings.ObeyRobots);
            break;
        case TSettingsOption::RequestsPerSecond:
            scan.SetMaxRequestsPerSecond(RequestsPerSecondOf(settings));
            break;
        case TSettingsOption::UserAgent:
            scan.SetAgent(UserAgentOf(settings));
            break;
        case TSettingsOption::SearchDepth:
            scan.SetDepthSearchLevel(IntegerTextOr(settings.SearchDepth, DefaultDepthSearchLevel));
            break;
        case TSettingsOption::LanguageId:
        case TSettingsOption::CashDirectory:
        case TSettingsOption::ShowWordsBefore:
        case TSettingsOption::ShowWordsAfter:
            break;
    }
}

void ApplyCrawlerSettings(const TSettings& settings, THttpScan& scan) {
    // UseCache and StripTags are left out because their case would only push AllowRedirect again.
    // Language, cache folder and context words push nothing. SearchDepth comes last.
    for (const TSettingsOption option :
         {TSettingsOption::ProxyType, TSettingsOption::ProxyAddr, TSettingsOption::ProxyPort,
          TSettingsOption::ProxyUser, TSettingsOption::ProxyPwd, TSettingsOption::LinkWalk,
          TSettingsOption::Repetitions, TSettingsOption::Threads, TSettingsOption::TimeOut,
          TSettingsOption::AllowRedirection, TSettingsOption::ObeyRobots,
          TSettingsOption::RequestsPerSecond, TSettingsOption::UserAgent,
          TSettingsOption::SearchDepth}) {
        ApplyCrawlerOption(option, settings, scan);
    }
    // Kept in the file only; no control changes it.
    scan.SetStreamsPerConnection(settings.StreamsPerConnection);
}
