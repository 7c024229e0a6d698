#include "crawler/HtmlCharRefs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "crawler/PercentEscapes.h"

namespace {

#include "crawler/HtmlNamedRefs.inc"

constexpr char32_t Replacement = 0xFFFD;

// What 0x80-0x9F stand for in a numeric reference; 0 where the number is kept as it is.
constexpr char32_t Windows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAsciiAlnum(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

const THtmlNamedRef* FindNamed(std::string_view name) {
    const auto* end = HtmlNamedRefs + HtmlNamedRefCount;
    const auto* found = std::lower_bound(
        HtmlNamedRefs, end, name,
        [](const THtmlNamedRef& entry, std::string_view key) { return entry.Name < key; });
    return found != end && found->Name == name ? found : nullptr;
}

// Decodes a numeric reference whose text starts at text[at] == '#' (just after '&'). Returns the
// number of bytes used after the '&', or 0 when no digit follows (the text is then no reference).
std::size_t DecodeNumeric(std::string_view text, std::size_t at, std::string& out) {
    std::size_t i = at + 1;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) {
        ++i;
    }
    const std::size_t digitsStart = i;
    std::uint32_t value = 0;
    bool tooLarge = false;
    while (i < text.size() && (hex ? HexDigitValue(text[i]) >= 0 : IsAsciiDigit(text[i]))) {
        if (!tooLarge) {
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(HexDigitValue(text[i]));
            tooLarge = value > 0x10FFFF;
        }
        ++i;
    }
    if (i == digitsStart) {
        return 0;
    }
    if (i < text.size() && text[i] == ';') {
        ++i;
    }
    char32_t c = value;
    if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
        c = Replacement;
    } else if (value >= 0x80 && value <= 0x9F && Windows1252[value - 0x80] != 0) {
        c = Windows1252[value - 0x80];
    }
    AppendUtf8(out, c);
    return i - at;
}

// Decodes a named reference whose name starts at text[at] (just after '&'): the longest name of
// the table that the text starts with. Returns the number of bytes used, or 0 when none matches
// or when inAttribute forbids decoding a name without ';' in front of '=' or a letter or digit.
std::size_t DecodeNamed(std::string_view text, std::size_t at, bool inAttribute, std::string& out) {
    // Every name is ASCII letters and digits, the ';'-less ones being a prefix of their ';' form:
    // only the whole run of letters and digits can end in ';', any shorter match is a legacy name.
    std::size_t run = at;
    while (run < text.size() && run - at < HtmlNamedRefLongestName && IsAsciiAlnum(text[run])) {
        ++run;
    }
    if (run < text.size() && text[run] == ';') {
        if (const THtmlNamedRef* entry = FindNamed(text.substr(at, run + 1 - at))) {
            out += entry->Text;
            return run + 1 - at;
        }
    }
    for (std::size_t length = run - at; length > 0; --length) {
        const THtmlNamedRef* entry = FindNamed(text.substr(at, length));
        if (entry == nullptr) {
            continue;
        }
        const std::size_t next = at + length;
        if (inAttribute && next < text.size() && (text[next] == '=' || IsAsciiAlnum(text[next]))) {
            return 0;
        }
        out += entry->Text;
        return length;
    }
    return 0;
}

std::string Decode(std::string_view text, bool inAttribute) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        const std::size_t at = amp + 1;
        std::size_t used = 0;
        if (at < text.size()) {
            used = text[at] == '#' ? DecodeNumeric(text, at, out)
                                   : DecodeNamed(text, at, inAttribute, out);
        }
        if (used == 0) {
            out += '&';
        }
        i = at + used;
    }
    return out;
}

}  // namespace

std::string DecodeCharRefsInAttribute(std::string_view value) {
    return Decode(value, true);
}

std::string DecodeCharRefs(std::string_view text) {
    return Decode(text, false);
}

std::size_t DecodeCharRefAt(std::string_view text, std::size_t at, std::string& out) {
    if (at >= text.size()) {
        return 0;
    }
    return text[at] == '#' ? DecodeNumeric(text, at, out) : DecodeNamed(text, at, false, out);
}
