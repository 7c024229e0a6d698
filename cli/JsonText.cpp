/*
 * Turns arbitrary bytes into a JSON string literal in one pass. ASCII bytes are copied or escaped,
 * and at each byte of 0x80 or more Utf8SequenceAt decides whether a whole valid UTF-8 sequence
 * starts there. Such a sequence is copied as it is; otherwise only that one byte is escaped and
 * the scan goes on at the next byte.
 */
#include "cli/JsonText.h"

#include <cstddef>
#include <cstdint>

namespace {

std::string UnicodeEscape(unsigned char byte) {
    static constexpr char Hex[] = "0123456789abcdef";
    return std::string("\\u00") + Hex[byte >> 4] + Hex[byte & 0x0F];
}

// The length of the valid UTF-8 sequence of two to four bytes at text[at], else 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // The length is checked before any byte past the lead is read, so a sequence cut off at the
    // end of text gives 0. The second byte must lie in low..high: after the lead 0xE0, for
    // example, 0x9F is refused because that form would be overlong.
    if (at + length > text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            // A byte that starts no valid sequence, such as a lone continuation byte or 0xC0, is
            // escaped on its own, so a valid sequence right after it still passes through
            // unchanged.
            if (const std::size_t length = Utf8SequenceAt(bytes, i)) {
                out.append(bytes.substr(i, length));
                i += length;
            } else {
                out += UnicodeEscape(c);
                ++i;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += UnicodeEscape(c);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}
