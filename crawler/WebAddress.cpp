/*
 * Parses web addresses as browsers do, for http and https only, and derives a canonical text for
 * comparing them. ParseWebAddress trims the input and reads its scheme. It then either resolves
 * the rest against a base through ParseRelative or reads a fresh authority through
 * ParseAuthorityOnward. Both fill a TBuilder whose path is a list of segments, joined into one
 * path at the end. Hosts go through ParseHost, which lower-cases names and rewrites IPv4 and IPv6
 * literals into one spelling, and each other component is percent-encoded with its own table.
 */
#include "crawler/WebAddress.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "crawler/AsciiCase.h"
#include "crawler/PercentEscapes.h"

namespace {

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Backslash is read as a separator wherever a slash is, so "a\b" and "a/b" give the same segments.
bool IsSlash(char c) {
    return c == '/' || c == '\\';
}

// The sets of bytes each component percent-encodes, besides controls and bytes above 0x7E.
enum class TEncodeSet { Fragment, Query, Path, UserInfo };

using TEncodeTable = std::array<bool, 256>;

// Every byte below 0x20 and above 0x7E is encoded in every set, and bytes adds the set's own
// characters. '%' is in no set, so escapes already in the input pass through unchanged and a
// literal "%41" never becomes "%2541".
constexpr TEncodeTable MakeEncodeTable(std::string_view bytes) {
    TEncodeTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = byte < 0x20 || byte > 0x7E;
    }
    for (const char c : bytes) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}

// Indexed by TEncodeSet.
constexpr std::array<TEncodeTable, 4> EncodeTables = {
    MakeEncodeTable(" \"<>`"), MakeEncodeTable(" \"#<>'"), MakeEncodeTable(" \"#<>?`{}"),
    MakeEncodeTable(" \"#<>?`{}/:;=@[\\]^|")};

// Copies each run of bytes that need no encoding with one append, then writes the next byte as '%'
// and two upper-case hex digits; a space becomes "%20" and the byte 0xE9 becomes "%E9".
void AppendEncoded(std::string& out, std::string_view text, TEncodeSet set) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const TEncodeTable& encoded = EncodeTables[static_cast<std::size_t>(set)];
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t kept = i;
        while (kept < text.size() && !encoded[static_cast<unsigned char>(text[kept])]) {
            ++kept;
        }
        out.append(text.substr(i, kept - i));
        if (kept < text.size()) {
            const auto byte = static_cast<unsigned char>(text[kept]);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
            ++kept;
        }
        i = kept;
    }
}

// An IPv4 number: decimal, octal after a leading '0', hex after "0x"; nullopt when invalid.
std::optional<std::uint64_t> ParseIpv4Number(std::string_view text) {
    // An empty label is no number, so a host such as "1..2" fails instead of reading a zero.
    if (text.empty()) {
        return std::nullopt;
    }
    // A lone "0" stays decimal; "0x" with nothing after it reads as 0, since the loop below then
    // sees no characters.
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || digit >= radix) {
            return std::nullopt;
        }
        // Anything this large fails later; saturating keeps the arithmetic defined.
        value = value > (std::uint64_t{1} << 40) ? value : value * radix + digit;
    }
    return value;
}

// Splits on every dot and keeps empty labels: "a..b" gives "a", "", "b" and "a." gives "a", "".
// The result is never empty.
std::vector<std::string_view> SplitLabels(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// Decides whether the host must be read as IPv4: true when its last label, after dropping one
// trailing empty label, is all decimal digits or a valid "0x" number. "foo.123" is true, so the
// whole host then fails in ParseIpv4; "example.com." and "foo.0x1g" are false and stay names.
bool EndsInNumber(std::string_view host) {
    std::vector<std::string_view> parts = SplitLabels(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    bool allDigits = !last.empty();
    for (const char c : last) {
        allDigits = allDigits && IsAsciiDigit(c);
    }
    if (allDigits) {
        return true;
    }
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           ParseIpv4Number(last).has_value();
}

std::optional<std::string> ParseIpv4(std::string_view host) {
    std::vector<std::string_view> parts = SplitLabels(host);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const auto number = ParseIpv4Number(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    // With k numbers the last covers 5 - k bytes: it must be below 2^32 when alone and below 2^8
    // when it is the fourth.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    std::string result;
    // The output is four dotted decimal bytes whatever form the input used.
    for (int shift = 24; shift >= 0; shift -= 8) {
        result += std::to_string((address >> shift) & 255);
        if (shift > 0) {
            result += '.';
        }
    }
    return result;
}

// Reads the text between the brackets into eight 16-bit pieces. compress is the piece index where
// "::" stood; pieces read after it are first stored from that index on and moved to the end once
// the whole text is read.
std::optional<std::array<std::uint16_t, 8>> ParseIpv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int pieceIndex = 0;
    int compress = -1;
    std::size_t p = 0;
    const std::size_t n = in.size();
    // A leading ':' is valid only as part of "::".
    if (p < n && in[p] == ':') {
        if (p + 1 >= n || in[p + 1] != ':') {
            return std::nullopt;
        }
        p += 2;
        ++pieceIndex;
        compress = pieceIndex;
    }
    while (p < n) {
        if (pieceIndex == 8) {
            return std::nullopt;
        }
        // A ':' at the start of a piece is the second of a "::"; a second "::" fails.
        if (in[p] == ':') {
            if (compress != -1) {
                return std::nullopt;
            }
            ++p;
            ++pieceIndex;
            compress = pieceIndex;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits form one piece; a fifth digit is left over and then fails the
        // separator test below.
        while (length < 4 && p < n && HexDigitValue(in[p]) >= 0) {
            value = value * 16 + static_cast<unsigned>(HexDigitValue(in[p]));
            ++p;
            ++length;
        }
        if (p < n && in[p] == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0 || pieceIndex > 6) {
                return std::nullopt;
            }
            // Rewinds to the digits just read as hex and reads them again as the first decimal
            // number; there must be room for two pieces, so pieceIndex may be at most 6.
            p -= length;
            int numbersSeen = 0;
            while (p < n) {
                int piece = -1;
                if (numbersSeen > 0) {
                    if (in[p] == '.' && numbersSeen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (p >= n || !IsAsciiDigit(in[p])) {
                    return std::nullopt;
                }
                // A digit after a leading 0 fails, so "01" is refused, and each number must stay
                // within 0 to 255.
                while (p < n && IsAsciiDigit(in[p])) {
                    const int number = in[p] - '0';
                    if (piece == -1) {
                        piece = number;
                    } else if (piece == 0) {
                        return std::nullopt;
                    } else {
                        piece = piece * 10 + number;
                    }
                    if (piece > 255) {
                        return std::nullopt;
                    }
                    ++p;
                }
                // Two decimal numbers fill one piece, high byte first; pieceIndex moves on after
                // the second and the fourth.
                address[pieceIndex] =
                    static_cast<std::uint16_t>(address[pieceIndex] * 0x100 + piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4) {
                    ++pieceIndex;
                }
            }
            // Exactly four numbers are needed, and the dotted part must end the input.
            if (numbersSeen != 4) {
                return std::nullopt;
            }
            break;
        }
        // A piece must be followed by ':' or the end; a ':' as the last byte fails, so "1:" is
        // refused.
        if (p < n && in[p] == ':') {
            ++p;
            if (p >= n) {
                return std::nullopt;
            }
        } else if (p < n) {
            return std::nullopt;
        }
        address[pieceIndex] = static_cast<std::uint16_t>(value);
        ++pieceIndex;
    }
    // Moves the pieces read after "::" to the end. For "1::2" the pieces are stored as 1, 0, 2
    // with compress 2 and pieceIndex 3, so one swap moves the 2 from index 2 to index 7, giving
    // 1:0:0:0:0:0:0:2. Without "::" all eight pieces are needed.
    if (compress != -1) {
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[pieceIndex], address[compress + swaps - 1]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return std::nullopt;
    }
    return address;
}

// Pieces are written in lower-case hex without leading zeros, inside brackets. For 1,0,0,0,0,0,0,2
// the run starts at index 1 and the text is "[1::2]"; eight zeros give "[::]".
std::string SerializeIpv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of at least two zero pieces is written as "::".
    int compress = -1;
    // Starting at 1 means a single zero piece is never compressed: 1:0:2:3:4:5:6:7 keeps its "0".
    int longest = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[j] == 0) {
            ++j;
        }
        if (j - i > longest) {
            longest = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string result = "[";
    // Set right after "::" is written so the zeros of that run are skipped; the first piece
    // written after them clears it.
    bool ignoreZero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignoreZero && address[i] == 0) {
            continue;
        }
        ignoreZero = false;
        // At index 0 both colons are written here; elsewhere the previous piece already wrote one.
        if (compress == i) {
            result += i == 0 ? "::" : ":";
            ignoreZero = true;
            continue;
        }
        std::string piece;
        unsigned value = address[i];
        do {
            piece.insert(piece.begin(), hex[value & 15]);
            value >>= 4;
        } while (value != 0);
        result += piece;
        if (i != 7) {
            result += ':';
        }
    }
    return result + "]";
}

// Bracketed input must be an IPv6 address; any other text is passed through PercentDecoded and
// lower-cased byte by byte before the checks below.
std::optional<std::string> ParseHost(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) {
            return std::nullopt;
        }
        const auto address = ParseIpv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::nullopt;
        }
        return SerializeIpv6(*address);
    }
    std::string domain = PercentDecoded(input);
    for (char& c : domain) {
        c = AsciiLower(c);
    }
    if (domain.empty()) {
        return std::nullopt;
    }
    // Besides the bytes browsers refuse in a host, '"': no name the network knows holds one, and
    // an address must never end a quoted field early.
    static constexpr std::string_view forbidden = " \"#%/:<>?@[\\]^|";
    for (const char c : domain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || forbidden.find(c) != std::string_view::npos) {
            return std::nullopt;
        }
    }
    // A host whose last label is numeric must be a valid IPv4 address, or the whole host fails.
    if (EndsInNumber(domain)) {
        return ParseIpv4(domain);
    }
    return domain;
}

// Only http and https reach this, so every scheme other than https gets 80.
int DefaultPort(std::string_view scheme) {
    return scheme == "https" ? 443 : 80;
}

// The parser's working state: the address being built, its path as a list of segments.
struct TBuilder {
    TWebAddress Address;
    std::vector<std::string> Segments;

    // Removes the last segment; on an empty list it does nothing, so ".." never climbs above the
    // root.
    void ShortenPath() {
        if (!Segments.empty()) {
            Segments.pop_back();
        }
    }
};

// Segments are compared after encoding, which leaves '.' and '%' as they are, so an escaped dot in
// either hex case counts as a dot.
bool IsSingleDot(std::string_view segment) {
    return segment == "." || segment == "%2e" || segment == "%2E";
}

// Two-byte forms can only be ".."; four-byte forms mix one '.' with one escaped dot; six-byte
// forms are two escapes.
bool IsDoubleDot(std::string_view segment) {
    if (segment.size() == 2) {
        return segment == "..";
    }
    const auto isDot = [](std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; };
    if (segment.size() == 4) {
        return (isDot(segment.substr(0, 1)) && isDot(segment.substr(1))) ||
               (isDot(segment.substr(0, 3)) && isDot(segment.substr(3)));
    }
    return segment.size() == 6 && isDot(segment.substr(0, 3)) && isDot(segment.substr(3));
}

// The path from rest (which starts at a segment, any leading slash already passed), appended to
// the builder's segments; returns the position of the '?' or '#' that ends it, or rest's size.
std::size_t ParsePath(std::string_view rest, TBuilder& builder) {
    // "a/b/../c" gives a, b, then ".." removes b, then c, so the path becomes "/a/c". A "." or
    // ".." that ends the path adds an empty segment, so "a/.." becomes "/" and "a/." becomes
    // "/a/", keeping the trailing slash.
    std::size_t p = 0;
    std::string buffer;
    for (;;) {
        const bool atEnd = p >= rest.size() || rest[p] == '?' || rest[p] == '#';
        if (atEnd || IsSlash(rest[p])) {
            const bool slash = !atEnd;
            // Only a whole segment is tested, so "..x" or "a.." stays an ordinary segment.
            if (IsDoubleDot(buffer)) {
                builder.ShortenPath();
                if (!slash) {
                    builder.Segments.emplace_back();
                }
            } else if (IsSingleDot(buffer)) {
                if (!slash) {
                    builder.Segments.emplace_back();
                }
            } else {
                // Empty segments are kept: "a//b" gives "/a//b", and an empty rest gives one empty
                // segment, the path "/".
                builder.Segments.push_back(std::move(buffer));
            }
            buffer.clear();
            if (atEnd) {
                return p;
            }
            ++p;
        } else {
            // The segment's bytes up to the next separator, in one go.
            const std::size_t stop = std::min(rest.find_first_of("/\\?#", p), rest.size());
            AppendEncoded(buffer, rest.substr(p, stop - p), TEncodeSet::Path);
            p = stop;
        }
    }
}

// The query and the fragment of rest from position p on (at '?', '#' or the end).
void ParseQueryAndFragment(std::string_view rest, std::size_t p, TBuilder& builder) {
    // The query runs to the first '#', and a '?' inside it is kept since the query set leaves it.
    // A bare '?' still sets Query to an empty string.
    if (p < rest.size() && rest[p] == '?') {
        const std::size_t hash = rest.find('#', p);
        std::string query;
        AppendEncoded(query,
                      rest.substr(p + 1, hash == std::string_view::npos ? hash : hash - p - 1),
                      TEncodeSet::Query);
        builder.Address.Query = std::move(query);
        p = hash == std::string_view::npos ? rest.size() : hash;
    }
    // The fragment takes everything after the first '#', later '#' bytes included, since the
    // fragment set leaves them unencoded.
    if (p < rest.size() && rest[p] == '#') {
        std::string fragment;
        AppendEncoded(fragment, rest.substr(p + 1), TEncodeSet::Fragment);
        builder.Address.Fragment = std::move(fragment);
    }
}

void ParsePathOnward(std::string_view rest, TBuilder& builder) {
    ParseQueryAndFragment(rest, ParsePath(rest, builder), builder);
}

// The authority and all that follows; rest starts after the slashes that open the authority.
bool ParseAuthorityOnward(std::string_view rest, TBuilder& builder) {
    // The authority ends at the first slash, backslash, '?' or '#'.
    const std::size_t end = std::min(rest.find_first_of("/\\?#"), rest.size());
    std::string_view authority = rest.substr(0, end);
    // The last '@' ends the user info, so in "a@b@host" the user name is "a@b", encoded as
    // "a%40b"; the first ':' inside splits the name from the password.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        AppendEncoded(builder.Address.UserName, userInfo.substr(0, colon), TEncodeSet::UserInfo);
        if (colon != std::string_view::npos) {
            AppendEncoded(builder.Address.Password, userInfo.substr(colon + 1),
                          TEncodeSet::UserInfo);
        }
        authority.remove_prefix(at + 1);
    }
    // The port starts at the first ':' outside an IPv6 address's brackets.
    std::size_t colon = std::string_view::npos;
    bool inBrackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') {
            inBrackets = true;
        } else if (authority[i] == ']') {
            inBrackets = false;
        } else if (authority[i] == ':' && !inBrackets) {
            colon = i;
            break;
        }
    }
    const auto host = ParseHost(authority.substr(0, colon));
    if (!host) {
        return false;
    }
    builder.Address.Host = *host;
    builder.Address.Port = -1;
    if (colon != std::string_view::npos) {
        const std::string_view portText = authority.substr(colon + 1);
        long port = 0;
        // Only decimal digits are allowed, and the check inside the loop stops above 65535 before
        // the number can grow further.
        for (const char c : portText) {
            if (!IsAsciiDigit(c)) {
                return false;
            }
            port = port * 10 + (c - '0');
            if (port > 65535) {
                return false;
            }
        }
        if (!portText.empty() && port != DefaultPort(builder.Address.Scheme)) {
            builder.Address.Port = static_cast<int>(port);
        }
    }
    // Skips the authority and at most one slash; any further slashes become empty segments.
    rest.remove_prefix(end);
    if (!rest.empty() && IsSlash(rest.front())) {
        rest.remove_prefix(1);
    }
    ParsePathOnward(rest, builder);
    return true;
}

// Splits a stored path, which starts with '/', after its first byte: "/a/b" gives "a", "b" and "/"
// gives one empty segment.
std::vector<std::string> SegmentsOf(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 1;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        segments.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos) {
            return segments;
        }
        start = slash + 1;
    }
}

// Takes host, port and user info from the base; scheme and path are left to the caller.
void CopyAuthority(const TWebAddress& base, TBuilder& builder) {
    builder.Address.UserName = base.UserName;
    builder.Address.Password = base.Password;
    builder.Address.Host = base.Host;
    builder.Address.Port = base.Port;
}

// rest read relative to base, whose scheme the result takes.
bool ParseRelative(std::string_view rest, const TWebAddress& base, TBuilder& builder) {
    builder.Address.Scheme = base.Scheme;
    // Two leading slashes or backslashes open a new authority under the base's scheme
    // ("//host/x"); one means a path from the root of the base's host.
    if (!rest.empty() && IsSlash(rest.front())) {
        if (rest.size() > 1 && IsSlash(rest[1])) {
            const std::size_t start = rest.find_first_not_of("/\\");
            return ParseAuthorityOnward(rest.substr(std::min(start, rest.size())), builder);
        }
        CopyAuthority(base, builder);
        ParsePathOnward(rest.substr(1), builder);
        return true;
    }
    CopyAuthority(base, builder);
    builder.Segments = SegmentsOf(base.Path);
    // An empty rest or a fragment alone keeps the base's path and query; the base's fragment is
    // not carried over, as the builder starts with none.
    if (rest.empty() || rest.front() == '#') {
        builder.Address.Query = base.Query;
        ParseQueryAndFragment(rest, 0, builder);
        return true;
    }
    // A query alone keeps the base's path and replaces its query.
    if (rest.front() == '?') {
        ParseQueryAndFragment(rest, 0, builder);
        return true;
    }
    // A relative path replaces the base's last segment: base "/a/b" with "c" gives "/a/c", base
    // "/" with "c" gives "/c".
    builder.ShortenPath();
    ParsePathOnward(rest, builder);
    return true;
}

// input without leading and trailing controls and spaces.
std::string_view TrimmedOfControls(std::string_view input) {
    // Bytes are compared unsigned, so bytes from 0x80 up are never trimmed.
    std::size_t first = 0;
    std::size_t last = input.size();
    while (first < last && static_cast<unsigned char>(input[first]) <= 0x20) {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(input[last - 1]) <= 0x20) {
        --last;
    }
    return input.substr(first, last - first);
}

// input without leading and trailing controls and spaces, and without tabs and line breaks.
std::string Prepared(std::string_view input) {
    const std::string_view trimmed = TrimmedOfControls(input);
    if (trimmed.find_first_of("\t\n\r") == std::string_view::npos) {
        return std::string(trimmed);
    }
    std::string result;
    result.reserve(trimmed.size());
    for (const char c : trimmed) {
        if (c != '\t' && c != '\n' && c != '\r') {
            result += c;
        }
    }
    return result;
}

// The length of the UTF-8 sequence of a printable non-ASCII character at the start of bytes, or
// 0. Invisible, space-like and direction-changing characters do not count: shown as themselves they
// could make one address look like another.
std::size_t PrintableUtf8Length(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // The lead byte fixes the length and keeps its payload bits; 0xC0 and 0xC1 are excluded since
    // they can only start overlong two-byte forms, and leads above 0xF4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of bytes counts as not printable.
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte & 0x3F);
    }
    // A three-byte form below U+0800 or a four-byte form below U+10000 has a shorter encoding and
    // is refused; surrogates and values above U+10FFFF are not characters.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool invalid = overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF);
    const bool hidden = code <= 0xA0 || code == 0xAD || code == 0x1680 || code == 0x3000 ||
                        (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
                        (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF ||
                        (code >= 0xFFF0 && code <= 0xFFFF) || (code >= 0xE000 && code <= 0xF8FF) ||
                        code >= 0xF0000;
    // "%C3%A9" decodes to code 0xE9, which is printable, so 2 is returned; "%C2%A0" decodes to
    // 0xA0, which is hidden, so 0 is returned.
    return invalid || hidden ? 0 : length;
}

// text with every run of escapes that spells printable non-ASCII UTF-8 written as those bytes.
std::string WithReadableEscapes(std::string_view text) {
    if (text.find('%') == std::string_view::npos) {
        return std::string(text);
    }
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            result += text[i++];
            continue;
        }
        // The run of escapes from here, decoded, with where each decoded byte began.
        std::string decoded;
        std::vector<std::size_t> starts;
        std::size_t j = i;
        // A run ends at the first byte that does not begin a complete "%XX", so "%zz" or a "%4" at
        // the end stays literal.
        while (j + 2 < text.size() && text[j] == '%' && HexDigitValue(text[j + 1]) >= 0 &&
               HexDigitValue(text[j + 2]) >= 0) {
            starts.push_back(j);
            decoded +=
                static_cast<char>(HexDigitValue(text[j + 1]) * 16 + HexDigitValue(text[j + 2]));
            j += 3;
        }
        if (decoded.empty()) {
            result += text[i++];
            continue;
        }
        // Each decoded position either starts a printable character, whose raw bytes are written,
        // or falls back to its original three-byte escape with its hex case kept. "%C3%A9%20"
        // gives the two raw bytes of U+00E9 followed by "%20". Only escapes in one run combine, so
        // a character split by a literal byte stays escaped.
        std::size_t k = 0;
        while (k < decoded.size()) {
            const std::size_t length = PrintableUtf8Length(std::string_view(decoded).substr(k));
            if (length > 0) {
                result.append(decoded, k, length);
                k += length;
            } else {
                result.append(text.substr(starts[k], 3));
                ++k;
            }
        }
        i = j;
    }
    return result;
}

// The scheme that starts text (already Prepared), in lower case; empty when text names none.
std::string SchemeOfPrepared(std::string_view text) {
    // A letter must come first, then letters, digits, '+', '-' or '.', then ':'; "mailto:x" gives
    // "mailto" and "c:\x" gives "c", while "/a:b" or "ab" give empty.
    std::string scheme;
    if (text.empty() || !IsAsciiAlpha(text.front())) {
        return scheme;
    }
    std::size_t i = 1;
    while (i < text.size() && (IsAsciiAlpha(text[i]) || IsAsciiDigit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.')) {
        ++i;
    }
    if (i < text.size() && text[i] == ':') {
        scheme = AsciiLower(text.substr(0, i));
    }
    return scheme;
}

}  // namespace

// User info is written only when a name or password is set and the port only when it is not -1;
// '?' and '#' are written whenever query or fragment is set, even to an empty string.
std::string TWebAddress::Href() const {
    std::string result = Scheme + "://";
    if (!UserName.empty() || !Password.empty()) {
        result += UserName;
        if (!Password.empty()) {
            result += ':' + Password;
        }
        result += '@';
    }
    result += Host;
    if (Port >= 0) {
        result += ':' + std::to_string(Port);
    }
    result += Path;
    if (Query) {
        result += '?' + *Query;
    }
    if (Fragment) {
        result += '#' + *Fragment;
    }
    return result;
}

// address is assigned only on Parsed and is left untouched otherwise. Schemes other than http and
// https give OtherScheme whether or not there is a base.
TWebParse ParseWebAddress(std::string_view input, const TWebAddress* base, TWebAddress& address) {
    try {
        const std::string text = Prepared(input);
        std::string_view rest = text;
        const std::string scheme = SchemeOfPrepared(rest);
        if (!scheme.empty()) {
            rest.remove_prefix(scheme.size() + 1);
        }
        TBuilder builder;
        bool parsed = false;
        // No scheme means a relative reference, which needs a base.
        if (scheme.empty()) {
            if (base == nullptr) {
                return TWebParse::Failed;
            }
            parsed = ParseRelative(rest, *base, builder);
        } else if (scheme != "http" && scheme != "https") {
            return TWebParse::OtherScheme;
        } else if (base != nullptr && base->Scheme == scheme) {
            // "http:x" on an http page is a relative reference.
            parsed = ParseRelative(rest, *base, builder);
        } else {
            builder.Address.Scheme = scheme;
            const std::size_t start = rest.find_first_not_of("/\\");
            parsed = ParseAuthorityOnward(rest.substr(std::min(start, rest.size())), builder);
        }
        if (!parsed) {
            return TWebParse::Failed;
        }
        std::string path;
        for (const std::string& segment : builder.Segments) {
            path += '/';
            path += segment;
        }
        // Each segment is written after a '/': "a", "b" gives "/a/b" and one empty segment gives
        // "/".
        builder.Address.Path = path.empty() ? "/" : std::move(path);
        address = std::move(builder.Address);
        return TWebParse::Parsed;
    } catch (...) {
        return TWebParse::Failed;
    }
}

// Gives what SchemeOfPrepared would give on the prepared input, in lower case, or empty when the
// input names no scheme.
std::string SchemeOf(std::string_view input) {
    // SchemeOfPrepared(Prepared(input)) without the copy: only the scheme's bytes are kept.
    std::string scheme;
    for (const char c : TrimmedOfControls(input)) {
        if (c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        // The first ':' ends the scheme once at least one byte is kept; a ':' first, or any byte
        // outside the scheme's set, means no scheme. Tabs and line breaks are skipped as Prepared
        // would drop them.
        if (c == ':' && !scheme.empty()) {
            return AsciiLower(scheme);
        }
        const bool fits =
            scheme.empty() ? IsAsciiAlpha(c)
                           : IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
        if (!fits) {
            return {};
        }
        scheme += c;
    }
    // Running out of input before a ':' means no scheme, so "http" alone gives empty.
    return {};
}

std::string CanonicalForm(const TWebAddress& address) {
    std::string result;
    // The 6 covers ':' and up to five port digits; readable escapes never lengthen path or query,
    // since each "%XX" becomes at most one byte.
    result.reserve(address.Scheme.size() + 3 + address.Host.size() + 6 + address.Path.size() +
                   (address.Query ? address.Query->size() + 1 : 0));
    result += address.Scheme;
    result += "://";
    result += address.Host;
    if (address.Port >= 0) {
        result += ':';
        result += std::to_string(address.Port);
    }
    result += WithReadableEscapes(address.Path);
    if (address.Query) {
        result += '?';
        result += WithReadableEscapes(*address.Query);
    }
    return result;
}

// Parses without a base, so relative input, other schemes and failures all give nullopt.
std::optional<std::string> CanonicalAddress(std::string_view address) {
    TWebAddress parsed;
    if (ParseWebAddress(address, nullptr, parsed) != TWebParse::Parsed) {
        return std::nullopt;
    }
    return CanonicalForm(parsed);
}
