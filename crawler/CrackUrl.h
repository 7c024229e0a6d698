#pragma once

#include <string>

// An address split into its parts. The address is kept exactly as written (Url); the parts are
// read from it, with percent-escapes decoded. A TCrackUrl is reused: every Crack overwrites it.
class TCrackUrl {
  public:
    std::string ExtraInfo;   // "?query" and/or "#fragment" as written after the path, decoded
    std::string HostName;    // without port and user information, decoded
    std::string Password;    // from the user information, decoded; else empty
    int Port = 0;            // as written, else the scheme's default (80 for http); 0 if unknown
    std::string Scheme;      // lower case, e.g. "http"
    std::string Url;         // the address exactly as handed to Crack
    std::string UrlPath;     // path with file name, beginning with '/'; empty when none written
    std::string DirPath;     // directory of UrlPath; never empty
    std::string UserName;    // from the user information, decoded; else empty
    std::string SiteDomain;  // host reduced for comparing sites; may be empty
    bool Valid = false;      // the last Crack succeeded

    // Stores address as Url, splits it and computes DirPath and SiteDomain. Returns Valid. An
    // address that does not split (no "scheme://", a scheme longer than 20 characters, a bad
    // host or port) leaves every split part empty or 0, DirPath "/" and SiteDomain empty.
    bool Crack(const std::string& address);

    // Scheme + "://" + HostName + (":" + Port unless it is the scheme's default) + DirPath.
    std::string BaseAddress() const;
};

// The directory of a path: "/" when the path has at most one leading slash; the path itself when
// it ends in '/'; else the path up to its last '/' when the text after it holds a '.', else the
// path + "/" (a last segment without a dot is taken for a folder).
std::string DirPathOf(const std::string& urlPath);

// The last two labels of host ("a.b.c" -> "b.c"); for a two-label host its first label
// ("b.c" -> "b"); empty for a host without a dot after its first character; the host itself for an
// IPv6 address in brackets ("[::1]").
std::string SiteDomainOf(const std::string& hostName);

// The longest address Combine produces and the crawl takes from a link: real addresses reach
// several KiB; the bound keeps what a hostile page can make the crawl hold per link.
inline constexpr std::size_t MaxCombinedLength = 64 * 1024;

// Resolves link (relative or absolute) against base into an absolute address: "." and ".."
// segments are resolved and no character is percent-encoded. Returns false, leaving address
// empty, when base has no scheme, when the result is longer than MaxCombinedLength, or when the
// combination fails otherwise. Never throws.
bool Combine(const std::string& base, const std::string& link, std::string& address);

// address without the user information of its authority ("http://u:p@h/x" -> "http://h/x"); an
// address without "scheme://" is returned as it is. Credentials are taken out of an address with
// this before the address is used for anything else.
std::string WithoutUserInfo(const std::string& address);
