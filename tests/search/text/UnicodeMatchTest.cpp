/*
 * Checks that the page matcher finds hits by characters rather than bytes: case folding across
 * scripts, Unicode letter and digit classes, whole-word limits, and texts holding invalid UTF-8,
 * each run once with the JIT and once with the interpreter. Each parameterized case compiles a
 * TQuerySet built by SetOf, runs ExecPattern from offset 0, rebuilds the text with the hit
 * bracketed from MatchVector, and then checks that MatchPage and TestOutcome agree. Further tests
 * walk several queries through a text, with LastQuery naming the query of each hit, and check
 * capture groups and compile errors. The rest check the text that is searched after stripping,
 * reference decoding and charset conversion.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/text/PageMatcher.h"
#include "search/text/PageText.h"
#include "search/text/QuerySet.h"

using namespace std::literals;
using ::testing::ElementsAre;

namespace {

// Byte strings are printed with control characters and bytes outside UTF-8 sequences escaped, so
// that a failing case shows its invalid sequences.
std::string Printable(std::string_view bytes) {
    // Lower-case digits for the two-character escape, so the byte 0xff prints as \xff.
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        // The lead byte alone fixes the length to check: 0xf0–0xf4 means four bytes, 0xe0–0xef
        // three, 0xc2–0xdf two, and anything else one, so 0xc0, 0xc1 and 0xf5 and above never
        // start a kept sequence.
        const std::size_t length = u >= 0xf0 && u < 0xf5   ? 4
                                   : u >= 0xe0 && u < 0xf0 ? 3
                                   : u >= 0xc2 && u < 0xe0 ? 2
                                                           : 1;
        // A sequence is kept only when it fits in the string and each following byte has the form
        // 10xxxxxx. For "\xc3(" the '(' fails that test, so 0xc3 is escaped and '(' is printed as
        // it is.
        bool sequence = length > 1 && i + length <= bytes.size();
        for (std::size_t k = 1; sequence && k < length; ++k) {
            sequence = (static_cast<unsigned char>(bytes[i + k]) & 0xc0) == 0x80;
        }
        if (sequence) {
            // Valid sequences are copied unchanged, so Cyrillic or Greek text stays readable in
            // the failure output.
            out += bytes.substr(i, length);
            i += length;
        } else if (u < 0x20 || u >= 0x7f) {
            // Control characters, DEL and every byte left over outside a sequence become \xNN, one
            // byte at a time.
            out += "\\x";
            out += Hex[u >> 4];
            out += Hex[u & 15];
            ++i;
        } else {
            out += static_cast<char>(u);
            ++i;
        }
    }
    return out;
}

// Hands each name back unchanged as a std::string; every matcher in these tests is built with it.
std::string NoConstant(std::string_view name) {
    return std::string(name);
}

// One search of one text: the queries and options, and the text with the first hit the matcher
// returns put in brackets ("" when there is none). No text holds a bracket of its own.
struct TFirstHitCase {
    std::vector<std::string> Queries;
    bool IsRegex = false;
    bool MatchCase = true;
    bool WholeWords = false;
    std::string Text;
    // Empty exactly when the matcher must report no hit; the test also uses this emptiness as the
    // expected outcome of MatchPage and TestOutcome.
    std::string Marked;
};

// Names a case in gtest output: the mode, any option that differs from the defaults, each query
// and the text, all passed through Printable.
std::ostream& operator<<(std::ostream& out, const TFirstHitCase& c) {
    out << (c.IsRegex ? "regex" : "plain") << (c.MatchCase ? "" : " any case")
        << (c.WholeWords ? " whole words" : "");
    for (const std::string& query : c.Queries) {
        out << " «" << Printable(query) << "»";
    }
    return out << " in «" << Printable(c.Text) << "»";
}

// Copies the four fields into a freshly constructed TQuerySet.
TQuerySet SetOf(const std::vector<std::string>& queries, bool isRegex, bool matchCase,
                bool wholeWords) {
    TQuerySet set;
    set.Queries = queries;
    set.IsRegex = isRegex;
    set.MatchCase = matchCase;
    set.WholeWords = wholeWords;
    return set;
}

// Each case runs with the JIT (true) and with the interpreter (false).
class TUnicodeFirstHitTest : public ::testing::TestWithParam<std::tuple<bool, TFirstHitCase>> {};

TEST_P(TUnicodeFirstHitTest, FindsTheFirstHitInTheTextsCharacters) {
    // The structured binding takes the JIT flag and the case from the tuple that Combine builds.
    const auto& [useJit, c] = GetParam();
    TPageMatcher matcher(NoConstant, useJit);
    // CompileQueries returns an empty optional on success; on failure the matcher's message is
    // streamed into the assertion.
    ASSERT_FALSE(
        matcher.CompileQueries(SetOf(c.Queries, c.IsRegex, c.MatchCase, c.WholeWords)).has_value())
        << matcher.CompileErrorMessage();
    ASSERT_TRUE(matcher.PatternValid());

    std::string marked;
    // Searches from byte offset 0. A result of -1 means no hit, and anything lower counts as a
    // matching error.
    const int result = matcher.ExecPattern(c.Text, 0);
    ASSERT_GE(result, -1) << "match error";
    // A positive result means a hit, and MatchVector()[0] and [1] give its start and end as byte
    // offsets. A hit on "КИЇВ" therefore spans 8 bytes, not 4, because each Cyrillic letter takes
    // two bytes in UTF-8.
    if (result > 0) {
        const auto start = static_cast<std::size_t>(matcher.MatchVector()[0]);
        const auto end = static_cast<std::size_t>(matcher.MatchVector()[1]);
        marked = c.Text.substr(0, start) + "[" + c.Text.substr(start, end - start) + "]" +
                 c.Text.substr(end);
    }
    EXPECT_EQ(Printable(marked), Printable(c.Marked));

    // A page is a hit exactly when the pattern has a hit in it, whichever way the matcher looks
    // (a literal scan for a plain query matching case, the patterns otherwise).
    int messages = 0;
    // The callback counts messages from MatchPage; none are expected for any of these valid
    // queries.
    EXPECT_EQ(matcher.MatchPage(c.Text, [&](const std::string&) { ++messages; }),
              c.Marked.empty() ? TMatchResult::NoHit : TMatchResult::Hit);
    // TestOutcome is given a UTF-8 content type and must reach the same hit or no hit as
    // MatchPage.
    EXPECT_EQ(matcher.TestOutcome(c.Text, "text/plain; charset=utf-8").Result,
              c.Marked.empty() ? TMatchResult::NoHit : TMatchResult::Hit);
    EXPECT_EQ(messages, 0);
}

// The builders fill TFirstHitCase by position as Queries, IsRegex, MatchCase, WholeWords, Text,
// Marked. AnyCase is a plain query that ignores case, and Exact is a plain query that matches
// case.
TFirstHitCase AnyCase(std::string query, std::string text, std::string marked) {
    return {{std::move(query)}, false, false, false, std::move(text), std::move(marked)};
}
TFirstHitCase Exact(std::string query, std::string text, std::string marked) {
    return {{std::move(query)}, false, true, false, std::move(text), std::move(marked)};
}
// Regex and the two word builders match case unless their last argument says otherwise.
TFirstHitCase Regex(std::string query, std::string text, std::string marked,
                    bool matchCase = true) {
    return {{std::move(query)}, true, matchCase, false, std::move(text), std::move(marked)};
}
TFirstHitCase Word(std::string query, std::string text, std::string marked, bool matchCase = true) {
    return {{std::move(query)}, false, matchCase, true, std::move(text), std::move(marked)};
}
TFirstHitCase RegexWord(std::string query, std::string text, std::string marked,
                        bool matchCase = true) {
    return {{std::move(query)}, true, matchCase, true, std::move(text), std::move(marked)};
}

// Combine pairs each case with true and false, so every case runs on the JIT and on the
// interpreter. Case is ignored one character at a time across Cyrillic, Greek and Latin: the
// Kelvin sign U+212A matches 'k', but "straße" does not match "STRASSE" because folding never
// turns one letter into two.
INSTANTIATE_TEST_SUITE_P(
    CaseFolding, TUnicodeFirstHitTest,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(
            AnyCase("київ", "Столиця — КИЇВ.", "Столиця — [КИЇВ]."),
            AnyCase("КИЇВ", "місто київ", "місто [київ]"), AnyCase("ї", "ЇЖАК", "[Ї]ЖАК"),
            Exact("київ", "КИЇВ і Київ", ""), Exact("Київ", "КИЇВ і Київ", "КИЇВ і [Київ]"),
            AnyCase("σοφία", "Η ΣΟΦΊΑ", "Η [ΣΟΦΊΑ]"),
            // Sigma has two lower-case forms; any of the three finds the others.
            AnyCase("ΟΔΟΣ", "η οδος", "η [οδος]"), AnyCase("σ", "ς", "[ς]"),
            AnyCase("ς", "Σ", "[Σ]"), AnyCase("οδοσ", "ΟΔΟΣ", "[ΟΔΟΣ]"), Exact("σ", "Σς", ""),
            Regex("ΟΔΟ[Σ]", "οδος", "[οδος]", false),
            // Simple case folding: the capital sharp s is one letter, "SS" two.
            AnyCase("straße", "STRAẞE", "[STRAẞE]"), AnyCase("STRAẞE", "Straße", "[Straße]"),
            AnyCase("straße", "STRASSE", ""), Exact("straße", "STRAẞE Straße", ""),
            AnyCase("kelvin", "5 \u212Aelvin", "5 [\u212Aelvin]"), AnyCase("Ä", "bär", "b[ä]r"),
            Regex("к[иі]їв", "КИЇВ", "[КИЇВ]", false), Exact("Kyiv", "kyiv KYIV", ""))));

// Classes and '.' count characters. "^.{4}$" matches the four letters of "Київ", while "^.{8}$",
// its number of bytes, does not, and "\bїв" finds no boundary inside the word. \d takes
// Arabic-Indic digits, and [[:alpha:]] and \p{Cyrillic} take letters beyond ASCII.
INSTANTIATE_TEST_SUITE_P(
    LettersAndClasses, TUnicodeFirstHitTest,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(Regex("\\w+", "«Київ»", "«[Київ]»"),
                                         Regex("^.{4}$", "Київ", "[Київ]"),
                                         Regex("^.{8}$", "Київ", ""), Regex("\\bїв", "Київ", ""),
                                         Regex("\\bКиїв\\b", "у Київ, і", "у [Київ], і"),
                                         Regex("\\W", "Київ-Ліс", "Київ[-]Ліс"),
                                         Regex("\\d+", "рік ٢٠٢٤", "рік [٢٠٢٤]"),
                                         Regex("[[:alpha:]]+", "12 Grüße", "12 [Grüße]"),
                                         Regex("\\p{Cyrillic}+", "abc Київ", "abc [Київ]"),
                                         Regex("日本..", "日本語のページ", "[日本語の]ページ"),
                                         // A plain query's '.' is a dot.
                                         Exact("a.b", "axb a.b", "axb [a.b]"))));

// A whole-word hit needs no word character right before or after it, whatever its own first and
// last characters are. So "c++x" and "abc++" are refused although '+' is no word character, and
// '_' and digits count as word characters. For a regular expression the test applies to the whole
// expression, so in "abc" the query "ab|abc" passes over "ab", which a 'c' follows, and takes
// "abc".
INSTANTIATE_TEST_SUITE_P(
    WholeWords, TUnicodeFirstHitTest,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(
            Word("київ", "Київ", "[Київ]", false), Word("київ", "Київщина", "", false),
            Word("київ", "Київщина і Київ", "Київщина і [Київ]", false),
            Word("київ", "передКиїв", "", false), Word("Київ", "(Київ)", "([Київ])"),
            Word("Київ", "Київ.", "[Київ]."), Word("Київ", "Київ_", ""), Word("Київ", "Київ1", ""),
            Word("Київ", "—Київ—", "—[Київ]—"), Word("Київ", "Київ\tі", "[Київ]\tі"),
            Word("ab", "xab ab", "xab [ab]"),
            // Queries that start or end in a character that is no word character.
            Word("c++", "I like c++ and c", "I like [c++] and c"), Word("c++", "c++", "[c++]"),
            Word("c++", "abc++ c++x c++,", "abc++ c++x [c++],"), Word("c++", "c++x", ""),
            Word("+1", "a+1 b +1", "a+1 b [+1]"), Word(".net", "asp.net .net", "asp.net [.net]"),
            Word("a.b", "axb a.b", "axb [a.b]"),
            // Regular expressions: the whole expression stands as a word.
            RegexWord("ки.в", "Київщина, Київ!", "Київщина, [Київ]!", false),
            RegexWord("foo|bar", "foox bar", "foox [bar]"), RegexWord("ab|abc", "abc", "[abc]"),
            RegexWord("\\w+ий", "Новий рік", "[Новий] рік"),
            RegexWord("c\\+\\+", "c++x c++", "c++x [c++]"), RegexWord("^Київ", "Київ", "[Київ]"),
            RegexWord("ї", "Їжак Ї ї", "Їжак [Ї] ї", false))));

// Invalid bytes in the text neither stop a search nor join a hit: a lone 0xff or 0x80, a lead byte
// before '(', an encoded surrogate and a truncated tail are each passed over. In a regular
// expression '.' takes such a byte while \w does not, and "^..$" matches two lone 0xd0 bytes as
// two characters.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8InTheText, TUnicodeFirstHitTest,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(Exact("Київ", "\xff Київ", "\xff [Київ]"),
                          AnyCase("київ", "\xffКИЇВ", "\xff[КИЇВ]"),
                          Exact("Київ", "Ки\xffїв Київ", "Ки\xffїв [Київ]"),
                          AnyCase("київ", "КИ\x80ЇВ київ", "КИ\x80ЇВ [київ]"),
                          Regex("\\w+", "\xc3(abc", "\xc3([abc]"),
                          Regex("abc",
                                "xx\xed\xa0\x80"
                                "abc",
                                "xx\xed\xa0\x80[abc]"),
                          // Each invalid byte reads as one character that is no letter.
                          Regex("к.їв", "К\xffїв Київ", "[К\xffїв] Київ", false),
                          Regex("к\\wїв", "К\xffїв Київ", "К\xffїв [Київ]", false),
                          Regex("^..$", "\xd0\xd0", "[\xd0\xd0]"),
                          Exact("abc", "abc\xe2\x82", "[abc]\xe2\x82"),
                          Word("abc",
                               "\xff"
                               "abc\xfe",
                               "\xff[abc]\xfe"),
                          RegexWord("Ки\\w+", "x\xf0\x9fКиїв", "x\xf0\x9f[Київ]"))));

// --- several queries ------------------------------------------------------------------------

// One search with several queries: every hit walked from the start of the text, as its text and
// the index of the query it answers.
struct TWalkCase {
    std::vector<std::string> Queries;
    bool IsRegex = false;
    bool MatchCase = true;
    bool WholeWords = false;
    std::string Text;
    // Each pair is the hit's text as it stands in Text, keeping the text's case, and the index of
    // its query in Queries.
    std::vector<std::pair<std::string, int>> Hits;
};

// Prints like a first-hit case; the empty Marked is never printed by that operator anyway.
std::ostream& operator<<(std::ostream& out, const TWalkCase& c) {
    return out << TFirstHitCase{c.Queries, c.IsRegex, c.MatchCase, c.WholeWords, c.Text, ""};
}

class TSeveralQueriesTest : public ::testing::TestWithParam<std::tuple<bool, TWalkCase>> {};

TEST_P(TSeveralQueriesTest, WalksTheEarliestHitOfAnyQueryAndNamesItsQuery) {
    const auto& [useJit, c] = GetParam();
    TPageMatcher matcher(NoConstant, useJit);
    // Before any compile, LastQuery reads 0.
    EXPECT_EQ(matcher.LastQuery(), 0);
    ASSERT_FALSE(
        matcher.CompileQueries(SetOf(c.Queries, c.IsRegex, c.MatchCase, c.WholeWords)).has_value())
        << matcher.CompileErrorMessage();
    // The compiled set keeps the queries as given, in order and including empty ones.
    EXPECT_EQ(matcher.Queries().Queries, c.Queries);

    std::vector<std::pair<std::string, int>> hits;
    std::size_t offset = 0;
    // The offset may equal the size so that a hit at the very end can still be found; the cap of
    // 20 hits ends the loop if hits keep repeating.
    while (offset <= c.Text.size() && hits.size() < 20) {
        const int result = matcher.ExecPattern(c.Text, offset);
        ASSERT_GE(result, -1) << "match error";
        if (result < 0) {
            break;
        }
        const auto start = static_cast<std::size_t>(matcher.MatchVector()[0]);
        const auto end = static_cast<std::size_t>(matcher.MatchVector()[1]);
        hits.emplace_back(c.Text.substr(start, end - start), matcher.LastQuery());
        // The next search starts at the hit's end, or one byte past an empty hit, so the walk
        // always moves forward. After "ab" in "ab12cd" it restarts at 2, where the "\d+" query
        // takes "12".
        offset = end > start ? end : start + 1;
    }
    EXPECT_EQ(hits, c.Hits);
}

// Hits are walked left to right whichever query they belong to. In "xaxb" with {"b","a"}, "a" at 1
// comes first with index 1, then "b" with index 0. In "Ки Київщина Київ", with whole words and any
// case, "Ки" alone answers query 1, "Київщина" answers neither, and the last "Київ" answers query
// 0.
INSTANTIATE_TEST_SUITE_P(
    Walks, TSeveralQueriesTest,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(
            TWalkCase{{"b", "a"}, false, true, false, "xaxb", {{"a", 1}, {"b", 0}}},
            // Two hits that start together: the earlier query's.
            TWalkCase{{"ab", "abc"}, false, true, false, "abcd", {{"ab", 0}}},
            TWalkCase{{"abc", "ab"}, false, true, false, "abcd", {{"abc", 0}}},
            // A later query's hit that overlaps the one taken is passed over.
            TWalkCase{{"abc", "bcd"}, false, true, false, "abcd", {{"abc", 0}}},
            TWalkCase{{"київ", "львів"},
                      false,
                      false,
                      false,
                      "ЛЬВІВ і Київ, київ",
                      {{"ЛЬВІВ", 1}, {"Київ", 0}, {"київ", 0}}},
            // An empty query looks for nothing but keeps its place in the numbering.
            TWalkCase{{"", "x"}, false, true, false, "axbx", {{"x", 1}, {"x", 1}}},
            TWalkCase{{"\\d+", "[a-z]+"},
                      true,
                      true,
                      false,
                      "ab12cd",
                      {{"ab", 1}, {"12", 0}, {"cd", 1}}},
            TWalkCase{
                {"київ", "ки"}, false, false, true, "Ки Київщина Київ", {{"Ки", 1}, {"Київ", 0}}},
            TWalkCase{{"σ", "ΟΔ"}, false, false, false, "οδος", {{"οδ", 1}, {"ς", 0}}})));

// CaptureCount is 2 here, the number of groups in "(x)(y)", so MatchVector holds six entries: a
// start and an end for the whole hit and for each group. ExecPattern returns how many of those
// pairs the query that hit sets: 1 for "z", 3 for "(x)(y)" and 2 for "(w)". The pairs it does not
// set read -1.
TEST(SeveralQueries, CaptureGroupsAreThoseOfTheQueryThatHit) {
    TPageMatcher matcher(NoConstant);
    ASSERT_FALSE(
        matcher.CompileQueries(SetOf({"(x)(y)", "z", "(w)"}, true, true, false)).has_value());
    EXPECT_EQ(matcher.CaptureCount(), 2);

    EXPECT_EQ(matcher.ExecPattern("--z--xy", 0), 1);
    EXPECT_EQ(matcher.LastQuery(), 1);
    EXPECT_THAT(matcher.MatchVector(), ElementsAre(2, 3, -1, -1, -1, -1));

    // Starting at offset 3 skips the "z" at 2, so the next hit is "xy" from 5 to 7, with its
    // groups at 5–6 and 6–7.
    EXPECT_EQ(matcher.ExecPattern("--z--xy", 3), 3);
    EXPECT_EQ(matcher.LastQuery(), 0);
    EXPECT_THAT(matcher.MatchVector(), ElementsAre(5, 7, 5, 6, 6, 7));

    // Offset 1 in "ww" skips the first 'w', so the hit is 1 to 2.
    EXPECT_EQ(matcher.ExecPattern("ww", 1), 2);
    EXPECT_EQ(matcher.LastQuery(), 2);
    EXPECT_THAT(matcher.MatchVector(), ElementsAre(1, 2, 1, 2, -1, -1));
}

TEST(SeveralQueries, TheFirstRefusedQueryIsNamedAndLeavesNoPattern) {
    TPageMatcher matcher(NoConstant);
    // As regular expressions, "(" and "[" are both refused, but only the first, at index 1, is
    // named. No pattern is left afterwards, so ExecPattern returns -1.
    const auto error = matcher.CompileQueries(SetOf({"київ", "(", "[", "ok"}, true, true, false));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(matcher.CompileErrorQuery(), 1);
    EXPECT_FALSE(matcher.PatternValid());
    EXPECT_EQ(matcher.ExecPattern("київ", 0), -1);

    // Compiled as plain text, the same strings are literals, so the set compiles and the error
    // index resets to -1. The "[" in "x[y" is then found as query 2.
    ASSERT_FALSE(matcher.CompileQueries(SetOf({"київ", "(", "["}, false, true, false)).has_value());
    EXPECT_EQ(matcher.CompileErrorQuery(), -1);
    EXPECT_TRUE(matcher.PatternValid());
    EXPECT_EQ(matcher.ExecPattern("x[y", 0), 1);
    EXPECT_EQ(matcher.LastQuery(), 2);
}

// --- the searched text ----------------------------------------------------------------------

struct TStripCase {
    std::string_view Page;
    std::string_view Expected;
};

class TStripDecodesReferencesTest : public ::testing::TestWithParam<TStripCase> {};

// Both sides go through Printable so that a wrong byte shows escaped.
TEST_P(TStripDecodesReferencesTest, GivesTheTextInUtf8) {
    EXPECT_EQ(Printable(PreparePageText(GetParam().Page)), Printable(GetParam().Expected))
        << "page: " << Printable(GetParam().Page);
}

INSTANTIATE_TEST_SUITE_P(
    References, TStripDecodesReferencesTest,
    ::testing::Values(TStripCase{"&#1050;&#1080;&#1111;&#1074;", "Київ"},
                      TStripCase{"caf&eacute; &Eacute;", "café É"},
                      TStripCase{"&#x41;&#X42;&#x43b;", "ABл"}, TStripCase{"a &amp b", "a & b"},
                      TStripCase{"&amp", "&"}, TStripCase{"&#8364;5", "€5"},
                      TStripCase{"&lt;&#1082;&gt;", "<к>"},
                      TStripCase{"<p>&#1050;&#1080;&#1111;&#1074;</p>", "Київ"},
                      // The three marks keep their words.
                      TStripCase{"&copy; &#169;", "[Copyright] [Copyright]"},
                      TStripCase{"&reg;&#174;", "[Registered][Registered]"},
                      TStripCase{"&trade;&#153;", "[Trademark][Trademark]"}));

TEST(SearchedText, StrippingDecodesReferencesBeforeMatchingAndOnlyThen) {
    TPageMatcher matcher(NoConstant);
    TQuerySet set = SetOf({"київ"}, false, false, true);
    ASSERT_FALSE(matcher.CompileQueries(set).has_value());
    const std::string page = "<p>&#1050;&#1080;&#1111;&#1074;, &#1050;&#1080;&#1111;в</p>";

    // With stripping on, the page's second word mixes three references with a raw "в", and both
    // words still decode to "Київ", giving a whole-word hit.
    matcher.StripTagsForSearch = true;
    EXPECT_EQ(matcher.TestOutcome(page, "text/html").Result, TMatchResult::Hit);
    EXPECT_EQ(matcher.SearchedText(page, "text/html"), "Київ, Київ");
    // With stripping off, SearchedText is the page unchanged, so the numeric references are
    // searched as written and find nothing.
    matcher.StripTagsForSearch = false;
    EXPECT_EQ(matcher.TestOutcome(page, "text/html").Result, TMatchResult::NoHit);
    EXPECT_EQ(matcher.SearchedText(page, "text/html"), page);
}

TEST(SearchedText, TheContentTypesCharsetDecidesWhatIsFound) {
    TPageMatcher matcher(NoConstant);
    ASSERT_FALSE(matcher.CompileQueries(SetOf({"київ"}, false, false, false)).has_value());
    // "Київ" in windows-1251; in KOI8-R the same bytes are other letters.
    const std::string page = "<p>\xCA\xE8\xBF\xE2</p>";
    EXPECT_EQ(matcher.TestOutcome(page, "text/html; charset=windows-1251").Result,
              TMatchResult::Hit);
    EXPECT_EQ(matcher.TestOutcome(page, "text/html; charset=koi8-r").Result, TMatchResult::NoHit);
    // Tags stay in the searched text here; only the bytes are converted by the named charset.
    EXPECT_EQ(matcher.SearchedText(page, "text/html; charset=windows-1251"), "<p>Київ</p>");

    // Invalid sequences of a UTF-8 page become U+FFFD, and the match goes on past them.
    const std::string broken = "ab\xff\xfe Ки\xc3їв КИЇВ";
    // Each invalid byte, 0xff, 0xfe and the lone 0xc3, becomes its own replacement character of
    // three bytes.
    EXPECT_EQ(matcher.SearchedText(broken, "text/html; charset=utf-8"),
              "ab\xEF\xBF\xBD\xEF\xBF\xBD Ки\xEF\xBF\xBDїв КИЇВ");
    // The broken "Ки\xc3їв" cannot match, but the later "КИЇВ" still does.
    EXPECT_EQ(matcher.TestOutcome(broken, "text/html; charset=utf-8").Result, TMatchResult::Hit);
}

TEST(SearchedText, AnAsciiPageNeedsNoCharset) {
    // Plain ASCII needs no charset, even when it holds something that looks like a reference.
    EXPECT_FALSE(PageNeedsCharset("<p>plain &amp; simple</p>"));
    EXPECT_TRUE(PageNeedsCharset("<p>\xCA\xE8\xBF\xE2</p>"));
    // The sv literal keeps the NUL byte; a plain literal would end at it.
    EXPECT_TRUE(PageNeedsCharset("a\0b"sv));
    // A page holding ESC needs a charset just as one with a NUL or a high byte does.
    EXPECT_TRUE(PageNeedsCharset("\x1b$B"));
    // Every place of a longer page is looked at, in whole blocks and in the rest.
    const std::string ascii(48, 'a');
    EXPECT_FALSE(PageNeedsCharset(ascii));
    // 48 places times three markers makes 144 pages, each with one byte that must be found.
    for (std::size_t at = 0; at < ascii.size(); ++at) {
        for (const char marker : {'\xE9', '\0', '\x1B'}) {
            std::string page = ascii;
            page[at] = marker;
            EXPECT_TRUE(PageNeedsCharset(page)) << at << " " << static_cast<int>(marker);
        }
    }
}

}  // namespace
