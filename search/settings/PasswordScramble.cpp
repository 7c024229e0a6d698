/*
 * Scrambles the proxy password for the settings file with a three-letter key, by XOR against the
 * repeated key, and writes the result as hexadecimal text.
 */
#include "search/settings/PasswordScramble.h"

#include <cstdlib>

#include "crawler/PercentEscapes.h"

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsValidPasswordKey(std::string_view key) {
    return key.size() == 3 && IsAsciiLetter(key[0]) && IsAsciiLetter(key[1]) &&
           IsAsciiLetter(key[2]);
}

std::string PasswordScrambleKey() {
    const char* configured = std::getenv("SITEWEND_PASSWORD_KEY");
    // A variable that is unset, or is not exactly three ASCII letters, falls back to the built-in
    // key without any report.
    if (configured != nullptr && IsValidPasswordKey(configured)) {
        return configured;
    }
    return std::string(BuiltInPasswordKey);
}

std::string PasswordScramble(std::string_view text, bool encode, std::string_view key) {
    if (!IsValidPasswordKey(key)) {
        key = BuiltInPasswordKey;
    }
    std::string result;
    if (encode) {
        static constexpr char Digits[] = "0123456789ABCDEF";
        result.reserve(text.size() * 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Example: a byte whose XOR with its key byte is 0x2A is written as "2A". Decoding
            // reads "2A" as 0x2A and applies XOR with the same key byte again, which gives back
            // the original byte.
            const auto byte = static_cast<unsigned char>(text[i] ^ key[i % 3]);
            result += Digits[byte >> 4];
            result += Digits[byte & 0x0F];
        }
        return result;
    }
    result.reserve(text.size() / 2);
    // The j + 1 bound stops before a lone last character, so "2A3" decodes to one byte.
    for (std::size_t j = 0; j + 1 < text.size(); j += 2) {
        const int high = HexDigitValue(text[j]);
        const int low = HexDigitValue(text[j + 1]);
        const int value = high >= 0 && low >= 0 ? high * 16 + low : 20;
        result += static_cast<char>(value ^ static_cast<unsigned char>(key[(j / 2) % 3]));
    }
    return result;
}

std::string PasswordScramble(std::string_view text, bool encode) {
    return PasswordScramble(text, encode, PasswordScrambleKey());
}
