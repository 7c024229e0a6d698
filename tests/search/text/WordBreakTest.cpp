/*
 * Checks the character reader behind word limits. CharacterAt reads the UTF-8 character that
 * starts at a byte offset and CharacterBefore reads the one that ends at it, each giving its code
 * point, byte length, class and digit flag, while InsideWordAt says whether an offset splits a
 * word. The tests read every sample both ways and require the same result, treat each byte outside
 * valid UTF-8 as a one-byte word character, and mark offsets to show which punctuation joins a
 * word.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "search/text/WordBreak.h"

namespace {

struct TClassCase {
    std::string Text;  // one character
    TCharacterClass Class;
    bool Digit;
};

TEST(WordBreakTest, ClassifiesCharactersByTheirUnicodeProperties) {
    using enum TCharacterClass;
    // Word takes letters, combining marks, digits, '_' and connectors, but only decimal digits of
    // any script set Digit, so the Roman numeral does not. Space takes U+0085 and no-break spaces
    // as well as ASCII blanks. Controls, dashes, currency signs, the zero-width space and emoji
    // are all Mark.
    const TClassCase cases[] = {
        {"a", Word, false},          {"Z", Word, false},
        {"_", Word, false},          {"7", Word, true},
        {"\u00E9", Word, false},     {"\u0301", Word, false},  // a combining acute accent
        {"\u4E2D", Word, false},     {"\u0663", Word, true},   // an Arabic-Indic digit
        {"\u2167", Word, false},     {"\u203F", Word, false},  // a Roman numeral, a connector
        {" ", Space, false},         {"\t", Space, false},
        {"\n", Space, false},        {"\r", Space, false},
        {"\u0085", Space, false},    {"\u00A0", Space, false},
        {"\u2003", Space, false},    {"\u202F", Space, false},
        {"\u205F", Space, false},    {"\u3000", Space, false},
        {"\u2028", Space, false},    {".", Mark, false},
        {"(", Mark, false},          {"\x01", Mark, false},
        {"\u2014", Mark, false},     {"\u3002", Mark, false},
        {"\uFF0C", Mark, false},     {"\u20AC", Mark, false},
        {"\u00B7", Mark, false},     {"\u200B", Mark, false},  // a zero-width space: no White_Space
        {"\U0001F600", Mark, false},
    };
    for (const TClassCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TCharacter at = CharacterAt(c.Text, 0);
        EXPECT_EQ(at.Length, c.Text.size());
        EXPECT_EQ(at.Class, c.Class);
        EXPECT_EQ(at.Digit, c.Digit);
        // Reading back from the end must find the same single character, so the backward scan has
        // to stop at its lead byte.
        const TCharacter before = CharacterBefore(c.Text, c.Text.size());
        EXPECT_EQ(before.Length, c.Text.size());
        EXPECT_EQ(before.CodePoint, at.CodePoint);
        EXPECT_EQ(before.Class, c.Class);
    }
}

// A byte that starts no valid UTF-8 sequence is a word character of its own, read forwards and
// backwards alike.
TEST(WordBreakTest, ReadsBytesOutsideUtf8AsSingleWordCharacters) {
    const std::string texts[] = {
        "\x80",
        "\xFF",
        "\xC0\xAF",          // overlong
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xE2\x82",          // truncated
        "\xF0\x9F\x98",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        // Every byte of each text is read forwards, and backwards from just after it, so no prefix
        // of a broken sequence is taken as a longer character.
        for (std::size_t at = 0; at < text.size(); ++at) {
            const TCharacter c = CharacterAt(text, at);
            EXPECT_EQ(c.CodePoint, NotUtf8);
            EXPECT_EQ(c.Length, 1U);
            EXPECT_TRUE(c.IsWord());
            const TCharacter b = CharacterBefore(text, at + 1);
            EXPECT_EQ(b.CodePoint, NotUtf8);
            EXPECT_EQ(b.Length, 1U);
        }
    }
    // A valid sequence after stray continuation bytes is still read whole from its end.
    const std::string text = "\x80\x80\xE2\x82\xAC";
    // From the end, the reader finds the lead byte 0xE2 three bytes back and reads the whole
    // sequence, while from offset 2 it stops at one stray continuation byte.
    EXPECT_EQ(CharacterBefore(text, text.size()).CodePoint, U'\u20AC');
    EXPECT_EQ(CharacterBefore(text, 2).Length, 1U);
}

struct TBoundaryCase {
    std::string Text;
    std::string Marked;  // Text with '|' at each boundary inside a word
};

TEST(WordBreakTest, JoinersKeepAWordTogetherOnlyBetweenWordCharacters) {
    // A boundary is marked only where the word goes on at both sides. '.', apostrophes and the
    // middle dot join letters, while ':', ',' and ';' join digits, so "1,000" stays one word but
    // "a,b" and "1,b" split. Doubled or spaced dots and a dash also split.
    const TBoundaryCase cases[] = {
        {"asyncio.gather", "a|s|y|n|c|i|o|.|g|a|t|h|e|r"},
        {"don't", "d|o|n|'|t"},
        {"don\u2019t", "d|o|n|\u2019|t"},
        {"a\u00B7b", "a|\u00B7|b"},
        {"12:30", "1|2|:|3|0"},
        {"1,000", "1|,|0|0|0"},
        {"1;2", "1|;|2"},
        {"a,b", "a,b"},
        {"1,b", "1,b"},
        {"a..b", "a..b"},
        {"a. b", "a. b"},
        {".a.", ".a."},
        {"e\u0301t\u00E9", "e|\u0301|t|\u00E9"},
        {"a b\tc", "a b\tc"},
        {"a\u2014b", "a\u2014b"},
    };
    for (const TBoundaryCase& c : cases) {
        SCOPED_TRACE(c.Text);
        std::string marked;
        for (std::size_t at = 0; at < c.Text.size(); ++at) {
            // '|' goes before the first byte of each character that InsideWordAt accepts.
            // Continuation bytes, of the form 10xxxxxx, are skipped so that a multi-byte character
            // is never split.
            if (InsideWordAt(c.Text, at) &&
                (static_cast<unsigned char>(c.Text[at]) & 0xC0) != 0x80) {
                marked += '|';
            }
            marked += c.Text[at];
        }
        EXPECT_EQ(marked, c.Marked);
        // The start and the end of a text are never inside a word.
        EXPECT_FALSE(InsideWordAt(c.Text, 0));
        EXPECT_FALSE(InsideWordAt(c.Text, c.Text.size()));
    }
}

}  // namespace
