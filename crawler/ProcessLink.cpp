// Link processing of the crawler: resolving, typing, filtering, reporting and queueing the links
// found on a page.

#include <algorithm>
#include <string_view>

#include "crawler/AsciiCase.h"
#include "crawler/LinkExtractor.h"
#include "crawler/LinkScope.h"
#include "crawler/ScanImpl.h"

namespace {

// True when the lower-cased link contains any entry of list.
bool ContainsAnyKeyword(const TQuickSortStringList& list, const std::string& link) {
    const std::string lower = AsciiLower(link);
    for (int i = 0; i < list.Count(); ++i) {
        if (lower.find(list.Get(i)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The scope test "dirPath occurs in the link": the link is in its canonical form, with a space
// escaped, while a folder's path is decoded, so the link's decoded path counts too.
bool InPath(const std::string& dirPath, const std::string& link, const TCrackUrl& linkParts) {
    return link.find(dirPath) != std::string::npos ||
           linkParts.UrlPath.find(dirPath) != std::string::npos;
}

}  // namespace

void THttpScan::TImpl::ProcessLink(const TPageContext& page, const std::string& value,
                                   int countArea, int tagCode) {
    const TResolvedLink resolved = ResolveLink(page.Base ? &*page.Base : nullptr, value);
    // Credentials a page writes into a link are never reported, queued or sent.
    std::string link = WithoutUserInfo(resolved.Link);
    // Most links of a crawl name an address taken before: such a link changes nothing (its host
    // is known already), so it costs no more than its resolving.
    if (!link.empty() && VisitedSet.Contains(link) && !TakenWithoutLink.contains(link)) {
        return;
    }
    bool accept = !link.empty();
    bool isHttp = true;
    bool newHost = false;
    if (accept && KeywordsFilterEnabled && KeywordList.Count() > 0 &&
        ContainsAnyKeyword(KeywordList, link)) {
        accept = false;
    }
    if (accept && KeywordsLimiterEnabled && LimiterList.Count() > 0 &&
        !ContainsAnyKeyword(LimiterList, link)) {
        accept = false;
    }

    TLinkType type{"mail", ""};
    TCrackUrl parts;
    if (accept) {
        if (resolved.IsMail) {
            isHttp = false;
        } else {
            type = LinkTypeOf(link);
            accept = type.Type != "0";
            if (accept) {
                parts.Crack(link);
            }
            isHttp = type.Scheme.compare(0, 4, "http") == 0;
        }
    }

    int found = -1;
    int insertAt = -1;
    if (accept && isHttp) {
        newHost = !HostSet.FindOrInsert(parts.HostName, found, insertAt, true);
    }
    if (accept && !link.empty() && !VisitedSet.Insert(link)) {
        accept = false;
    }

    const bool sameStartSite = parts.SiteDomain == StartParts.SiteDomain;
    const bool samePageSite = parts.SiteDomain == page.Parts.SiteDomain;
    const bool inStartPath = sameStartSite && InPath(StartParts.DirPath, link, parts);
    const bool inPagePath = samePageSite && InPath(page.Parts.DirPath, link, parts);
    const bool inFollowScope = LinkScan == scanAllLinks ||
                               (LinkScan == scanInitialSite && sameStartSite) ||
                               (LinkScan == scanInitialPath && inStartPath);
    const bool inReportScope = LinkReport == reportAllLinks ||
                               (LinkReport == reportCurrentSiteLinks && samePageSite) ||
                               (LinkReport == reportCurrentPathLinks && inPagePath);

    if (accept) {
        std::string writeToFile = "x";
        const char hrefOrSrc = tagCode == MarkHref ? 'H' : tagCode == MarkSrc ? 'S' : ' ';
        if (inReportScope) {
            int typeFound = -1;
            int typeInsert = -1;
            if ((!TypeFilterEnabled ||
                 TypeList.FindOrInsert(type.Type, typeFound, typeInsert, false)) &&
                Owner.OnLinkFound) {
                static const std::string none;
                Owner.OnLinkFound(Owner, link, type.Type, page.Parts.Url,
                                  isHttp ? parts.HostName : none, isHttp ? parts.DirPath : none,
                                  isHttp ? parts.UrlPath : none, isHttp ? parts.ExtraInfo : none,
                                  writeToFile, hrefOrSrc, countArea, accept);
            }
            WriteResultsLine(writeToFile, type.Type, link);
        }
    }
    if (!accept) {
        return;
    }
    if (isHttp && type.Type == "htm" && inFollowScope) {
        if (newHost && SeekRobotsTxt) {
            RequestRobotsTxt(parts, page.Depth);
        }
        if (page.Depth < Manager.DepthSearchLevel && !Manager.Stopping()) {
            Manager.AddUrl(link, page.Parts.Url, page.Depth + 1, 0);
        }
    }
}

void THttpScan::TImpl::RequestRobotsTxt(const TCrackUrl& link, int pageDepth) {
    // Always asked over http; a site served over http on its own port is asked there.
    std::string address = "http://" + link.HostName;
    if (link.Scheme == "http" && link.Port != 80) {
        address += ":" + std::to_string(link.Port);
    }
    Manager.AddUrl(address + "/robots.txt", "", pageDepth + 1, Manager.Retries);
}

void THttpScan::TImpl::WriteResultsLine(const std::string& writeToFile, const std::string& type,
                                        const std::string& link) {
    if (!ResultsFile.IsOpen() || writeToFile.empty()) {
        return;
    }
    const std::string line = writeToFile == "x" ? "\"" + type + "\";\"" + link + "\"" : writeToFile;
    if (!ResultsFile.WriteLine(line)) {
        ShowMessage("unable to write file: " + FileOfResults);
    }
}
