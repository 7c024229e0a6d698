#pragma once

#include <string>
#include <string_view>

// A link value resolved against the page it was found on.
struct TResolvedLink {
    std::string Link;     // empty when the value cannot be resolved (or is a script)
    bool IsMail = false;  // a mail address; Link is the bare address
};

// Resolves a link value against base, the address of its page (nullptr when the page's address
// does not parse): mail addresses (scheme mailto) lose their scheme and anything from '?'; script
// (scheme javascript) resolves to nothing; everything else is read by the URL rules of browsers
// (ParseWebAddress) and given in its canonical form (CanonicalForm: no fragment, no user
// information), or nothing when it is no valid address or longer than MaxCombinedLength. A value
// naming a scheme other than http and https is combined with base as written (Combine), its
// fragment cut off.
struct TWebAddress;
TResolvedLink ResolveLink(const TWebAddress* base, const std::string& value);
// The same, with base given as text.
TResolvedLink ResolveLink(const std::string& base, const std::string& value);

// The type of a non-mail link and its scheme: "htm" for pages (a query, a fragment, an http(s)
// address whose last path segment has no '.', or an extension the file type table does not
// know), the extension for known file types ("jpeg" as "jpg", "mpeg" as "mpg"), "0" for what
// cannot be classified (a last segment ending in '.', or another scheme without a query).
// Scheme is lower case, "http" when the link names none.
struct TLinkType {
    std::string Type;
    std::string Scheme;
};
TLinkType LinkTypeOf(std::string_view link);
