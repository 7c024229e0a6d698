// Page processing of the crawler: the page event, the head, and the links of the body.

#include "crawler/AsciiCase.h"
#include "crawler/HtmlCharRefs.h"
#include "crawler/LinkExtractor.h"
#include "crawler/ScanImpl.h"

namespace {

// Compares the last ten bytes, the length of "robots.txt", in any ASCII case; a shorter url cannot
// match.
bool EndsWithRobotsTxt(const std::string& url) {
    if (url.size() < 10) {
        return false;
    }
    return EqualsIgnoringAsciiCase(std::string_view(url).substr(url.size() - 10), "robots.txt");
}

}  // namespace

void THttpScan::TImpl::ProcessPage(THttpGet& request) {
    if (request.Address.Url == StartingUrl) {
        StartReceived = true;
    }
    if (Owner.OnPageReceived) {
        // The depth is set only while the handler runs, so the handler can read it, and it is back
        // to 0 afterwards.
        ReceivedPageDepth = request.Depth;
        Owner.OnPageReceived(Owner, request.Address.HostName, request.Address.Url, request.Head,
                             request.Body);
        ReceivedPageDepth = 0;
    }
    TPageContext page{request.Address, request.Depth, std::nullopt};
    // Links resolve against the address the page came from, which a redirect may have changed.
    if (TWebAddress received;
        ParseWebAddress(request.PageAddress.empty() ? request.Address.Url : request.PageAddress,
                        nullptr, received) == TWebParse::Parsed) {
        page.Base = std::move(received);
    }
    // The head has only two users, the meta-tag event and refresh redirects, so it is skipped when
    // neither is active; it is read before the body, so a refresh target is queued before the
    // body's links.
    if (Owner.OnMetaTag || AllowRedirect) {
        ProcessHead(request, page);
    }
    if (LogsEnabled) {
        Log("page received, processing:" + request.Address.Url);
    }

    // Control bytes are removed before MarkTags writes its own control-byte marks, so every mark
    // in the text comes from a recognised pattern and none from the page.
    std::string text =
        CompactText(request.Body, /*quotesToSpaces=*/false, /*newlineToSpace=*/false);
    // A robots.txt page reports its own address before the tag check, since such a page usually
    // has no tags to mark.
    if (EndsWithRobotsTxt(page.Parts.Url)) {
        ProcessLink(page, page.Parts.Url, 0, TagCodeNone);
    }
    if (!MarkTags(text)) {
        return;
    }
    CloseOpenAreas(text);
    // The page's address is copied before any BASE replaces page.Base, so the BASE value resolves
    // against the page itself.
    const std::optional<TWebAddress> documentAddress = page.Base;
    bool baseSeen = false;
    ScanMarkedText(
        text, AreaCounter, [this] { return Manager.Stopping(); },
        [&](const std::string& value, int countArea, int mark) {
            // The first BASE HREF, resolved against the page's own address, is the base of every
            // later link of the page, and stands for the page as their referrer.
            if (mark == MarkBase && !baseSeen) {
                baseSeen = true;
                TWebAddress base;
                TCrackUrl parts;
                // If the base fails to parse or crack, the page's own address stays in force;
                // baseSeen is already set, so no later BASE is tried.
                if (ParseWebAddress(value, documentAddress ? &*documentAddress : nullptr, base) ==
                        TWebParse::Parsed &&
                    parts.Crack(CanonicalForm(base))) {
                    page.Base = std::move(base);
                    page.Parts = std::move(parts);
                }
            }
            // The BASE value is also handled as a link, resolved against the new base.
            ProcessLink(page, value, countArea, mark);
        });
}

void THttpScan::TImpl::ProcessHead(const THttpGet& request, const TPageContext& page) {
    const std::string& url = request.Address.Url;
    // This local copy changes only for refresh targets in the head; page.Base stays as it is, and
    // the body scan finds the BASE tag again.
    std::optional<TWebAddress> base = page.Base;
    bool baseSeen = false;
    ParseHead(request.Body, [&](const THeadTag& tag) {
        if (tag.Complete && Owner.OnMetaTag) {
            const auto& a = tag.Attributes;
            Owner.OnMetaTag(Owner, url, request.Referer, tag.TagType, a[0].first, a[0].second,
                            a[1].first, a[1].second, a[2].first, a[2].second);
        }
        if (!AllowRedirect) {
            return;
        }
        if (tag.TagType == "BASE" && !baseSeen) {
            for (std::size_t i = 0; i < tag.Attributes.size(); ++i) {
                if (tag.Attributes[i].first == "HREF") {
                    baseSeen = true;
                    TWebAddress resolved;
                    if (ParseWebAddress(DecodeCharRefsInAttribute(tag.WrittenValues[i]),
                                        page.Base ? &*page.Base : nullptr,
                                        resolved) == TWebParse::Parsed) {
                        base = std::move(resolved);
                    }
                    // Only the first HREF of the first BASE tag that has one counts, whether or
                    // not it parsed.
                    break;
                }
            }
        }
        // The result is empty for a tag that is no refresh and for a page that refreshes itself,
        // and then nothing is queued.
        const std::string target = DecodeCharRefsInAttribute(RefreshTargetOf(tag));
        TWebAddress address;
        if (!target.empty() &&
            ParseWebAddress(target, base ? &*base : nullptr, address) == TWebParse::Parsed) {
            QueueRefresh(request, CanonicalForm(address));
        }
    });
}

void THttpScan::TImpl::QueueRefresh(const THttpGet& request, const std::string& address) {
    if (!VisitedSet.Insert(address)) {
        return;
    }
    // This entry keeps ProcessLink from skipping a later link to this address at its first check.
    TakenWithoutLink.insert(address);
    // The target is reported as a page link of this page, so that whoever keeps a list of the
    // crawl's pages (the cache index) lists it too.
    TCrackUrl parts;
    parts.Crack(address);
    // The handler may replace the results line, empty it to write nothing, or clear follow.
    std::string writeToFile = "x";
    bool follow = true;
    if (Owner.OnLinkFound) {
        Owner.OnLinkFound(Owner, address, "htm", request.Address.Url, parts.HostName, parts.DirPath,
                          parts.UrlPath, parts.ExtraInfo, writeToFile, ' ', 0, follow);
    }
    WriteResultsLine(writeToFile, "htm", address);
    if (follow) {
        // The target is queued at the page's own depth, not one deeper, with the page as referrer.
        Manager.AddUrl(address, request.Address.Url, request.Depth, 0);
    }
}
