/*
 * Tests HitContextOf, which picks word-based context around a byte range of a text, and
 * ContextTextBefore and ContextTextAfter, which turn the returned THitContext into the strings
 * shown beside the hit. Each test runs a table of cases. It finds the hit with find, calls
 * HitContextOf with the word counts, and compares both strings and the context's flags. The first
 * table covers word edges, attached punctuation and white space. The second covers the 64-byte cap
 * on words and runs, and checks that a cut never splits a UTF-8 character.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "search/text/HitContext.h"

namespace {

// One row of the word-edge table; Name labels the row in failure output through SCOPED_TRACE.
struct TContextCase {
    std::string Name;
    std::string Text;  // holds Hit once
    std::string Hit;
    // Words asked for on each side of the hit; a negative count gives empty context on that side,
    // as the negative-count row expects.
    int WordsBefore;
    int WordsAfter;
    std::string Before;  // ContextTextBefore
    std::string After;   // ContextTextAfter
};

// Uses the first occurrence of Hit; EXPECT_NE records a failure without stopping, so a row only
// means something when Text holds Hit.
THitContext ContextOfHit(const TContextCase& c) {
    const std::size_t start = c.Text.find(c.Hit);
    EXPECT_NE(start, std::string::npos);
    return HitContextOf(c.Text, start, start + c.Hit.size(), c.WordsBefore, c.WordsAfter);
}

// The context around a hit, as the results page and the command line show it between "... " and
// " ...": words with the punctuation attached to them, white space as it stands between them.
TEST(HitContextTest, ShowsWordsWithTheirPunctuationAsThePageHasThem) {
    // Shared text for the punctuation rows, where commas, brackets and the final full stop stay
    // attached to their words.
    const std::string sentence = "Use VACUUM, ANALYZE (WAL) here.";
    // Before ends where the hit starts and After starts where it ends, so blanks beside the hit
    // belong to them; a hit that already takes its trailing blank, as in the last row, leaves
    // nothing to show at zero words.
    const TContextCase cases[] = {
        {"plain words", "one two MATCH three four", "MATCH", 1, 1, "two ", " three"},
        {"more words than the text has", "one two MATCH three four", "MATCH", 5, 5, "one two ",
         " three four"},
        {"words with their commas", sentence, "ANALYZE", 1, 1, "VACUUM, ", " (WAL)"},
        {"no words, no blanks", sentence, "ANALYZE", 0, 0, "", ""},
        {"the hit's own brackets", sentence, "WAL", 0, 0, "(", ")"},
        {"brackets and full stop", sentence, "WAL", 1, 1, "ANALYZE (", ") here."},
        {"the last word's full stop", sentence, "here", 1, 1, "(WAL) ", "."},
        {"the first word", sentence, "Use", 3, 1, "", " VACUUM,"},
        {"the rest of the hit's word", "a kingfisher b", "fish", 0, 0, "king", "er"},
        {"nothing with negative counts", "a kingfisher b", "fish", -1, -1, "", ""},
        {"a dotted name is one word", "x asyncio.gather MATCH y", "MATCH", 1, 0, "asyncio.gather ",
         ""},
        {"a hit in a dotted name", "call asyncio.gather(tasks) now", "gather", 1, 1,
         "call asyncio.", "(tasks)"},
        {"a hit before the dot", "call asyncio.gather(tasks) now", "asyncio", 0, 0, "", ".gather("},
        {"an apostrophe, a decimal point, a time", "don't 3.14 12:30 MATCH", "MATCH", 3, 0,
         "don't 3.14 12:30 ", ""},
        {"two dots break a word", "end..start MATCH", "MATCH", 1, 0, "..start ", ""},
        {"a thousands comma", "paid 1,000 MATCH", "MATCH", 1, 0, "1,000 ", ""},
        {"a comma between letters", "paid a,b MATCH", "MATCH", 1, 0, ",b ", ""},
        {"an underscore", "x snake_case MATCH", "MATCH", 1, 0, "snake_case ", ""},
        {"a combining mark inside the hit's word", "x re\u0301sume\u0301 y", "sume", 0, 0,
         "re\u0301", "\u0301"},
        {"a no-break space", "one\u00A0two\u00A0MATCH\u00A0three\u00A0four", "MATCH", 1, 0,
         "two\u00A0", ""},
        {"an ideographic space", "一\u3000二\u3000MATCH\u3000三\u3000四", "MATCH", 0, 1, "",
         "\u3000三"},
        {"CJK punctuation without a space", "前文。MATCH，後文。次", "MATCH", 1, 1, "前文。",
         "，後文。"},
        {"CJK punctuation attached", "前文。MATCH，後文。次", "MATCH", 0, 0, "。", "，"},
        {"em dashes", "alpha\u2014MATCH\u2014beta gamma", "MATCH", 1, 1, "alpha\u2014",
         "\u2014beta"},
        {"em dashes attached", "alpha\u2014MATCH\u2014beta gamma", "MATCH", 0, 0, "\u2014",
         "\u2014"},
        {"tabs", "one\ttwo\tMATCH\tthree\tfour", "MATCH", 1, 1, "two\t", "\tthree"},
        {"no white space at the outer edges", " \t one MATCH two \n ", "MATCH", 3, 3, "one ",
         " two"},
        {"marks beyond the last word", "(one) MATCH two!!", "MATCH", 3, 3, "(one) ", " two!!"},
        {"a hit ending in a blank", "x MATCH (y) z", "MATCH ", 0, 0, "", ""},
    };
    // Each row is checked for its two strings and for flag rules that hold in every row.
    for (const TContextCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::size_t start = c.Text.find(c.Hit);
        const std::size_t end = start + c.Hit.size();
        const THitContext context = ContextOfHit(c);
        EXPECT_EQ(ContextTextBefore(c.Text, start, context), c.Before);
        EXPECT_EQ(ContextTextAfter(c.Text, end, context), c.After);
        // MoreBefore must be true exactly when the context starts after the text's first byte, and
        // MoreAfter exactly when it ends before the text's last byte.
        EXPECT_EQ(context.MoreBefore, context.Start > 0);
        EXPECT_EQ(context.MoreAfter, context.End < c.Text.size());
        // No row here has a word or run longer than the cap, so neither side may be marked cut.
        EXPECT_FALSE(context.CutBefore);
        EXPECT_FALSE(context.CutAfter);
    }
}

// An empty hit stands between two characters; inside a word it shows that word.
TEST(HitContextTest, AnEmptyHitInsideAWordShowsTheWord) {
    // Offset 4 falls between "wo" and "rd", and both context counts are zero.
    const std::string text = "x word, y";
    const THitContext context = HitContextOf(text, 4, 4, 0, 0);
    // Even with zero words asked for, the hit's own word is shown, with its comma attached on the
    // right.
    EXPECT_EQ(ContextTextBefore(text, 4, context), "wo");
    EXPECT_EQ(ContextTextAfter(text, 4, context), "rd,");
}

// One row of the cap table. The hit is always the five-byte "MATCH", so the loop sets end to start
// plus 5. A true Cut flag pairs with "..." in the expected string on that side.
struct TCapCase {
    std::string Name;
    std::string Text;  // holds the hit "MATCH" once
    int WordsBefore;
    int WordsAfter;
    std::string Before;  // ContextTextBefore
    std::string After;   // ContextTextAfter
    bool MoreBefore;
    bool CutBefore;
    bool MoreAfter;
    bool CutAfter;
};

// Joins count copies of piece; a count of zero or less gives an empty string.
std::string Repeated(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(HitContextTest, CapsWordsAndRunsWithoutSplittingUtf8) {
    // a64 is exactly the cap: the first row shows it whole, while a 65-byte word loses its
    // outermost byte and gains "...".
    const std::string a64(64, 'a');
    const std::string han = "\xE4\xB8\xAD";         // a three-byte letter
    const std::string euro = "\xE2\x82\xAC";        // a three-byte symbol
    const std::string smile = "\xF0\x9F\x98\x80";   // a four-byte symbol
    const std::string bigHan = "\xF0\xA0\x80\x80";  // a four-byte letter
    // In the two-byte row, 40 letters and "x" make 81 bytes, so 31 letters (62 bytes) plus "x"
    // give 63 bytes. In the "no context words" row, MoreBefore is true but CutBefore is false,
    // because a cut is only marked on text that is shown. Where the whole text is shown, as in
    // "the hit's own word at the edges", both More flags are false and no "..." appears.
    const TCapCase cases[] = {
        {"64 bytes are shown whole", "z " + a64 + " MATCH " + a64 + " z", 1, 1, a64 + " ",
         " " + a64, true, false, true, false},
        {"65 bytes are cut", "z a" + a64 + " MATCH " + a64 + "a z", 1, 1, "..." + a64 + " ",
         " " + a64 + "...", true, true, true, true},
        {"the hit's own word", "x " + a64 + "aMATCHa" + a64 + " x", 3, 3, "..." + a64, a64 + "...",
         true, true, true, true},
        {"the hit's own word at the edges", a64 + "MATCH" + a64, 0, 0, a64, a64, false, false,
         false, false},
        {"no context words, no cut", "a" + a64 + "MATCH", -1, -1, "", "", true, false, false,
         false},
        {"a cut word ends the context", "one two " + a64 + "a three MATCH", 5, 0,
         "..." + a64 + " three ", "", true, true, false, false},
        {"long runs of white space and marks",
         "x" + std::string(100, ' ') + "MATCH" + std::string(100, ',') + "y", 3, 3,
         "..." + std::string(64, ' '), std::string(64, ',') + "...", true, true, true, true},
        {"marks inside the hit's reach", "w ." + std::string(70, '!') + "MATCH", 2, 0,
         "..." + std::string(64, '!'), "", true, true, false, false},
        {"attached marks", "y " + std::string(70, '(') + "MATCH" + std::string(70, ')') + " y", 0,
         0, "..." + std::string(64, '('), std::string(64, ')') + "...", true, true, true, true},
        {"attached marks of the farthest word",
         "y " + std::string(70, '(') + "w MATCH w" + std::string(70, ')') + " y", 1, 1,
         "..." + std::string(64, '(') + "w ", " w" + std::string(64, ')') + "...", true, true, true,
         true},
        // 30 three-byte letters: 64 bytes would end one byte into a character, so 63 are shown.
        {"three-byte letters", Repeated(han, 30) + "MATCH" + Repeated(han, 30), 3, 3,
         "..." + Repeated(han, 21), Repeated(han, 21) + "...", true, true, true, true},
        {"three-byte marks", "x " + Repeated(euro, 30) + "MATCH" + Repeated(euro, 30) + " x", 0, 0,
         "..." + Repeated(euro, 21), Repeated(euro, 21) + "...", true, true, true, true},
        // Four-byte characters fill 64 bytes exactly.
        {"four-byte letters", Repeated(bigHan, 20) + "MATCH" + Repeated(bigHan, 20), 3, 3,
         "..." + Repeated(bigHan, 16), Repeated(bigHan, 16) + "...", true, true, true, true},
        {"four-byte marks", Repeated(smile, 20) + "MATCH" + Repeated(smile, 20), 3, 3,
         "..." + Repeated(smile, 16), Repeated(smile, 16) + "...", true, true, true, true},
        // Before the hit: 40 two-byte letters and "x"; 64 bytes would start inside a character.
        {"two-byte letters", Repeated("\xC3\xA9", 40) + "xMATCH", 3, 3,
         "..." + Repeated("\xC3\xA9", 31) + "x", "", true, true, false, false},
        // Bytes that form no UTF-8 are word characters of one byte each, cut at 64.
        {"continuation bytes without a lead", std::string(100, '\x80') + "MATCH", 3, 3,
         "..." + std::string(64, '\x80'), "", true, true, false, false},
        {"a truncated sequence", "x \xE2\x82MATCH\xE2\x82 x", 0, 0, "\xE2\x82", "\xE2\x82", true,
         false, true, false},
    };
    for (const TCapCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // ASSERT_NE ends the whole test on a missing hit, so no row goes on with npos as its
        // start.
        const std::size_t start = c.Text.find("MATCH");
        ASSERT_NE(start, std::string::npos);
        const std::size_t end = start + 5;
        const THitContext context = HitContextOf(c.Text, start, end, c.WordsBefore, c.WordsAfter);
        EXPECT_EQ(ContextTextBefore(c.Text, start, context), c.Before);
        EXPECT_EQ(ContextTextAfter(c.Text, end, context), c.After);
        // MoreBefore and CutBefore are separate: "64 bytes are shown whole" has more text before
        // but no cut and no "...".
        EXPECT_EQ(context.MoreBefore, c.MoreBefore);
        EXPECT_EQ(context.CutBefore, c.CutBefore);
        EXPECT_EQ(context.MoreAfter, c.MoreAfter);
        EXPECT_EQ(context.CutAfter, c.CutAfter);
        // The context never shrinks into the hit: Start lies at or before the hit's first byte and
        // End at or after its end.
        EXPECT_LE(context.Start, start);
        EXPECT_GE(context.End, end);
    }
}

}  // namespace
