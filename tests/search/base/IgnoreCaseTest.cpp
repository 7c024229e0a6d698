/*
 * Checks the ignore-case helpers against each other and against a plain model. EqualIgnoringCase
 * and CompareIgnoringCase must agree on every pair of single bytes. Strings are ordered by their
 * bytes, with ASCII letters folded to small letters and bytes above 0x7F compared unsigned and
 * unfolded. TLessIgnoringCase must make a std::set keep just one spelling of each name.
 */
#include "search/base/IgnoreCase.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// CompareIgnoringCase is checked only by the sign of its result, so any negative or positive size
// passes.
int Sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

bool IsAsciiLetter(int byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

TEST(IgnoreCaseTest, OnlyAsciiLettersOfTheOtherCaseAreEqual) {
    // All 65,536 pairs of byte values, including 0 and the bytes above 0x7F.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string left(1, static_cast<char>(a));
            const std::string right(1, static_cast<char>(b));
            // Flipping bit 0x20 gives a letter's other case, e.g. 'A' (0x41) ^ 0x20 = 'a' (0x61).
            // The IsAsciiLetter check keeps pairs such as '@' (0x40) and '`' (0x60) unequal,
            // though they differ in that bit too.
            const bool expected = a == b || (IsAsciiLetter(a) && (a ^ 0x20) == b);
            ASSERT_EQ(EqualIgnoringCase(left, right), expected) << a << " " << b;
            ASSERT_EQ(CompareIgnoringCase(left, right) == 0, expected) << a << " " << b;
        }
    }
}

TEST(IgnoreCaseTest, OrdersByFoldedUnsignedBytesThenByLength) {
    const struct {
        std::string_view A;
        std::string_view B;
        int Expected;  // sign of CompareIgnoringCase(A, B)
    } cases[] = {
        {"", "", 0},
        {"Page", "pAGE", 0},
        {"abc", "ABD", -1},
        {"ABC", "abd", -1},
        {"a", "ab", -1},
        {"AB", "a", 1},
        // Letters fold to small letters, so the bytes between 'Z' and 'a' sort before letters.
        {"Z", "[", 1},
        {"_", "a", -1},
        {"_", "A", -1},
        // Bytes above 0x7F compare as unsigned values and are not folded.
        {"\xC9", "\xE9", -1},
        {"\x80", "z", 1},
        {"http://Site/a", "HTTP://site/B", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(CompareIgnoringCase(c.A, c.B)), c.Expected) << c.A << " / " << c.B;
        // Swapping the operands must flip the sign, so the order is the same from either side.
        EXPECT_EQ(Sign(CompareIgnoringCase(c.B, c.A)), -c.Expected) << c.B << " / " << c.A;
        EXPECT_EQ(EqualIgnoringCase(c.A, c.B), c.Expected == 0) << c.A << " / " << c.B;
    }
}

TEST(IgnoreCaseTest, SortedSetKeepsTheFirstSpellingOfEachName) {
    std::set<std::string, TLessIgnoringCase> names;
    // std::set::insert keeps the element already there when a new key compares equivalent. So
    // "beta", inserted first, stays and "BETA" and "Beta" are dropped; "Alpha" likewise wins over
    // "alpha".
    for (const char* name : {"beta", "Alpha", "BETA", "alpha", "gamma", "Beta"}) {
        names.insert(name);
    }
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

}  // namespace
