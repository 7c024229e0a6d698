#include "search/text/ReaderText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crawler/AsciiCase.h"
#include "crawler/HtmlCharRefs.h"

namespace {

struct TEntity {
    std::string_view Name;
    std::string_view Replacement;
};

// Tried in this order after '&'; names are compared ignoring ASCII letter case.
constexpr std::array<TEntity, 15> Entities{{
    {"lt;", "<"},
    {"#60;", "<"},
    {"gt;", ">"},
    {"#62;", ">"},
    {"amp;", "&"},
    {"#38;", "&"},
    {"nbsp;", "\xC2\xA0"},
    {"quot;", "\""},
    {"#34;", "\""},
    {"copy;", "[Copyright]"},
    {"#169;", "[Copyright]"},
    {"reg;", "[Registered]"},
    {"#174;", "[Registered]"},
    {"trade;", "[Trademark]"},
    {"#153;", "[Trademark]"},
}};

constexpr std::string_view NoBreakSpace = "\xC2\xA0";

constexpr bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

constexpr bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The longest tag name kept: longer than any element the kinds table names.
constexpr std::size_t KeptNameLength = 16;

// A tag's name in ASCII small letters, empty when longer than KeptNameLength.
struct TTagName {
    std::string_view View() const { return {Text.data(), Length}; }

    std::array<char, KeptNameLength> Text{};
    std::size_t Length = 0;
};

// Where a tag whose name starts at page[at] ends: past its '>', or page.size() when it has none.
// Sets name to the tag's name. Attribute values in quotes may hold '>'.
std::size_t TagEnd(std::string_view page, std::size_t at, TTagName& name) {
    const std::size_t length = page.size();
    std::size_t p = at;
    std::size_t nameLength = 0;
    while (p < length && !IsHtmlSpace(page[p]) && page[p] != '/' && page[p] != '>') {
        if (nameLength < KeptNameLength) {
            name.Text[nameLength] = AsciiLower(page[p]);
        }
        ++nameLength;
        ++p;
    }
    name.Length = nameLength <= KeptNameLength ? nameLength : 0;
    // Up to the first '>' when no quote comes before it, as in most tags. A tag is short: a plain
    // loop finds its end sooner than a search for any of three bytes.
    std::size_t stop = p;
    while (stop < length && page[stop] != '>' && page[stop] != '"' && page[stop] != '\'') {
        ++stop;
    }
    if (stop == length) {
        return length;
    }
    if (page[stop] == '>') {
        return stop + 1;
    }
    // The attributes: names, '=' and values, quoted or not, up to the '>' that ends the tag.
    while (p < length) {
        const char c = page[p];
        if (c == '>') {
            return p + 1;
        }
        if (IsHtmlSpace(c) || c == '/') {
            ++p;
            continue;
        }
        // An attribute name (its first character may be '=').
        ++p;
        while (p < length && !IsHtmlSpace(page[p]) && page[p] != '/' && page[p] != '>' &&
               page[p] != '=') {
            ++p;
        }
        while (p < length && IsHtmlSpace(page[p])) {
            ++p;
        }
        if (p >= length || page[p] != '=') {
            continue;
        }
        ++p;
        while (p < length && IsHtmlSpace(page[p])) {
            ++p;
        }
        if (p < length && (page[p] == '"' || page[p] == '\'')) {
            const std::size_t close = page.find(page[p], p + 1);
            p = close == std::string_view::npos ? length : close + 1;
        } else {
            while (p < length && !IsHtmlSpace(page[p]) && page[p] != '>') {
                ++p;
            }
        }
    }
    return length;
}

// Whether an end tag of the element named name (small letters) starts at page[at]: "</", the
// name in any letter case, then white space, '/' or '>' (or the end of the page).
bool EndTagAt(std::string_view page, std::size_t at, std::string_view name) {
    if (at + 2 + name.size() > page.size() || page[at] != '<' || page[at + 1] != '/' ||
        !StartsWithIgnoringAsciiCase(page.substr(at + 2), name)) {
        return false;
    }
    const std::size_t after = at + 2 + name.size();
    return after == page.size() || IsHtmlSpace(page[after]) || page[after] == '/' ||
           page[after] == '>';
}

// Whether a start tag of the element named name starts at page[at].
bool StartTagAt(std::string_view page, std::size_t at, std::string_view name) {
    if (at + 1 + name.size() > page.size() || page[at] != '<' ||
        !StartsWithIgnoringAsciiCase(page.substr(at + 1), name)) {
        return false;
    }
    const std::size_t after = at + 1 + name.size();
    return after == page.size() || IsHtmlSpace(page[after]) || page[after] == '/' ||
           page[after] == '>';
}

// The first end tag of name at or after from: where it starts, or page.size() when none.
std::size_t NextEndTag(std::string_view page, std::size_t from, std::string_view name) {
    for (std::size_t at = page.find("</", from); at != std::string_view::npos;
         at = page.find("</", at + 2)) {
        if (EndTagAt(page, at, name)) {
            return at;
        }
    }
    return page.size();
}

// Past the end tag that starts at page[at] ("</" and a name); page.size() for at == page.size(),
// where NextEndTag says it found none.
std::size_t PastEndTag(std::string_view page, std::size_t at) {
    TTagName name;
    return at >= page.size() ? page.size() : TagEnd(page, at + 2, name);
}

// Past the end tag of a template that opened before from, nested templates counted; page.size()
// when it is not closed.
std::size_t PastTemplate(std::string_view page, std::size_t from) {
    constexpr std::string_view Name = "template";
    int depth = 1;
    for (std::size_t at = page.find('<', from); at != std::string_view::npos;
         at = page.find('<', at + 1)) {
        if (StartTagAt(page, at, Name)) {
            ++depth;
        } else if (EndTagAt(page, at, Name) && --depth == 0) {
            return PastEndTag(page, at);
        }
    }
    return page.size();
}

// Writes the text a reader sees: bytes and separations between words.
class TReaderTextWriter {
  public:
    explicit TReaderTextWriter(std::size_t expected) : Out(expected + 1, '\0') {}

    // Appends text read as an element's text: white space separates, character references are
    // decoded, zero bytes are dropped.
    void Text(std::string_view text) {
        const char* in = text.data();
        const std::size_t length = text.size();
        // Out keeps room for what is left of text (and a blank) after every step below, so a
        // block of sixteen bytes may be stored whole while that many are left.
        Reserve(length);
        char* out = Out.data();
        std::size_t used = Used;
        bool blank = EndsInBlank;
        std::size_t p = 0;
        while (p < length) {
#if defined(__SSE2__)
            if (p + 16 <= length) {
                // The bytes up to the first that is not shown as it stands: a reference's '&', a
                // zero byte, white space other than a blank, or a blank after a blank.
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p));
                const __m128i blanks = _mm_cmpeq_epi8(block, _mm_set1_epi8(' '));
                const __m128i others =
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')),
                                              _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\f')),
                                              _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
                const __m128i rare = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')),
                                                  _mm_cmpeq_epi8(block, _mm_setzero_si128()));
                const __m128i stops = _mm_or_si128(
                    _mm_or_si128(others, rare), _mm_and_si128(blanks, _mm_slli_si128(blanks, 1)));
                const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
                const std::size_t plain =
                    blank && in[p] == ' '
                        ? 0
                        : (mask == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(mask)));
                if (plain > 0) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used), block);
                    used += plain;
                    p += plain;
                    blank = in[p - 1] == ' ';
                    continue;
                }
            }
#endif
            // One byte: without a branch on it, a text byte is written as it is, a white space
            // byte as a blank that the next one overwrites when the text already ends in one.
            const auto c = static_cast<unsigned char>(in[p]);
            if (Rare[c]) [[unlikely]] {
                Used = used;
                EndsInBlank = blank;
                p = RareAt(text, p) + 1;
                out = Out.data();
                used = Used;
                blank = EndsInBlank;
                continue;
            }
            const bool space = Blanks[c];
            out[used] = static_cast<char>(Shown[c]);
            used += space && blank ? 0 : 1;
            blank = space;
            ++p;
        }
        Used = used;
        EndsInBlank = blank;
    }

    // The words before and after are separate.
    void Separate() {
        if (!EndsInBlank) {
            Reserve(0);
            Out[Used++] = ' ';
            EndsInBlank = true;
        }
    }

    std::string Take() {
        Out.resize(Used > 0 && Out[Used - 1] == ' ' ? Used - 1 : Used);
        return std::move(Out);
    }

  private:
    // White space of HTML, shown as a blank.
    static constexpr std::array<bool, 256> Blanks = [] {
        std::array<bool, 256> blanks{};
        for (const unsigned char c : {' ', '\t', '\n', '\f', '\r'}) {
            blanks[c] = true;
        }
        return blanks;
    }();
    // How each byte is shown: itself, or a blank for white space.
    static constexpr std::array<unsigned char, 256> Shown = [] {
        std::array<unsigned char, 256> shown{};
        for (std::size_t c = 0; c < shown.size(); ++c) {
            shown[c] = Blanks[c] ? ' ' : static_cast<unsigned char>(c);
        }
        return shown;
    }();
    // Bytes handled one at a time: a reference's '&' and the zero byte, which is dropped.
    static constexpr std::array<bool, 256> Rare = [] {
        std::array<bool, 256> rare{};
        rare[static_cast<unsigned char>('&')] = true;
        rare[0] = true;
        return rare;
    }();

    // Room for bytes more bytes and a blank.
    void Reserve(std::size_t bytes) {
        const std::size_t needed = Used + bytes + 2;
        if (needed > Out.size()) {
            Out.resize(std::max(needed, Out.size() + Out.size() / 2 + 16));
        }
    }

    // Handles the rare byte at text[p]; returns the index of the last byte it used.
    std::size_t RareAt(std::string_view text, std::size_t p) {
        if (text[p] == '\0') {
            return p;
        }
        const std::size_t used = DecodeTextReferenceAt(text, p + 1, Decoded);
        if (used == 0) {
            Append("&");
            return p;
        }
        if (Decoded == NoBreakSpace ||
            (Decoded.size() == 1 && Blanks[static_cast<unsigned char>(Decoded[0])])) {
            Separate();
        } else {
            Reserve(Decoded.size() + (text.size() - p));
            Append(Decoded);
        }
        return p + used;
    }

    void Append(std::string_view bytes) {
        Reserve(bytes.size());
        std::memcpy(Out.data() + Used, bytes.data(), bytes.size());
        Used += bytes.size();
        EndsInBlank = false;
    }

    std::string Out;
    std::size_t Used = 0;
    // Out ends in a blank, or is empty: white space next adds nothing.
    bool EndsInBlank = true;
    std::string Decoded;
};

}  // namespace

std::size_t DecodeTextReferenceAt(std::string_view text, std::size_t at, std::string& out) {
    const std::string_view rest = text.substr(std::min(at, text.size()));
    // Most references match no entry: their first byte rules nearly every entry out at once.
    const char first = rest.empty() ? '\0' : AsciiLower(rest.front());
    for (const TEntity& entity : Entities) {
        if (entity.Name.front() == first && StartsWithIgnoringAsciiCase(rest, entity.Name)) {
            out.assign(entity.Replacement);
            return entity.Name.size();
        }
    }
    out.clear();
    return DecodeCharRefAt(text, at, out);
}

TMarkupSpan MarkupSpanAt(std::string_view page, std::size_t at) {
    const std::size_t length = page.size();
    TMarkupSpan span;
    if (at + 1 >= length) {
        return span;
    }
    const char next = page[at + 1];
    const auto pastGreater = [&](std::size_t from) {
        const std::size_t close = page.find('>', from);
        return close == std::string_view::npos ? length : close + 1;
    };
    TTagName name;
    if (next == '!') {
        span.IsMarkup = true;
        if (page.substr(at + 2, 2) == "--") {
            // From just after "<!" on, so that "<!-->" and "<!--->" close at once.
            const std::size_t close = page.find("-->", at + 2);
            span.End = close == std::string_view::npos ? length : close + 3;
        } else {
            span.End = pastGreater(at + 2);
        }
        return span;
    }
    if (next == '?') {
        span.IsMarkup = true;
        span.End = pastGreater(at + 2);
        return span;
    }
    if (next == '/') {
        if (at + 2 >= length) {
            return span;
        }
        span.IsMarkup = true;
        if (page[at + 2] == '>') {
            span.End = at + 3;
        } else if (IsAsciiLetter(page[at + 2])) {
            span.End = TagEnd(page, at + 2, name);
            const THtmlElementKind kind = HtmlElementKindOf(name.View());
            span.Kind = SeparatesWords(kind) ? THtmlElementKind::Block : THtmlElementKind::Inline;
        } else {
            span.End = pastGreater(at + 2);
        }
        return span;
    }
    if (!IsAsciiLetter(next)) {
        return span;
    }
    span.IsMarkup = true;
    span.End = TagEnd(page, at + 1, name);
    span.Kind = HtmlElementKindOf(name.View());
    switch (span.Kind) {
        case THtmlElementKind::HiddenRawText: {
            span.End = PastEndTag(page, NextEndTag(page, span.End, name.View()));
            span.Kind = THtmlElementKind::Inline;
            break;
        }
        case THtmlElementKind::HiddenMarkup:
            span.End = PastTemplate(page, span.End);
            span.Kind = THtmlElementKind::Inline;
            break;
        case THtmlElementKind::SeparateRawText: {
            span.TextBegin = span.End;
            span.TextEnd = NextEndTag(page, span.End, name.View());
            span.End = PastEndTag(page, span.TextEnd);
            break;
        }
        case THtmlElementKind::Inline:
        case THtmlElementKind::Block:
            break;
    }
    return span;
}

std::string PreparePageText(std::string_view page) {
    TReaderTextWriter writer(page.size());
    const std::size_t length = page.size();
    std::size_t p = 0;
    while (p < length) {
        const void* found = std::memchr(page.data() + p, '<', length - p);
        const std::size_t open =
            found == nullptr
                ? length
                : static_cast<std::size_t>(static_cast<const char*>(found) - page.data());
        writer.Text(page.substr(p, open - p));
        if (open == length) {
            break;
        }
        const TMarkupSpan span = MarkupSpanAt(page, open);
        if (!span.IsMarkup) {
            writer.Text("<");
            p = open + 1;
            continue;
        }
        if (SeparatesWords(span.Kind)) {
            writer.Separate();
        }
        if (span.Kind == THtmlElementKind::SeparateRawText) {
            writer.Text(page.substr(span.TextBegin, span.TextEnd - span.TextBegin));
            writer.Separate();
        }
        p = span.End;
    }
    return writer.Take();
}

bool MayJoinAcrossMarkup(std::string_view page, std::string_view needle, bool asciiCaseless) {
    if (needle.size() < 2) {
        return false;
    }
    const auto same = [asciiCaseless](char a, char b) {
        return asciiCaseless ? AsciiLower(a) == AsciiLower(b) : a == b;
    };
    // The bytes that end a part of the needle's start shorter than the needle.
    std::array<bool, 256> endsAPart{};
    for (std::size_t k = 0; k + 1 < needle.size(); ++k) {
        endsAPart[static_cast<unsigned char>(needle[k])] = true;
        if (asciiCaseless) {
            endsAPart[static_cast<unsigned char>(AsciiUpper(needle[k]))] = true;
            endsAPart[static_cast<unsigned char>(AsciiLower(needle[k]))] = true;
        }
    }
    const std::size_t length = page.size();
    const std::size_t budget = 4 * length + 4096;
    std::size_t work = 0;
    // Whether the needle from its byte rest on follows the markup at page[open].
    const auto continuesAt = [&](std::size_t open, std::size_t rest) {
        std::size_t p = open;
        while (rest < needle.size()) {
            if (p >= length) {
                return false;
            }
            if (page[p] == '<') {
                const TMarkupSpan span = MarkupSpanAt(page, p);
                work += span.End - p;
                if (!span.IsMarkup || SeparatesWords(span.Kind)) {
                    return false;
                }
                p = span.End;
                continue;
            }
            if (!same(page[p], needle[rest])) {
                return false;
            }
            ++p;
            ++rest;
            ++work;
        }
        return true;
    };
    // Whether the needle's first k bytes stand right before page[open] and the rest follows.
    const auto joinsWithPart = [&](std::size_t open, std::size_t k) {
        bool partBefore = true;
        for (std::size_t i = 0; i < k && partBefore; ++i) {
            partBefore = same(page[open - k + i], needle[i]);
        }
        work += k;
        return partBefore && continuesAt(open, k);
    };
    // For a needle of at most 64 bytes, the parts each byte may end: bit k - 1 of partsEndedBy[b]
    // is set when byte b may stand for the needle's byte k - 1 (k < the needle's length).
    constexpr std::size_t MaskedNeedle = 64;
    std::array<std::uint64_t, 256> partsEndedBy{};
    if (needle.size() <= MaskedNeedle) {
        for (std::size_t k = 1; k < needle.size(); ++k) {
            const char c = needle[k - 1];
            const std::uint64_t part = std::uint64_t{1} << (k - 1);
            partsEndedBy[static_cast<unsigned char>(c)] |= part;
            if (asciiCaseless) {
                partsEndedBy[static_cast<unsigned char>(AsciiUpper(c))] |= part;
                partsEndedBy[static_cast<unsigned char>(AsciiLower(c))] |= part;
            }
        }
    }
    // Whether the '<' at page[open] may join the needle: true also when the budget is spent. Each
    // part length k up to the needle's counts as a step of work, whether it is tried or not.
    // Called only where the byte before the '<' ends a part (endsAPart).
    const auto joinsAt = [&](std::size_t open) {
        const auto before = static_cast<unsigned char>(page[open - 1]);
        const std::size_t parts = std::min(needle.size() - 1, open);
        if (needle.size() <= MaskedNeedle) {
            work += parts;
            std::uint64_t ended = partsEndedBy[before];
            if (parts < 64) {
                ended &= (std::uint64_t{1} << parts) - 1;
            }
            for (; ended != 0; ended &= ended - 1) {
                if (joinsWithPart(open, static_cast<std::size_t>(__builtin_ctzll(ended)) + 1)) {
                    return true;
                }
            }
            return work > budget;
        }
        for (std::size_t k = 1; k <= parts; ++k) {
            ++work;
            if (same(page[open - 1], needle[k - 1]) && joinsWithPart(open, k)) {
                return true;
            }
        }
        return work > budget;
    };
    // Every '<' from page[1] on, in order. A page has a tag every few dozen bytes: sixteen bytes
    // are compared at a time rather than searched for the next '<' each time.
    std::size_t at = 1;
#if defined(__SSE2__)
    const __m128i tagOpen = _mm_set1_epi8('<');
    for (; at + 16 <= length; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page.data() + at));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, tagOpen)));
             mask != 0; mask &= mask - 1) {
            const std::size_t open = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (endsAPart[static_cast<unsigned char>(page[open - 1])] && joinsAt(open)) {
                return true;
            }
        }
    }
#endif
    for (; at < length; ++at) {
        if (page[at] == '<' && endsAPart[static_cast<unsigned char>(page[at - 1])] && joinsAt(at)) {
            return true;
        }
    }
    return false;
}
