#include "search/cache/ResultsPage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "search/text/SearchText.h"

// Builds the results page of the input as a cached page, listed under its first line as the
// page's address, for a few queries (plain, with and without capture groups, with empty hits).
// Besides crashes and sanitizer reports it checks contracts that hold for every page: the address
// is written escaped wherever it stands, the page shows every hit in order and is no larger than
// its hits and their context allow, it is UTF-8, and it lists the hits of the decoded (and with
// stripping on, prepared) text. It aborts
// rather than asserts so that the checks survive NDEBUG builds.

namespace {

struct TQuery {
    std::string_view Text;
    bool IsRegex;
};

// Each hits only at a few kinds of bytes, so that most pages give small results pages and
// fuzzing stays quick.
constexpr std::array<TQuery, 4> Queries{{
    {"\"", false},
    // Groups that take no part, and an empty hit before every tag.
    {"(&)([a-z]+;)?|(?=<)", true},
    {"\\s\\n", true},
    // 28 groups: substring labels run past z to aa and ab.
    {"((((((((((((((((((((((((((((<[a-z]+>))))))))))))))))))))))))))))", true},
}};

// Stands for the address where the written address is found; no escaping changes its bytes, and
// nothing the builder writes holds it.
constexpr std::string_view Marker = "Zq7MarkerQ7z";

// Bytes no HTML escaping touches.
bool IsPlainByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '/' || c == '.' || c == '-' || c == '+';
}

// text with the character references of HTML's escaping decoded (named ones for the bytes that
// need them, decimal and hexadecimal ones for ASCII); every other byte as it stands.
std::string Unescaped(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, char>, 6> Named{{
        {"&amp;", '&'},
        {"&lt;", '<'},
        {"&gt;", '>'},
        {"&quot;", '"'},
        {"&apos;", '\''},
        {"&nbsp;", ' '},
    }};
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        bool decoded = false;
        for (const auto& [name, c] : Named) {
            if (text.substr(i).starts_with(name)) {
                out += c;
                i += name.size();
                decoded = true;
                break;
            }
        }
        if (!decoded && text.substr(i).starts_with("&#")) {
            const bool hex = i + 2 < text.size() && (text[i + 2] == 'x' || text[i + 2] == 'X');
            std::size_t end = i + (hex ? 3 : 2);
            unsigned code = 0;
            while (
                end < text.size() && end - i < 10 &&
                std::string_view(hex ? "0123456789abcdefABCDEF" : "0123456789").find(text[end]) !=
                    std::string_view::npos) {
                const char d = text[end];
                const auto digit =
                    static_cast<unsigned>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                code = code * (hex ? 16 : 10) + digit;
                ++end;
            }
            if (end < text.size() && text[end] == ';' && code < 0x80 && end > i + (hex ? 3 : 2)) {
                out += static_cast<char>(code);
                i = end + 1;
                decoded = true;
            }
        }
        if (!decoded) {
            out += text[i++];
        }
    }
    return out;
}

// page is pageOfMarker with every marker replaced by one and the same text: the written address
// (tail, the address after its leading plain bytes). That text decodes to tail and holds none of
// the bytes that could end a text or an attribute value in the markup.
void CheckAddressWritten(const std::string& page, const std::string& pageOfMarker,
                         std::string_view tail) {
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    for (std::size_t at = pageOfMarker.find(Marker); at != std::string::npos;
         at = pageOfMarker.find(Marker, begin)) {
        pieces.push_back(std::string_view(pageOfMarker).substr(begin, at - begin));
        begin = at + Marker.size();
    }
    pieces.push_back(std::string_view(pageOfMarker).substr(begin));
    const std::size_t written = pieces.size() - 1;
    Check(written >= 1);
    std::size_t fixed = 0;
    for (const std::string_view piece : pieces) {
        fixed += piece.size();
    }
    Check(page.size() >= fixed && (page.size() - fixed) % written == 0);
    const std::string escaped = page.substr(pieces.front().size(), (page.size() - fixed) / written);
    std::string rebuilt(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        rebuilt += escaped;
        rebuilt += pieces[i];
    }
    Check(rebuilt == page);
    Check(escaped.find_first_of("<>\"'") == std::string::npos);
    Check(Unescaped(escaped) == tail);
}

// What the page of text must list and may hold at most.
struct TListing {
    // Each substring that took part in a hit, escaped, in the order of the hits and substrings.
    std::vector<std::string> Substrings;
    // The page's header with the address, and for each substring of each hit a paragraph with
    // its number and label, the substring and its context (each side at most 2 ×
    // MaxContextRunBytes × (words + 1) bytes and a CutMark), every byte at most six after
    // EncodeHtmlText.
    std::size_t MaxSize = 0;
};

TListing ListingOf(TPageMatcher& matcher, std::string_view text, std::string_view address,
                   const TResultsPageOptions& options) {
    constexpr std::size_t Header = 256;
    constexpr std::size_t Paragraph = 128;
    constexpr std::size_t MaxEscaped = 6;
    const auto side = [](int words) {
        return (words < 0 ? 0 : 2 * MaxContextRunBytes * (static_cast<std::size_t>(words) + 1)) +
               CutMark.size();
    };
    TListing listing;
    listing.MaxSize = Header + 2 * 10 * address.size();
    ForEachHit(matcher, text, address, ConstantText, {},
               [&](int result, const std::vector<std::ptrdiff_t>& offsets) {
                   for (int k = 0; k < result; ++k) {
                       listing.MaxSize += Paragraph;
                       if (SubstringTookPart(offsets, k, text)) {
                           const std::string_view substring = text.substr(
                               static_cast<std::size_t>(offsets[2 * k]),
                               static_cast<std::size_t>(offsets[2 * k + 1] - offsets[2 * k]));
                           listing.Substrings.push_back(EncodeHtmlText(substring));
                           listing.MaxSize +=
                               MaxEscaped * (substring.size() + side(options.WordsBefore) +
                                             side(options.WordsAfter));
                       }
                   }
               });
    return listing;
}

// page is no larger than the listing allows and shows its substrings in their order.
void CheckListing(const std::string& page, const TListing& listing) {
    Check(page.size() <= listing.MaxSize);
    std::size_t from = 0;
    for (const std::string& substring : listing.Substrings) {
        const std::size_t at = page.find(substring, from);
        Check(at != std::string::npos);
        from = at + 1;
    }
}

bool IsMessageAbout(std::string_view message, std::string_view address) {
    const std::string error = ConstantText("REGEXP_FERROR") + "-";
    if (message.starts_with(error)) {
        return message.size() > error.size() &&
               message.substr(error.size()).find_first_not_of("0123456789") == std::string::npos;
    }
    return message == ConstantText("HITS_LIMIT") + std::string(address) ||
           message == ConstantText("REGEXP_LIMIT") + std::string(address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::string_view address = body.substr(0, body.find('\n'));
    std::size_t plain = 0;
    while (plain < address.size() && IsPlainByte(address[plain])) {
        ++plain;
    }
    // The address's leading plain bytes stay, so that the marker's address is a link exactly
    // when the address is one.
    const std::string markerAddress = std::string(address.substr(0, plain)) + std::string(Marker);

    TResultsPageOptions options;
    options.WordsBefore = static_cast<int>(size % 5) - 1;
    options.WordsAfter = static_cast<int>(size / 5 % 5) - 1;
    // The searched texts: the page decoded (by detection or the default charset), and that
    // stripped.
    std::string decodedStorage;
    std::string preparedStorage;
    const std::string_view decoded =
        SearchedPageText(body, "", "windows-1252", false, decodedStorage);
    const std::string_view prepared =
        SearchedPageText(body, "", "windows-1252", true, preparedStorage);
    // Decoding and preparing change bytes, so the texts may hold the marker where the page does
    // not.
    const bool markerFree = body.find(Marker) == std::string_view::npos &&
                            decoded.find(Marker) == std::string_view::npos &&
                            prepared.find(Marker) == std::string_view::npos;
    const bool addressIsUtf8 = IsStrictUtf8(address);

    TPageMatcher matcher(ConstantText);
    for (const TQuery& query : Queries) {
        Check(!matcher.CompilePattern(query.Text, query.IsRegex) && matcher.PatternValid());
        for (const bool stripTags : {false, true}) {
            options.StripTags = stripTags;
            std::vector<std::string> messages;
            const TAppendMessage append = [&messages](const std::string& line) {
                messages.push_back(line);
            };
            const std::optional<std::string> page =
                BuildResultsPage(address, body, "", matcher, options, ConstantText, append);
            Check(page.has_value());
            // The page is UTF-8 whatever charset the cached page was in.
            Check(!addressIsUtf8 || IsStrictUtf8(*page));
            for (const std::string& message : messages) {
                Check(IsMessageAbout(message, address));
            }
            const std::string_view text = stripTags ? prepared : decoded;
            CheckListing(*page, ListingOf(matcher, text, address, options));

            if (markerFree) {
                const std::optional<std::string> pageOfMarker =
                    BuildResultsPage(markerAddress, body, "", matcher, options, ConstantText, {});
                Check(pageOfMarker.has_value());
                CheckAddressWritten(*page, *pageOfMarker, address.substr(plain));
            }
            Check(!BuildResultsPage(address, std::nullopt, "", matcher, options, ConstantText, {}));
        }
    }
    matcher.ReleasePattern();
    Check(!BuildResultsPage(address, body, "", matcher, options, ConstantText, {}));
    return 0;
}
