#pragma once

#include <string>
#include <string_view>

// A link value resolved against the page it was found on.
struct TResolvedLink {
    std::string Link;     // empty when the value cannot be resolved (or is a script)
    bool IsMail = false;  // a mail address; Link is the bare address
};

// Resolves a link value against the base address of its page: mail addresses lose their scheme
// and anything from '?'; values naming javascript resolve to nothing; http and https addresses
// stay as written; anything else is combined with base. A fragment is cut off.
TResolvedLink ResolveLink(const std::string& baseAddress, const std::string& value);

// The type of a non-mail link and its scheme: "htm" for pages (a query, a fragment, a directory,
// or an extension the file type table does not know), the extension for known file types
// ("jpeg" as "jpg", "mpeg" as "mpg"), "0" for what cannot be classified. Scheme is lower case,
// "http" when the link names none.
struct TLinkType {
    std::string Type;
    std::string Scheme;
};
TLinkType LinkTypeOf(std::string_view link);
