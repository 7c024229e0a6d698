#pragma once

#include <string>
#include <string_view>

// Which evidence decided a page's charset, strongest first.
enum class TCharsetSource {
    ContentType,    // the charset parameter of the Content-Type the server sent
    ByteOrderMark,  // a UTF-8, UTF-16LE or UTF-16BE byte order mark at the start of the body
    MetaTag,        // <meta charset> or <meta http-equiv="Content-Type"> in the first 1024 bytes
    Detection,      // the bytes themselves: valid UTF-8, or the statistical detector
    Default,        // none of the above: the caller's default
};

// A page's charset: Name is a canonical name (see CanonicalCharsetName), never empty.
struct TPageCharset {
    std::string Name;
    TCharsetSource Source = TCharsetSource::Default;

    bool operator==(const TPageCharset&) const = default;
};

// The canonical name of a charset label, as browsers read labels: ASCII case and surrounding
// blanks are ignored, and aliases map to one encoding ("latin1", "iso-8859-1" and "us-ascii" to
// "windows-1252", "x-sjis" to "Shift_JIS", "utf8" to "UTF-8", "gb2312" to "GBK", "utf-16" to
// "UTF-16LE"). Empty for a label that names no encoding a page can be decoded from.
std::string CanonicalCharsetName(std::string_view label);

// The canonical charset named by the first charset parameter of a Content-Type value ("text/html;
// charset=\"KOI8-R\""); the parameter name in any case, its value quoted or not. Empty when there
// is no such parameter or its label is unknown.
std::string CharsetParameterOf(std::string_view contentType);

// The canonical charset declared by the first <meta charset=...> or <meta http-equiv=
// "Content-Type" content="...; charset=..."> in the first 1024 bytes of body whose label is
// known, found as the HTML prescan finds it (comments and other tags' attribute values are
// skipped; attributes in any order and case, quoted or not; the http-equiv value is
// "content-type" in any case, without blanks). A tag that the first 1024 bytes end inside (in an
// attribute, a quoted value or before its '>') declares nothing. A declared UTF-16 charset reads
// as UTF-8, since a tag readable as ASCII cannot be UTF-16. Empty when there is none.
std::string MetaCharsetOf(std::string_view body);

// The charset to decode a page's body with: the Content-Type's charset parameter, else a byte
// order mark, else a meta tag, else the bytes (a body with bytes above 0x7F that is valid UTF-8 is
// UTF-8; any other such body goes to the detector), else defaultCharset. defaultCharset is the
// user's default encoding setting, usually "windows-1252"; an unknown label there means
// windows-1252. contentType may be empty (a page cached without its record). Linear in the body's
// size; the detector reads at most 1 MiB of it. Thread-safe.
TPageCharset PageCharsetOf(std::string_view contentType, std::string_view body,
                           std::string_view defaultCharset);
