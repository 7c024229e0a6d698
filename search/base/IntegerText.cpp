/*
 * Parses integers by trimming blanks, reading one sign, choosing base 16 for "$" or "0x", then
 * adding up digits in 64 bits with a range check after each one.
 */
#include "search/base/IntegerText.h"

#include <cstdint>
#include <limits>

#include "crawler/PercentEscapes.h"
#include "search/base/Blank.h"

std::optional<int> ParseIntegerText(std::string_view text) {
    text = TrimSpacesAndTabs(text);
    bool negative = false;
    // The sign precedes the base mark, so "-$10" gives -16 while "$-10" fails at its '-'.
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
    // A sign or base mark without digits, such as "0x" or "-", spells no integer.
    if (text.empty()) {
        return std::nullopt;
    }
    // One past int's largest value, so that the most negative int is accepted too.
    const std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} + (negative ? 1 : 0);
    std::int64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        // One digit table serves both bases; a digit not below base fails, so decimal "1a" is
        // rejected.
        if (digit < 0 || digit >= base) {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checked after every digit, value never exceeds 2^31 before the next product;
        // "-2147483648" reaches the limit and passes, "2147483648" fails.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

int IntegerTextOr(std::string_view text, int fallback) {
    return ParseIntegerText(text).value_or(fallback);
}
