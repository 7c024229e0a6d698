// Page processing of the crawler: the page event, the head, and the links of the body.

#include "crawler/AsciiCase.h"
#include "crawler/HtmlCharRefs.h"
#include "crawler/LinkExtractor.h"
#include "crawler/ScanImpl.h"

namespace {

bool EndsWithRobotsTxt(const std::string& url) {
    if (url.size() < 10) {
        return false;
    }
    return EqualsIgnoringAsciiCase(std::string_view(url).substr(url.size() - 10), "robots.txt");
}

}  // namespace

void THttpScan::TImpl::ProcessPage(THttpGet& request) {
    if (Owner.OnPageReceived) {
        Owner.OnPageReceived(Owner, request.Address.HostName, request.Address.Url, request.Head,
                             request.Body);
    }
    if (Owner.OnMetaTag) {
        ProcessHead(request);
    }
    Log("page received, processing:" + request.Address.Url);

    TPageContext page{request.Address, request.Depth};
    std::string text = CompactText(request.Body, true, false);
    if (EndsWithRobotsTxt(page.Parts.Url)) {
        ProcessLink(page, page.Parts.Url, 0, TagCodeNone);
    }
    if (!MarkTags(text)) {
        return;
    }
    CloseOpenAreas(text);
    ScanMarkedText(
        text, AreaCounter, [this] { return Manager.Stopping(); },
        [&](const std::string& value, int countArea, int mark) {
            if (mark == MarkBase) {
                // The rest of the page resolves against the base, as an absolute address; a
                // relative base is taken relative to the page.
                std::string base;
                TCrackUrl parts;
                if (ResolveAgainstPage(page, value, base) && parts.Crack(base)) {
                    page.Parts = parts;
                }
            }
            ProcessLink(page, value, countArea, mark);
        });
}

void THttpScan::TImpl::ProcessHead(const THttpGet& request) {
    const std::string& url = request.Address.Url;
    ParseHead(request.Body, [&](const THeadTag& tag) {
        if (tag.Complete && Owner.OnMetaTag) {
            const auto& a = tag.Attributes;
            Owner.OnMetaTag(Owner, url, request.Referer, tag.TagType, a[0].first, a[0].second,
                            a[1].first, a[1].second, a[2].first, a[2].second);
        }
        if (AllowRedirect) {
            const std::string target = DecodeCharRefsInAttribute(RefreshTargetOf(tag));
            if (!target.empty()) {
                QueueRefresh(request, target);
            }
        }
    });
}

void THttpScan::TImpl::QueueRefresh(const THttpGet& request, const std::string& target) {
    // A relative target is resolved against the page, as a browser does.
    TPageContext page{request.Address, request.Depth};
    std::string address;
    if (!ResolveAgainstPage(page, target, address)) {
        return;
    }
    int found = -1;
    int insertAt = -1;
    if (VisitedSet.FindOrInsert(address, found, insertAt, true)) {
        return;
    }
    VisitedSet.PutObject(insertAt, 1);
    Manager.AddUrl(address, request.Address.Url, request.Depth, 0);
}
