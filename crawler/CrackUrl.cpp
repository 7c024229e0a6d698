/*
 * Splits and resolves web addresses. Crack validates an address through libcurl's URL API in
 * SplitAddress, keeps curl's scheme, host, port and user parts, cuts path and query straight from
 * the text, and then percent-decodes the parts and derives the folder and site domain. Combine
 * resolves a link against a base address with its own RFC 3986 reference resolution
 * (SplitReference, MergePaths, RemoveDotSegments, Resolve), with no curl involved. BaseAddress
 * rebuilds scheme, host, non-default port and folder. WithoutUserInfo removes the user name and
 * password from an address's authority.
 */
#include "crawler/CrackUrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "crawler/AsciiCase.h"
#include "crawler/PercentEscapes.h"

namespace {

constexpr std::size_t MaxSchemeLength = 20;

// Deleters that let unique_ptr free curl's URL handles and the strings curl allocates.
struct TCurlUrlFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using TCurlUrl = std::unique_ptr<CURLU, TCurlUrlFree>;

struct TCurlStringFree {
    void operator()(char* text) const { curl_free(text); }
};
using TCurlString = std::unique_ptr<char, TCurlStringFree>;

// The parts of an address as written, escapes not yet decoded.
struct TRawParts {
    std::string Scheme;
    std::string HostName;
    std::string UserName;
    std::string Password;
    int Port = 0;
    std::string UrlPath;
    std::string ExtraInfo;
};

// Reads one part from curl. A part curl reports as absent is empty; any other error fails.
std::optional<std::string> GetPart(CURLU* handle, CURLUPart part, unsigned int flags,
                                   CURLUcode absent) {
    // raw is adopted by text right after the call, so a string curl hands back is freed on every
    // return path, including the error ones.
    char* raw = nullptr;
    const CURLUcode rc = curl_url_get(handle, part, &raw, flags);
    const TCurlString text(raw);
    // Each part has its own "not present" code. That code counts as an empty part, while any other
    // error makes the whole address fail to split.
    if (rc == absent) {
        return std::string();
    }
    if (rc != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    return std::string(text.get());
}

std::optional<int> ParsePort(const std::string& text) {
    // A missing port reads as 0. A port text with anything after the digits, or one outside int,
    // fails the split.
    if (text.empty()) {
        return 0;
    }
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return port;
}

// Curl validates the address and yields scheme, host, port and user information; path and extra
// information come from the text itself, because curl reports "/" for a missing path.
std::optional<TRawParts> SplitAddress(const std::string& address) {
    // curl receives a C string, which would end at an embedded NUL, so the text curl checks would
    // no longer be the whole address.
    if (address.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::size_t schemeEnd = address.find("://");
    // A scheme needs at least one character before "://" and at most MaxSchemeLength; "://h" and
    // addresses without "://" do not split.
    if (schemeEnd == std::string::npos || schemeEnd == 0 || schemeEnd > MaxSchemeLength) {
        return std::nullopt;
    }
    const TCurlUrl handle(curl_url());
    if (!handle) {
        return std::nullopt;
    }
    // Schemes curl does not support are accepted, spaces are allowed, and dot segments stay in the
    // path as written.
    const unsigned int flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS;
    if (curl_url_set(handle.get(), CURLUPART_URL, address.c_str(), flags) != CURLUE_OK) {
        return std::nullopt;
    }

    TRawParts parts;
    const auto scheme = GetPart(handle.get(), CURLUPART_SCHEME, 0, CURLUE_NO_SCHEME);
    const auto host = GetPart(handle.get(), CURLUPART_HOST, 0, CURLUE_NO_HOST);
    const auto port = GetPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, CURLUE_NO_PORT);
    const auto user = GetPart(handle.get(), CURLUPART_USER, 0, CURLUE_NO_USER);
    const auto password = GetPart(handle.get(), CURLUPART_PASSWORD, 0, CURLUE_NO_PASSWORD);
    if (!scheme || !host || !port || !user || !password) {
        return std::nullopt;
    }
    // Where curl reads the scheme or the authority elsewhere than the text does (a scheme cut
    // short, as in "http:x://h", or a host after surplus slashes, as in "http:///h"), the parts
    // would not belong together, so such an address does not split.
    parts.Scheme = AsciiLower(std::string_view(address).substr(0, schemeEnd));
    if (AsciiLower(*scheme) != parts.Scheme) {
        return std::nullopt;
    }
    const std::size_t authorityBegin = schemeEnd + 3;
    // The authority ends at the first '/', '?' or '#', the same split SplitReference and
    // WithoutUserInfo use.
    std::size_t pathBegin = address.find_first_of("/?#", authorityBegin);
    if (pathBegin == std::string::npos) {
        pathBegin = address.size();
    }
    if (pathBegin == authorityBegin && !host->empty()) {
        return std::nullopt;
    }
    std::size_t pathEnd = address.find_first_of("?#", pathBegin);
    if (pathEnd == std::string::npos) {
        pathEnd = address.size();
    }
    const auto portNumber = ParsePort(*port);
    if (!portNumber) {
        return std::nullopt;
    }

    parts.HostName = *host;
    parts.UserName = *user;
    parts.Password = *password;
    parts.Port = *portNumber;
    parts.UrlPath = address.substr(pathBegin, pathEnd - pathBegin);
    parts.ExtraInfo = address.substr(pathEnd);
    return parts;
}

// The port Crack fills in when the address names none; 0 when curl knows no default.
int DefaultPortOf(const std::string& scheme) {
    // The two the crawler meets on every link are answered without asking curl.
    if (scheme == "http") {
        // These are the standard default ports for http and https, which curl would also report.
        return 80;
    }
    if (scheme == "https") {
        return 443;
    }
    if (scheme.empty()) {
        return 0;
    }
    const TCurlUrl handle(curl_url());
    if (!handle) {
        return 0;
    }
    // curl is asked for the default port of a dummy address "h" under this scheme. Schemes curl
    // cannot parse, or with no known default, give 0.
    const std::string probe = scheme + "://h/";
    if (curl_url_set(handle.get(), CURLUPART_URL, probe.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return 0;
    }
    const auto port = GetPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, CURLUE_NO_PORT);
    if (!port) {
        return 0;
    }
    return ParsePort(*port).value_or(0);
}

// An address reference split by the grammar of RFC 3986 appendix B. A component that is absent
// differs from one that is present but empty ("http://h/a?" has an empty query).
struct TReference {
    std::optional<std::string_view> Scheme;
    std::optional<std::string_view> Authority;
    std::string_view Path;
    std::optional<std::string_view> Query;
    std::optional<std::string_view> Fragment;
};

TReference SplitReference(std::string_view text) {
    TReference ref;
    std::size_t pos = 0;
    const std::size_t schemeEnd = text.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && schemeEnd > 0 && text[schemeEnd] == ':') {
        ref.Scheme = text.substr(0, schemeEnd);
        pos = schemeEnd + 1;
    }
    if (text.substr(pos, 2) == "//") {
        const std::size_t authorityEnd = std::min(text.find_first_of("/?#", pos + 2), text.size());
        ref.Authority = text.substr(pos + 2, authorityEnd - pos - 2);
        pos = authorityEnd;
    }
    const std::size_t pathEnd = std::min(text.find_first_of("?#", pos), text.size());
    ref.Path = text.substr(pos, pathEnd - pos);
    pos = pathEnd;
    if (pos < text.size() && text[pos] == '?') {
        const std::size_t queryEnd = std::min(text.find('#', pos), text.size());
        ref.Query = text.substr(pos + 1, queryEnd - pos - 1);
        pos = queryEnd;
    }
    if (pos < text.size() && text[pos] == '#') {
        ref.Fragment = text.substr(pos + 1);
    }
    return ref;
}

// RFC 3986 section 5.2.4. Only literal "." and ".." segments count; "%2e" is not a dot.
std::string RemoveDotSegments(std::string_view path) {
    std::string input(path);
    std::string output;
    output.reserve(input.size());
    // input is edited in place by the "/." and "/.." cases, so the lambdas read the current text
    // at each step.
    const auto startsWith = [&input](std::size_t pos, std::string_view prefix) {
        return std::string_view(input).substr(pos, prefix.size()) == prefix;
    };
    const auto isRest = [&input](std::size_t pos, std::string_view rest) {
        return std::string_view(input).substr(pos) == rest;
    };
    const auto dropLastSegment = [&output] {
        const std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    std::size_t pos = 0;
    while (pos < input.size()) {
        // The order of the cases follows the standard algorithm. The longer prefixes "/./" and
        // "/../" have to be tested before the matching end-of-input forms "/." and "/..".
        if (startsWith(pos, "../")) {
            pos += 3;
        } else if (startsWith(pos, "./")) {
            pos += 2;
        } else if (startsWith(pos, "/./")) {
            pos += 2;
        } else if (isRest(pos, "/.")) {
            // The '.' is overwritten with '/', so the remaining "/" becomes a segment on the next
            // round. Example: "/a/." becomes "/a/".
            pos += 1;
            input[pos] = '/';
        } else if (startsWith(pos, "/../")) {
            // Example: "/a/b/../c/./d" appends "/a" and "/b". Then "/../" removes "/b", "/c" is
            // appended, "/./" is skipped, and "/d" is appended, giving "/a/c/d".
            pos += 3;
            dropLastSegment();
        } else if (isRest(pos, "/..")) {
            pos += 2;
            input[pos] = '/';
            dropLastSegment();
        } else if (isRest(pos, ".") || isRest(pos, "..")) {
            pos = input.size();
        } else {
            // A segment is its leading '/' plus everything up to the next '/'. The search starts
            // at pos + 1 so that this leading slash is not found again.
            const std::size_t segmentEnd = std::min(input.find('/', pos + 1), input.size());
            output.append(input, pos, segmentEnd - pos);
            pos = segmentEnd;
        }
    }
    return output;
}

// RFC 3986 section 5.2.3.
std::string MergePaths(const TReference& base, std::string_view relativePath) {
    if (base.Authority && base.Path.empty()) {
        std::string path(1, '/');
        path += relativePath;
        return path;
    }
    const std::size_t slash = base.Path.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string(relativePath);
    }
    return std::string(base.Path.substr(0, slash + 1)) + std::string(relativePath);
}

// RFC 3986 sections 5.2.2 and 5.3; base must have a scheme.
std::string Resolve(const TReference& base, const TReference& ref) {
    // Callers must pass a base with a scheme, because it is dereferenced without a check; Combine
    // guarantees that.
    std::string_view scheme = *base.Scheme;
    std::optional<std::string_view> authority = base.Authority;
    std::optional<std::string_view> query = ref.Query;
    std::string path;
    // A reference with its own scheme replaces everything, including the authority, which may then
    // be absent.
    if (ref.Scheme) {
        scheme = *ref.Scheme;
        authority = ref.Authority;
        path = RemoveDotSegments(ref.Path);
    } else if (ref.Authority) {
        authority = ref.Authority;
        path = RemoveDotSegments(ref.Path);
    } else if (ref.Path.empty()) {
        path = base.Path;
        if (!ref.Query) {
            query = base.Query;
        }
    } else if (ref.Path.front() == '/') {
        path = RemoveDotSegments(ref.Path);
    } else {
        path = RemoveDotSegments(MergePaths(base, ref.Path));
    }

    std::string result(scheme);
    result += ':';
    if (authority) {
        result += "//";
        result += *authority;
    }
    result += path;
    if (query) {
        result += '?';
        result += *query;
    }
    // The fragment comes only from the reference; a base fragment never carries over.
    if (ref.Fragment) {
        result += '#';
        result += *ref.Fragment;
    }
    return result;
}

}  // namespace

bool TCrackUrl::Crack(const std::string& address) {
    // address may be this object's own Url, so it is copied before the reset.
    std::string url = address;
    *this = TCrackUrl();
    // The object is reset first, so a failed Crack leaves only Url and DirPath "/" set and Valid
    // false.
    Url = std::move(url);
    DirPath.assign(1, '/');
    auto parts = SplitAddress(Url);
    if (!parts) {
        return false;
    }
    Scheme = std::move(parts->Scheme);
    // Decoding happens after splitting, so an escaped '/', '?' or '@' cannot move the boundaries
    // between parts.
    HostName = PercentDecoded(parts->HostName);
    UserName = PercentDecoded(parts->UserName);
    Password = PercentDecoded(parts->Password);
    Port = parts->Port;
    UrlPath = PercentDecoded(parts->UrlPath);
    ExtraInfo = PercentDecoded(parts->ExtraInfo);
    DirPath = DirPathOf(UrlPath);
    SiteDomain = SiteDomainOf(HostName);
    Valid = true;
    return true;
}

std::string TCrackUrl::BaseAddress() const {
    std::string result = Scheme + "://" + HostName;
    if (Port != DefaultPortOf(Scheme)) {
        result += ':';
        result += std::to_string(Port);
    }
    result += DirPath;
    return result;
}

// Examples: "/a/b.html" gives "/a/", "/a/b" gives "/a/b/", "/a/" stays as it is, and "", "/x" or a
// path with no slash give "/". A last segment without a dot is taken to be a folder.
std::string DirPathOf(const std::string& urlPath) {
    const std::size_t slash = urlPath.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return "/";
    }
    if (slash + 1 == urlPath.size()) {
        return urlPath;  // already a folder
    }
    if (urlPath.find('.', slash + 1) != std::string::npos) {
        return urlPath.substr(0, slash + 1);
    }
    return urlPath + "/";
}

std::string SiteDomainOf(const std::string& hostName) {
    // An IPv6 address is a site of its own; its labels are no names.
    if (!hostName.empty() && hostName.front() == '[') {
        return hostName;
    }
    const std::size_t lastDot = hostName.rfind('.');
    if (lastDot == std::string::npos || lastDot == 0) {
        return "";
    }
    const std::string head = hostName.substr(0, lastDot);
    const std::size_t previousDot = head.rfind('.');
    if (previousDot == std::string::npos) {
        return head;
    }
    return hostName.substr(previousDot + 1);
}

bool Combine(const std::string& base, const std::string& link, std::string& address) {
    // base or link may be address itself, so address is written only at the end.
    std::string result;
    // Any exception while resolving, an allocation failure for instance, makes the combine fail
    // instead of escaping.
    try {
        const TReference baseRef = SplitReference(base);
        if (baseRef.Scheme) {
            result = Resolve(baseRef, SplitReference(link));
        }
    } catch (...) {
        result.clear();
    }
    // A failed combine always leaves address empty, so callers cannot read a partial result. A
    // base without a scheme fails the same way.
    if (result.empty() || result.size() > MaxCombinedLength) {
        address.clear();
        return false;
    }
    address = std::move(result);
    return true;
}

namespace {

// The scheme grammar of RFC 3986: a letter followed by letters, digits, '+', '-' or '.'.
bool IsSchemeName(std::string_view text) {
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return !text.empty() && isAlpha(text.front()) &&
           std::all_of(text.begin(), text.end(), [&](char c) {
               return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
           });
}

}  // namespace

std::string WithoutUserInfo(const std::string& address) {
    const std::size_t schemeEnd = address.find("://");
    // Text that does not start with a valid scheme and "://" is returned unchanged.
    if (schemeEnd == std::string::npos ||
        !IsSchemeName(std::string_view(address).substr(0, schemeEnd))) {
        return address;
    }
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd =
        std::min(address.find_first_of("/?#", authorityStart), address.size());
    // The last '@' ends the user information, as the address splitter reads it.
    const std::size_t at = address.substr(authorityStart, authorityEnd - authorityStart).rfind('@');
    if (at == std::string::npos) {
        return address;
    }
    return address.substr(0, authorityStart) + address.substr(authorityStart + at + 1);
}
