#pragma once

#include <optional>
#include <string>
#include <string_view>

// An http or https address as web browsers read it: the basic URL parser of the WHATWG URL
// standard for these two schemes. Every field holds its serialised form.
struct TWebAddress {
    std::string Scheme;    // "http" or "https"
    std::string UserName;  // percent-encoded; empty when none
    std::string Password;  // percent-encoded; empty when none
    std::string Host;      // lower-case name, dotted IPv4 address, or '[' IPv6 address ']'
    int Port = -1;         // -1 when the address names none or the scheme's default
    std::string Path;      // begins with '/'
    std::optional<std::string> Query;     // without its '?'; present and empty for "x?"
    std::optional<std::string> Fragment;  // without its '#'

    // The whole address: scheme "://" [user [":" password] "@"] host [":" port] path
    // ["?" query] ["#" fragment].
    std::string Href() const;
};

enum class TWebParse {
    Parsed,       // an http or https address
    OtherScheme,  // the input names another scheme (mailto:, ftp:, ...) and is not parsed
    Failed        // no valid address: a bad host or port, no host, or relative without a base
};

// Parses input, resolved against base when base is not null. Leading and trailing control
// bytes and spaces are trimmed, tabs and line breaks removed, '\' read as '/', scheme and host
// lower-cased, the default port dropped, "." and ".." segments resolved, and the bytes a
// browser escapes percent-encoded (bytes of 0x80 and above as they are: UTF-8 input gives UTF-8
// escapes); escapes already written are kept. Names a host holds beyond ASCII are kept as
// written (lower-cased in ASCII only). address is written only for Parsed. Never throws.
TWebParse ParseWebAddress(std::string_view input, const TWebAddress* base, TWebAddress& address);

// The scheme input names, in lower case, as ParseWebAddress reads it (after the same trimming of
// spaces, controls, tabs and line breaks); empty when input names none (a relative reference).
std::string SchemeOf(std::string_view input);

// The form under which the crawl knows an address, one form for every way of writing it: Href
// without user information and fragment, with each percent-escaped run of the path and query
// that spells a printable non-ASCII UTF-8 character written as that character, so the address
// stays readable. Sending it needs only its bytes outside printable ASCII escaped again.
std::string CanonicalForm(const TWebAddress& address);

// CanonicalForm of address parsed on its own; nullopt when it is no valid http or https address.
std::optional<std::string> CanonicalAddress(std::string_view address);
