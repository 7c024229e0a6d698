#include "crawler/LinkScope.h"

#include "crawler/AsciiCase.h"
#include "crawler/CrackUrl.h"
#include "crawler/FileTypes.h"
#include "crawler/WebAddress.h"

namespace {

// When ch occurs anywhere but as the first byte, cuts text before its first ch.
void CutBefore(std::string& text, char ch) {
    if (text.find(ch, 1) != std::string::npos) {
        text.erase(text.find(ch));
    }
}

}  // namespace

TResolvedLink ResolveLink(const TWebAddress* base, const std::string& value) {
    TResolvedLink result;
    // The scheme decides, wherever else the words appear: "/wiki/JavaScript" is a page.
    const std::string scheme = SchemeOf(value);
    if (scheme == "mailto") {
        result.IsMail = true;
        // Nothing before the scheme's ':' holds one: only the scheme and spaces or controls.
        result.Link = value.substr(value.find(':') + 1);
        CutBefore(result.Link, '?');
        return result;
    }
    if (scheme == "javascript") {
        return result;
    }
    TWebAddress address;
    switch (ParseWebAddress(value, base, address)) {
        case TWebParse::Parsed:
            result.Link = CanonicalForm(address);
            break;
        case TWebParse::Failed:
            break;
        case TWebParse::OtherScheme:
            if (Combine(base != nullptr ? base->Href() : std::string(), value, result.Link)) {
                CutBefore(result.Link, '#');
            }
            break;
    }
    if (result.Link.size() > MaxCombinedLength) {
        result.Link.clear();
    }
    return result;
}

TResolvedLink ResolveLink(const std::string& base, const std::string& value) {
    TWebAddress baseAddress;
    const bool parsed = ParseWebAddress(base, nullptr, baseAddress) == TWebParse::Parsed;
    return ResolveLink(parsed ? &baseAddress : nullptr, value);
}

TLinkType LinkTypeOf(std::string_view link) {
    TLinkType result{"0", "http"};
    std::string copy(link);
    const std::size_t schemeEnd = copy.find("://");
    if (schemeEnd != std::string::npos && schemeEnd > 0) {
        result.Scheme = AsciiLower(copy.substr(0, schemeEnd));
        // The two slashes of the scheme are no path separators.
        copy[schemeEnd + 1] = ':';
        copy[schemeEnd + 2] = ':';
    }
    const std::size_t hash = copy.find('#');
    if ((hash != std::string::npos && hash > 0) || copy.find_first_of("&?") != std::string::npos) {
        result.Type = "htm";
    } else if (result.Scheme.compare(0, 4, "http") == 0) {
        // The last segment of the path decides: a folder or a name without an extension is a
        // page, whether or not the host holds a dot.
        const std::size_t lastSlash = copy.rfind('/');
        const std::size_t segment = lastSlash == std::string::npos ? copy.size() : lastSlash + 1;
        const std::size_t lastDot = copy.rfind('.');
        if (lastDot == std::string::npos || lastDot < segment) {
            result.Type = "htm";
        } else if (lastDot + 1 < copy.size()) {
            result.Type = copy.substr(lastDot + 1);
        }
    }
    result.Type = AsciiLower(result.Type);
    if (result.Type != "0" && result.Type != "htm" && FindFileType(result.Type) < 0) {
        result.Type = "htm";
    }
    if (result.Type == "jpeg") {
        result.Type = "jpg";
    } else if (result.Type == "mpeg") {
        result.Type = "mpg";
    }
    return result;
}
