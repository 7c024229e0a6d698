/*
 * Parses a signed decimal or hexadecimal int from text, rejecting any text that is not wholly one
 * number within int's range.
 */
#include "search/IntegerText.h"

#include <cstdint>
#include <limits>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Any other byte gets 99, above every base, so the digit >= base test rejects it.
    return 99;
}

}  // namespace

std::optional<int> ParseIntegerText(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    // The sign must come before the '$' or 0x prefix with no blank between them; "-0x10" gives
    // -16.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // One past int's largest value, so that the most negative int is accepted too.
    const std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} + (negative ? 1 : 0);
    std::int64_t value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c);
        if (digit >= base) {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checked after each digit, value never exceeds limit, so the next value * 16 + 15 cannot
        // overflow int64; "-$80000000" equals the limit 2147483648 and gives the most negative
        // int.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

int IntegerTextOr(std::string_view text, int fallback) {
    return ParseIntegerText(text).value_or(fallback);
}
