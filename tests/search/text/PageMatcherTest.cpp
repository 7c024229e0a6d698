#include "search/text/PageMatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "search/text/HitWalk.h"
#include "search/text/LiteralScan.h"
#include "tests/support/Printable.h"

using namespace std::literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// gtest prints results by name; found by argument-dependent lookup in the global namespace.
static std::ostream& operator<<(std::ostream& out, TMatchResult result) {
    switch (result) {
        case TMatchResult::Hit:
            return out << "Hit";
        case TMatchResult::NoHit:
            return out << "NoHit";
        case TMatchResult::Error:
            return out << "Error";
        case TMatchResult::Stopped:
            return out << "Stopped";
    }
    return out << "?";
}

namespace {

// One to maxPieces of pieces, drawn at random, one after the other.
std::string RandomText(std::mt19937& random, const std::vector<std::string>& pieces,
                       int maxPieces) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % static_cast<unsigned>(maxPieces));
    for (int i = 0; i < count; ++i) {
        text += pieces[random() % pieces.size()];
    }
    return text;
}

// --- EncodeHtmlText ----------------------------------------------------------------------------

TEST(EncodeHtmlText, EscapesSpaceQuoteAndAngleBracketsOnly) {
    const struct {
        std::string_view Text;
        std::string_view Expected;
    } cases[] = {
        {"", ""},
        {"a<b & c", "a&lt;b&nbsp;&&nbsp;c"},
        {"\"x\" > y", "&quot;x&quot;&nbsp;&gt;&nbsp;y"},
        {"&amp;&lt;", "&amp;&lt;"},
        {"'\t\n\r", "'\t\n\r"},
        {"\xd0\xbf\xff\0z"sv, "\xd0\xbf\xff\0z"sv},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Printable(EncodeHtmlText(c.Text)), Printable(c.Expected))
            << "text: " << Printable(c.Text);
    }
}

// --- TPageMatcher ------------------------------------------------------------------------------

// Constant texts that show which constant was asked for.
std::string MarkedConstant(std::string_view name) {
    return "<" + std::string(name) + ">";
}

// Every matcher test runs with the JIT and with the interpreter: the results must not differ.
class TPageMatcherTest : public ::testing::TestWithParam<bool> {
  protected:
    TPageMatcher Matcher{MarkedConstant, GetParam()};
    std::vector<std::string> Messages;

    void Compile(std::string_view query, bool isRegex) {
        const std::optional<std::string> error = Matcher.CompilePattern(query, isRegex);
        ASSERT_FALSE(error.has_value()) << *error;
        ASSERT_TRUE(Matcher.PatternValid()) << Printable(query);
    }

    TMatchResult Match(std::string_view text) {
        return Matcher.MatchPage(text,
                                 [this](const std::string& line) { Messages.push_back(line); });
    }

    TMatchResult Test(std::string_view page) {
        return Matcher.TestPage(page,
                                [this](const std::string& line) { Messages.push_back(line); });
    }

    // ExecPattern, and the pairs of MatchVector() it set.
    std::vector<std::ptrdiff_t> Exec(std::string_view text, std::size_t startOffset) {
        const int count = Matcher.ExecPattern(text, startOffset);
        if (count < 1) {
            return {count};
        }
        return {Matcher.MatchVector().begin(), Matcher.MatchVector().begin() + 2 * count};
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, TPageMatcherTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Jit" : "Interpreter";
                         });

struct TMatchCase {
    std::string_view Query;
    bool IsRegex;
    std::string_view Page;
    TMatchResult Expected;
};

TEST_P(TPageMatcherTest, MatchesPlainTextLiterallyAndRegularExpressionsAsSyntax) {
    constexpr bool plain = false;
    constexpr bool regex = true;
    constexpr TMatchResult hit = TMatchResult::Hit;
    constexpr TMatchResult noHit = TMatchResult::NoHit;
    const TMatchCase cases[] = {
        {"a+b", plain, "xa+by", hit},
        {"a+b", plain, "aab", noHit},
        {"a+b", regex, "aab", hit},
        {"a+b", regex, "ab", hit},
        {"a+b", regex, "a+b", noHit},
        {"Tag", plain, "a Tag", hit},
        {"Tag", plain, "tag TAG", noHit},
        {"(?i)tag", regex, "TAG", hit},
        {"(?i)tag", plain, "TAG", noHit},
        {".*", plain, "abc", noHit},
        {".*", plain, "a.*b", hit},
        {"(x|y)[z]{2}^$?\\d", plain, "-(x|y)[z]{2}^$?\\d-", hit},
        {"(x|y)[z]{2}^$?\\d", plain, "xzz1", noHit},
        {"ab(", plain, "ab(", hit},
        {"two words", plain, "two  words two\twords", noHit},
        {"two words", plain, "two words", hit},
        // A "\E" inside a plain query is matched as those two bytes, not as the end of quoting.
        {"a\\E.b", plain, "a\\E.b", hit},
        {"a\\E.b", plain, "aXb", noHit},
        {"a\\E.b", plain, "a.b", noHit},
        {"\\E(", plain, "x\\E(y", hit},
        {"\\E", plain, "\\E", hit},
        {"\\E", plain, "E", noHit},
        {"\\E\\E", plain, "\\E\\E", hit},
        {"\\E\\E", plain, "\\E", noHit},
        {"\\\\E", plain, "\\\\E", hit},
        {"\\Q\\E", plain, "\\Q\\E", hit},
        {"\\Q\\E", plain, "x", noHit},
        {"end\\", plain, "the end\\", hit},
        {"end\\", plain, "the end", noHit},
        {"\\", plain, "\\", hit},
        {"\\e\\x41", plain, "\\e\\x41", hit},
        {"\\e\\x41", plain,
         "\x1b"
         "A",
         noHit},
        // No multi-line, no dot-all, no extended syntax.
        {"^b", regex, "a\nb", noHit},
        {"a$", regex, "a\nb", noHit},
        {"a.b", regex, "a\nb", noHit},
        {"(?m)^b", regex, "a\nb", hit},
        {"a b", regex, "ab", noHit},
        {"a b", regex, "a b", hit},
        // Characters, not bytes: UTF-8 with Unicode letters and case; each byte of an invalid
        // sequence reads as one control character.
        {"\xd0\xbf", plain, "x\xd0\xbfy", hit},
        {"\xd0\xbf", plain, "x\xd0\x9fy", noHit},
        {"(?i)\xd0\xbf", regex, "x\xd0\x9fy", hit},
        {"[\\x80-\\xff]{2}", regex, "a\xd0\xbf", noHit},
        {"[\\x{400}-\\x{4ff}]", regex, "a\xd0\xbf", hit},
        {"^.$", regex, "\xd0\xbf", hit},
        {"^.$", regex, "\xff", hit},
        {"^..$", regex, "\xd0", noHit},
        {"\\w", regex, "\xe9\xff", noHit},
        {"\\w", regex, "\xc3\xa9", hit},
        // Zero bytes are bytes like any other: the whole text is searched.
        {"needle", plain, "abc\0needle"sv, hit},
        {"def", plain, "abc\0def"sv, hit},
        {"c\0d"sv, plain, "abc\0def"sv, hit},
        {"c$", regex, "abc\0def"sv, noHit},
        {"f$", regex, "abc\0def"sv, hit},
        {"\\x00", regex, "abc\0def"sv, hit},
        {"a", plain, "", noHit},
        {"^$", regex, "", hit},
        {"^$", regex, "\0abc"sv, noHit},
        {"x*", regex, "abc", hit},
    };
    for (const TMatchCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.IsRegex ? "regex " : "plain ") << Printable(c.Query)
                                          << " on " << Printable(c.Page));
        Compile(c.Query, c.IsRegex);
        EXPECT_EQ(Match(c.Page), c.Expected);
    }
    EXPECT_THAT(Messages, IsEmpty());
}

TEST_P(TPageMatcherTest, EmptyQueryAndEmptyQuotingLeaveNoPattern) {
    const TMatchCase cases[] = {
        {"", false, "x", TMatchResult::NoHit},      {"", true, "x", TMatchResult::NoHit},
        {"\\Q\\E", true, "x", TMatchResult::NoHit}, {"\\q\\e", true, "x", TMatchResult::NoHit},
        {"\\Q\\e", true, "x", TMatchResult::NoHit}, {"\\q\\E", true, "x", TMatchResult::NoHit},
    };
    for (const TMatchCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.IsRegex ? "regex " : "plain ") << c.Query);
        Compile("x", false);
        EXPECT_EQ(Matcher.CompilePattern(c.Query, c.IsRegex), std::nullopt);
        EXPECT_FALSE(Matcher.PatternValid());
        EXPECT_EQ(Matcher.CaptureCount(), 0);
        EXPECT_THAT(Matcher.MatchVector(), IsEmpty());
        // The earlier pattern is not used any more.
        EXPECT_EQ(Match(c.Page), c.Expected);
        EXPECT_EQ(Matcher.ExecPattern(c.Page, 0), -1);
    }
    EXPECT_THAT(Messages, IsEmpty());
}

TEST_P(TPageMatcherTest, RefusedRegularExpressionGivesTheErrorTextAndNoPattern) {
    const struct {
        std::string_view Query;
        std::string_view Error;
    } cases[] = {
        {"ab(", "<REGEXP_ERROR>3), missing closing parenthesis!"},
        {"*a", "<REGEXP_ERROR>0), quantifier does not follow a repeatable item!"},
        {"x[a", "<REGEXP_ERROR>3), missing terminating ] for character class!"},
        {"\\Q\\E)", "<REGEXP_ERROR>4), unmatched closing parenthesis!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Query);
        Compile("ab", true);
        EXPECT_EQ(Matcher.CompilePattern(c.Query, true), std::optional<std::string>(c.Error));
        EXPECT_FALSE(Matcher.PatternValid());
        EXPECT_EQ(Matcher.CaptureCount(), 0);
        EXPECT_EQ(Match("ab"), TMatchResult::NoHit);
    }
    EXPECT_THAT(Messages, IsEmpty());
}

TEST(PageMatcherErrorText, ReadsTheConstantOfTheLanguageInForce) {
    std::string prefix = "Error (position : ";
    TPageMatcher matcher([&prefix](std::string_view name) {
        return name == "REGEXP_ERROR" ? prefix : std::string("?");
    });
    EXPECT_EQ(matcher.CompilePattern("(", true),
              std::optional<std::string>("Error (position : 1), missing closing parenthesis!"));
    prefix = "Помилка обробки регулярного виразу (позиція : ";
    EXPECT_EQ(
        matcher.CompilePattern("(", true),
        std::optional<std::string>(
            "Помилка обробки регулярного виразу (позиція : 1), missing closing parenthesis!"));
}

TEST_P(TPageMatcherTest, CaptureCountAndMatchVector) {
    Compile("(a)(b)?(c)", true);
    EXPECT_EQ(Matcher.CaptureCount(), 3);
    EXPECT_EQ(Matcher.MatchVector().size(), 8u);
    EXPECT_THAT(Exec("xac", 0), ElementsAre(1, 3, 1, 2, -1, -1, 2, 3));
    EXPECT_THAT(Exec("abc ac", 1), ElementsAre(4, 6, 4, 5, -1, -1, 5, 6));

    Compile("(a)|(b)|(c)", true);
    EXPECT_EQ(Matcher.ExecPattern("-b-", 0), 3);
    EXPECT_THAT(Matcher.MatchVector(), ElementsAre(1, 2, -1, -1, 1, 2, -1, -1));
    // Groups after the last one that took part are unset, not left from the previous match.
    EXPECT_EQ(Matcher.ExecPattern("-a-", 0), 2);
    EXPECT_THAT(Matcher.MatchVector(), ElementsAre(1, 2, 1, 2, -1, -1, -1, -1));

    Compile("(?:x)(?<name>y)(?=(z))", true);
    EXPECT_EQ(Matcher.CaptureCount(), 2);
    EXPECT_THAT(Exec("xyz", 0), ElementsAre(0, 2, 1, 2, 2, 3));

    Compile("(a)(b)", false);
    EXPECT_EQ(Matcher.CaptureCount(), 0);
    EXPECT_THAT(Exec("(a)(b)", 0), ElementsAre(0, 6));
}

TEST_P(TPageMatcherTest, ExecPatternWalksEveryMatchAndReportsEmptyOnes) {
    Compile("\\d+", true);
    const std::string_view text = "a1b22c333";
    std::vector<std::ptrdiff_t> found;
    for (std::size_t offset = 0; Matcher.ExecPattern(text, offset) > 0;) {
        found.push_back(Matcher.MatchVector()[0]);
        found.push_back(Matcher.MatchVector()[1]);
        offset = static_cast<std::size_t>(Matcher.MatchVector()[1]);
    }
    EXPECT_THAT(found, ElementsAre(1, 2, 3, 5, 6, 9));
    EXPECT_EQ(Matcher.ExecPattern(text, 9), -1);

    Compile("b*", true);
    EXPECT_THAT(Exec("abb", 0), ElementsAre(0, 0));
    EXPECT_THAT(Exec("abb", 1), ElementsAre(1, 3));
    EXPECT_THAT(Exec("abb", 3), ElementsAre(3, 3));
    EXPECT_THAT(Exec("abb", 4), ElementsAre(-24));
    EXPECT_EQ(Match("xyz"), TMatchResult::Hit);
}

TEST_P(TPageMatcherTest, MatchLimitEndsAsAnErrorWithoutHanging) {
    Compile("(a+)+b", true);
    // Without any 'b' in the text PCRE2 knows at once that nothing can match.
    EXPECT_EQ(Match(std::string(100000, 'a')), TMatchResult::NoHit);
    EXPECT_THAT(Messages, IsEmpty());

    const std::string page = std::string(40, 'a') + "!b";
    EXPECT_EQ(Match(page), TMatchResult::Error);
    EXPECT_THAT(Messages, ElementsAre("<REGEXP_LIMIT>"));
    EXPECT_EQ(Matcher.ExecPattern(page, 0), -8);
    EXPECT_EQ(Match("aab"), TMatchResult::Hit);
    EXPECT_THAT(Messages, ElementsAre("<REGEXP_LIMIT>"));
}

// A regular expression whose work grows with the square of the text, a hundred times over: every
// place that starts a line of "needle " runs each lookahead to the line's end, and none matches.
constexpr std::string_view CatastrophicRegex = "(?=(.*)){100}needle\\d";

// About size bytes of "needle ", in lines of lineLength bytes (0: one line).
std::string NeedlePage(std::size_t size, std::size_t lineLength) {
    std::string page;
    page.reserve(size + 16);
    while (page.size() < size) {
        page += "needle ";
        if (lineLength > 0 && page.size() % lineLength < 7) {
            page += '\n';
        }
    }
    return page;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The limits of PCRE2 hold for each place a run starts; the page's work is bounded as a whole.
// Each of these used to run for many minutes. The lines are long enough that the work is many
// times the page's work time on any machine, for the interpreter too.
TEST_P(TPageMatcherTest, ARegexThatNeedsTooMuchWorkOnALargePageEndsAtTheLimit) {
    Compile(CatastrophicRegex, true);
    for (const std::size_t lineLength : {std::size_t{0}, std::size_t{1000}}) {
        SCOPED_TRACE(lineLength);
        Messages.clear();
        const std::string page = NeedlePage(1 << 20, lineLength);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Matcher.MatchPage(
                      page, [this](const std::string& line) { Messages.push_back(line); },
                      "http://site/big"),
                  TMatchResult::Error);
        EXPECT_THAT(Messages, ElementsAre("<REGEXP_LIMIT>http://site/big"));
        // The walk of the hits says so once, naming the page.
        Messages.clear();
        EXPECT_EQ(ForEachHit(
                      Matcher, page, "http://site/big", MarkedConstant,
                      [this](const std::string& line) { Messages.push_back(line); },
                      [](int, const std::vector<std::ptrdiff_t>&) {}),
                  0U);
        EXPECT_THAT(Messages, ElementsAre("<REGEXP_LIMIT>http://site/big"));
        EXPECT_LT(SecondsSince(start), 20.0);
    }
    // The same expression still finds what it can find, and a page that ends in a hit is one.
    EXPECT_EQ(Match("needle1"), TMatchResult::Hit);
    EXPECT_EQ(Match(NeedlePage(4000, 80) + "needle7"), TMatchResult::Hit);
}

TEST_P(TPageMatcherTest, AStopRequestCutsALongMatchShort) {
    std::atomic<bool> stop = false;
    Matcher.SetStopFlag(&stop);
    Compile(CatastrophicRegex, true);
    // 32 MiB: the page's work time (8.5 s) is far from over when the stop comes.
    const std::string page = NeedlePage(32 << 20, 80);
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const TMatchResult result = Match(page);
    const double seconds = SecondsSince(start);
    stopper.join();
    EXPECT_EQ(result, TMatchResult::Stopped);
    EXPECT_THAT(Messages, IsEmpty());
    EXPECT_LT(seconds, 5.0);

    // While the flag stays set nothing runs; a walk ends without a word.
    EXPECT_EQ(Match(page), TMatchResult::Stopped);
    EXPECT_EQ(Matcher.TestOutcome(page).Result, TMatchResult::Stopped);
    EXPECT_EQ(Matcher.ExecPattern(page, 0), MatchStoppedError);
    EXPECT_EQ(ForEachHit(
                  Matcher, page, "http://site/big", MarkedConstant,
                  [this](const std::string& line) { Messages.push_back(line); },
                  [](int, const std::vector<std::ptrdiff_t>&) {}),
              0U);
    EXPECT_THAT(Messages, IsEmpty());

    stop = false;
    EXPECT_EQ(Match("needle5"), TMatchResult::Hit);
    Matcher.SetStopFlag(nullptr);
}

TEST_P(TPageMatcherTest, DeepBacktrackingIsBoundedAndFallsBackFromTheJit) {
    Compile("(?:a|b)*c", true);
    std::string moderate;
    for (int i = 0; i < 20000; ++i) {
        moderate += "ab";
    }
    EXPECT_EQ(Match(moderate + "c"), TMatchResult::Hit);

    // Deeper than the JIT stack and the interpreter's backtracking memory allow.
    std::string deep;
    for (int i = 0; i < 200000; ++i) {
        deep += "ab";
    }
    EXPECT_EQ(Match(deep + "c"), TMatchResult::Error);
    EXPECT_THAT(Messages, ElementsAre("<REGEXP_LIMIT>"));
}

TEST_P(TPageMatcherTest, TestPageSearchesThePreparedOrTheRawText) {
    const struct {
        std::string_view Query;
        std::string_view Page;
        TMatchResult Stripped;
        TMatchResult Raw;
    } cases[] = {
        {"foo bar", "<b>foo</b>bar", TMatchResult::NoHit, TMatchResult::NoHit},
        {"foobar", "<b>foo</b>bar", TMatchResult::Hit, TMatchResult::NoHit},
        {"foo bar", "<p>foo</p>bar", TMatchResult::Hit, TMatchResult::NoHit},
        {"zebracss", "<style>.zebracss{}</style>x", TMatchResult::NoHit, TMatchResult::Hit},
        {"<b>foo", "<b>foo</b>bar", TMatchResult::NoHit, TMatchResult::Hit},
        {"a&b", "a&amp;b", TMatchResult::Hit, TMatchResult::NoHit},
        {"onetwo", "one\r\ntwo", TMatchResult::NoHit, TMatchResult::NoHit},
        {"one two", "one\r\ntwo", TMatchResult::Hit, TMatchResult::NoHit},
        // Stripping drops zero bytes; without it they are searched as they stand.
        {"needle", "abc\0needle"sv, TMatchResult::Hit, TMatchResult::Hit},
        {"cdef", "abc\0def"sv, TMatchResult::Hit, TMatchResult::NoHit},
        {"c\0d"sv, "abc\0def"sv, TMatchResult::NoHit, TMatchResult::Hit},
        {"z", "abc\0\0z"sv, TMatchResult::Hit, TMatchResult::Hit},
        // Character references make the query's letters, or separate its parts.
        {"kestrel", "<p>&#107;estrel</p>", TMatchResult::Hit, TMatchResult::NoHit},
        {"kestrel", "<p>kes&#x74;rel</p>", TMatchResult::Hit, TMatchResult::NoHit},
        {"kestrel", "<p>kestr&eacute;l</p>", TMatchResult::NoHit, TMatchResult::NoHit},
        {"kestrel", "<p>kes&#10;trel</p>", TMatchResult::NoHit, TMatchResult::NoHit},
        {"kes trel", "<p>kes&#13trel</p>", TMatchResult::Hit, TMatchResult::NoHit},
        {"kestrel", "<p>kes&shy;trel</p>", TMatchResult::NoHit, TMatchResult::NoHit},
        {"caf\u00e9", "caf&eacute;", TMatchResult::Hit, TMatchResult::NoHit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << Printable(c.Query) << " on " << Printable(c.Page));
        Compile(c.Query, false);
        Matcher.StripTagsForSearch = true;
        EXPECT_EQ(Test(c.Page), c.Stripped);
        EXPECT_EQ(Matcher.SearchedText(c.Page), PreparePageText(c.Page));
        Matcher.StripTagsForSearch = false;
        EXPECT_EQ(Test(c.Page), c.Raw);
        EXPECT_EQ(Matcher.SearchedText(c.Page), std::string(c.Page));
    }
}

// --- Plain queries: the literal scan -----------------------------------------------------------

// A regular expression that matches exactly bytes, each written as \x{..}: what PCRE2 runs for a
// plain query when no literal scan stands in for it.
std::string PatternOfBytes(std::string_view bytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string pattern;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        pattern += "\\x{";
        pattern += Hex[u >> 4];
        pattern += Hex[u & 15];
        pattern += '}';
    }
    return pattern;
}

TEST_P(TPageMatcherTest, PlainQueryListsThePagesItsPatternListsWithAndWithoutStripping) {
    constexpr TMatchResult hit = TMatchResult::Hit;
    constexpr TMatchResult none = TMatchResult::NoHit;
    const std::string longQuery = std::string(300, 'e') + "t";
    std::string nearMisses;
    for (int i = 0; i < 4000; ++i) {
        nearMisses += "eeeeeeeeeet";
    }
    const struct {
        std::string Query;
        std::string Page;
        TMatchResult Raw;
        TMatchResult Stripped;
    } cases[] = {
        {"needle", "hay needle hay", hit, hit},
        {"needle", "needle", hit, hit},
        {"needle", "hay needl", none, none},
        {"needle", "", none, none},
        {"Needle", "needle", none, none},
        {"a.b", "axb", none, none},
        {"a.b", "a.b", hit, hit},
        {"\\E(x", "y\\E(x", hit, hit},
        {"ne\0dle"s, "ne\0dle"s, hit, none},
        // Stripping drops zero bytes and inline markup between the query's bytes; line breaks
        // separate words.
        {"kestrel", "kes\ntrel", none, none},
        {"kestrel", "k\0e\0\0strel"s, none, hit},
        {"kestrel", "k<b>e</b>s<!-- x -->t<script>x</script>rel", none, hit},
        {"kestrel", "k<b>e</b>s<!-- x -->t<td>rel", none, none},
        {"kes trel", "kes\n\n<b>trel", none, hit},
        // Inside a tag or a comment the raw text holds it, the stripped one not.
        {"kestrel", "<a title=\"kestrel\">x</a>", hit, none},
        {"kestrel", "<!-- kestrel -->", hit, none},
        {"kestrel", "<b>kestrel</b>", hit, hit},
        // Blanks, markup and entities the stripping makes.
        {"a b", "a<br>b", none, hit},
        {"a b", "a&nbsp;b", none, hit},
        {"a b", "a \n <i> b", none, hit},
        {"a b", "a \t\f b", none, hit},
        {"x<y", "x&lt;y", none, hit},
        {"say \"hi\"", "say &quot;hi&#34;", none, hit},
        {"[Copyright] 2024", "&copy; 2024", none, hit},
        {"right]", "&COPY;", none, hit},
        {"Trade", "&trade;", none, hit},
        {"mark] x", "&#153; x", none, hit},
        {"ab", "a\0b"s, none, hit},
        {"a\nb", "a\nb", hit, none},
        {"a\tb", "a\tb", hit, none},
        // A query whose rarest byte is common in the page.
        {longQuery, nearMisses + longQuery, hit, hit},
        {longQuery, nearMisses, none, none},
        {"x" + longQuery,
         nearMisses + "x" + std::string(150, 'e') + "<i>" + std::string(150, 'e') + "t", none, hit},
    };
    TPageMatcher pattern{MarkedConstant, GetParam()};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << Printable(c.Query.substr(0, 40)) << " on "
                                          << Printable(c.Page.substr(0, 60)));
        Compile(c.Query, false);
        ASSERT_FALSE(pattern.CompilePattern(PatternOfBytes(c.Query), true).has_value());
        for (const bool strip : {false, true}) {
            Matcher.StripTagsForSearch = strip;
            pattern.StripTagsForSearch = strip;
            EXPECT_EQ(Test(c.Page), strip ? c.Stripped : c.Raw) << "stripping " << strip;
            EXPECT_EQ(pattern.TestPage(c.Page, {}), strip ? c.Stripped : c.Raw)
                << "stripping " << strip;
        }
    }
    EXPECT_THAT(Messages, IsEmpty());
}

// Pages and queries made of the bytes and pieces the stripping treats specially, in random
// order: a plain query is found exactly where std::string::find finds it, in the raw page or in
// PreparePageText's result.
TEST_P(TPageMatcherTest, PlainQueryAgreesWithFindOnRandomPages) {
    const std::vector<std::string> pieces = {
        "a",       "b",     "k",       "e",        " ",          "<",           ">",
        "&",       "amp;",  "nbsp;",   ";",        "lt;",        "<b>",         "<!--",
        "-->",     "\n",    "\r",      "\0"s,      "[",          "]",           "ig",
        "ht",      "Copy",  "r",       "copy;",    "#153;",      "ma",          "rk",
        "\t",      "\"",    "#10;",    "#x6B;",    "#97;",       "#13",         "eacute;",
        "#160;",   "</b>",  "<p>",     "</p>",     "<script>",   "</script>",   "<i a='>'>",
        "<!---->", "<br/>", "<title>", "</title>", "<template>", "</template>", "\f",
    };
    std::mt19937 random(20240611);
    const auto textOf = [&](int maxPieces) { return RandomText(random, pieces, maxPieces); };
    for (int round = 0; round < 3000; ++round) {
        const std::string query = textOf(4);
        const std::string page = textOf(60);
        SCOPED_TRACE(::testing::Message() << Printable(query) << " on " << Printable(page));
        Compile(query, false);
        Matcher.StripTagsForSearch = false;
        EXPECT_EQ(Test(page),
                  page.find(query) != std::string::npos ? TMatchResult::Hit : TMatchResult::NoHit);
        Matcher.StripTagsForSearch = true;
        EXPECT_EQ(Test(page), PreparePageText(page).find(query) != std::string::npos
                                  ? TMatchResult::Hit
                                  : TMatchResult::NoHit);
        if (HasFailure()) {
            break;
        }
    }
}

// A plain query in any case is looked for through an ASCII part of it first; the pages it lists
// are those its pattern lists, letters that fold beyond ASCII (the Kelvin sign, the long s)
// included.
TEST_P(TPageMatcherTest, PlainQueryInAnyCaseListsThePagesItsPatternLists) {
    const std::vector<std::string> pieces = {
        "a",  "B",  "k",      "K",      "\u212A", "s",      "S",        "\u017F",
        "e",  "E",  "\u00E9", "\u00C9", " ",      "<b>",    "&amp;",    "x",
        "\n", "st", "ST",     "&#x54;", "&#10;",  "&#101;", "&Eacute;",
    };
    std::mt19937 random(20261213);
    const auto textOf = [&](int maxPieces) { return RandomText(random, pieces, maxPieces); };
    TPageMatcher pattern(MarkedConstant, GetParam());
    for (int round = 0; round < 3000; ++round) {
        const std::string query = textOf(4);
        const std::string page = textOf(40);
        SCOPED_TRACE(::testing::Message() << Printable(query) << " on " << Printable(page));
        TQuerySet plain;
        plain.Queries = {query};
        plain.MatchCase = false;
        ASSERT_EQ(Matcher.CompileQueries(plain), std::nullopt);
        TQuerySet regex = plain;
        regex.Queries = {"\\Q" + query + "\\E"};
        regex.IsRegex = true;
        ASSERT_EQ(pattern.CompileQueries(regex), std::nullopt);
        for (const bool strip : {false, true}) {
            Matcher.StripTagsForSearch = strip;
            pattern.StripTagsForSearch = strip;
            EXPECT_EQ(Matcher.TestOutcome(page, "text/html; charset=utf-8").Result,
                      pattern.TestOutcome(page, "text/html; charset=utf-8").Result);
        }
        if (HasFailure()) {
            break;
        }
    }
}

// A query in any case skips the stripping of a page only when no part of the page can make it.
TEST_P(TPageMatcherTest, StrippedPagesInAnyCaseAreRejectedOnlyWhenNothingCanMakeTheQuery) {
    const struct {
        std::string_view Page;
        TMatchResult Expected;
    } cases[] = {
        {"<p>KESTREL</p>", TMatchResult::Hit},
        {"<p>kes\ntrel</p>", TMatchResult::NoHit},
        {"<p>kest\r\nrel</p>", TMatchResult::NoHit},
        {"<p>Kes&#x54;rel</p>", TMatchResult::Hit},
        {"<p>kes&#10;trel</p>", TMatchResult::NoHit},
        {"<p>\u212Aestrel</p>", TMatchResult::Hit},
        {"<p>kes trel</p>", TMatchResult::NoHit},
        {"<p>kes<b>trel</p>", TMatchResult::Hit},
        {"<p>KES<!---->t<SPAN>rel</p>", TMatchResult::Hit},
        {"<p>kes<p>trel</p>", TMatchResult::NoHit},
        {"<p>kestre&#108;</p>", TMatchResult::Hit},
        {"<p>kestre&amp;l</p>", TMatchResult::NoHit},
    };
    TQuerySet queries;
    queries.Queries = {"kestrel"};
    queries.MatchCase = false;
    ASSERT_EQ(Matcher.CompileQueries(queries), std::nullopt);
    Matcher.StripTagsForSearch = true;
    for (const auto& c : cases) {
        EXPECT_EQ(Matcher.TestOutcome(c.Page, "text/html; charset=utf-8").Result, c.Expected)
            << Printable(c.Page);
    }
}

TEST(AsciiCaselessScan, FindsTheNeedleInEitherCaseOnly) {
    const struct {
        std::string_view Needle;
        std::string_view Text;
        bool Found;
    } cases[] = {
        {"kestrel", "a KESTREL b", true},
        {"kestrel", "a kEsTrEl", true},
        {"kestrel", "kestre", false},
        {"kestrel", "kestrl kestre", false},
        {"a-1", "xA-1", true},
        {"a-1", "xA_1", false},
        {"-", "a-b", true},
        {"ab",
         "\xC3\xA1"
         "b",
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TAsciiCaselessScan(c.Needle).FoundIn(c.Text), c.Found)
            << c.Needle << " in " << c.Text;
    }
    // At every place of a text longer than a block of sixteen, and at its very end.
    for (std::size_t offset = 0; offset < 40; ++offset) {
        const std::string before(offset, 'x');
        EXPECT_EQ(TAsciiCaselessScan("kestrel").FindIn(before + "KeStReL" + std::string(20, 'y')),
                  offset);
        EXPECT_TRUE(
            TAsciiCaselessScan("kestrel").FoundIn(before + std::string(20, 'y') + "kestreL"))
            << offset;
        EXPECT_FALSE(
            TAsciiCaselessScan("kestrel").FoundIn(before + "KeStReX" + std::string(20, 'l')))
            << offset;
        // '@' | 0x20 is '`': joined by the block test, told apart by the comparison.
        EXPECT_FALSE(TAsciiCaselessScan("@ab").FoundIn(before + "`AB" + std::string(20, 'y')))
            << offset;
    }
    // Near misses at every byte make the scan go on by its linear method, which finds the same.
    const std::string needle(40, 'e');
    std::string many;
    for (int i = 0; i < 500; ++i) {
        many += std::string(39, 'E') + "x";
    }
    EXPECT_FALSE(TAsciiCaselessScan(needle).FoundIn(many));
    EXPECT_TRUE(TAsciiCaselessScan(needle).FoundIn(many + std::string(40, 'E')));
    EXPECT_TRUE(
        TAsciiCaselessScan(needle).FoundIn(many + std::string(20, 'E') + std::string(20, 'e')));
}

TEST(LiteralPartKeptByStripping, IsTheLongestPartThePreparationCannotMake) {
    const struct {
        std::string_view Literal;
        std::string_view Expected;
    } cases[] = {
        {"kestrel", "kestrel"},
        {"hello big world", "hello"},
        {"a <b> cdef", "cdef"},
        {"x&amp;yz", "amp;yz"},
        {"say \"hi\"", "say"},
        {"[Copyright] 2024", "2024"},
        {"Copyright", ""},
        {"right", ""},
        {"Trademarks", "Trademarks"},
        {"ister x", "x"},
        {"ab\ncd", "ab"},
        {"a<b>c", "b"},
        {"ab\0cde"sv, "cde"},
        {"   ", ""},
        {"", ""},
        {"tab\there", "here"},
        {"form\ffeed", "form"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiteralPartKeptByStripping(c.Literal), c.Expected) << Printable(c.Literal);
    }
}

// The scan against std::string::find, on texts built to make its anchor byte common (so it gives
// up on it and searches the rest linearly) and on texts where the anchor is rare.
TEST(LiteralScan, FindsWhatFindFinds) {
    std::mt19937 random(7);
    const std::string alphabet = "eet\n\0x"s;
    for (int round = 0; round < 300; ++round) {
        std::string needle;
        const std::size_t needleLength = 1 + random() % (round % 2 == 0 ? 4 : 120);
        for (std::size_t i = 0; i < needleLength; ++i) {
            needle += alphabet[random() % 3];
        }
        std::string text;
        const std::size_t textLength = random() % 4000;
        for (std::size_t i = 0; i < textLength; ++i) {
            text += alphabet[random() % (round % 3 == 0 ? alphabet.size() : 3)];
        }
        if (round % 4 == 1) {
            text.insert(random() % (text.size() + 1), needle);
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << Printable(needle));
        const TLiteralScan scan(needle);
        EXPECT_EQ(scan.FoundIn(text), text.find(needle) != std::string::npos);
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_TRUE(TLiteralScan("a\nb").FoundIn("xa\nb"));
}

// --- ForEachHit ---------------------------------------------------------------------------------

TEST_P(TPageMatcherTest, ForEachHitWalksZeroBytesAndStopsAtTheHitLimit) {
    const auto walk = [this](std::string_view text) {
        std::vector<std::ptrdiff_t> starts;
        const std::size_t count = ForEachHit(
            Matcher, text, "http://site/p", MarkedConstant,
            [this](const std::string& line) { Messages.push_back(line); },
            [&](int, const std::vector<std::ptrdiff_t>& offsets) { starts.push_back(offsets[0]); });
        EXPECT_EQ(count, starts.size());
        return starts;
    };

    Compile("x", false);
    EXPECT_THAT(walk("x\0x\0\0x"sv), ElementsAre(0, 2, 5));
    EXPECT_THAT(Messages, IsEmpty());

    // As many hits as the limit: all walked, nothing reported.
    std::vector<std::ptrdiff_t> starts = walk(std::string(MaxHitsPerPage, 'x'));
    ASSERT_EQ(starts.size(), MaxHitsPerPage);
    EXPECT_EQ(starts.back(), static_cast<std::ptrdiff_t>(MaxHitsPerPage) - 1);
    EXPECT_THAT(Messages, IsEmpty());

    // One more: the walk ends at the limit and says so once, with the page's name.
    starts = walk(std::string(MaxHitsPerPage + 1, 'x') + " " + std::string(1000, 'x'));
    ASSERT_EQ(starts.size(), MaxHitsPerPage);
    EXPECT_EQ(starts.back(), static_cast<std::ptrdiff_t>(MaxHitsPerPage) - 1);
    EXPECT_THAT(Messages, ElementsAre("<HITS_LIMIT>http://site/p"));

    // Empty hits count as hits too.
    Messages.clear();
    Compile("y*", true);
    EXPECT_EQ(walk(std::string(MaxHitsPerPage + 5, '-')).size(), MaxHitsPerPage);
    EXPECT_THAT(Messages, ElementsAre("<HITS_LIMIT>http://site/p"));
}

TEST_P(TPageMatcherTest, ReleasePatternLeavesNothingToMatch) {
    Compile("(x)", true);
    Matcher.ReleasePattern();
    EXPECT_FALSE(Matcher.PatternValid());
    EXPECT_EQ(Matcher.CaptureCount(), 0);
    EXPECT_THAT(Matcher.MatchVector(), IsEmpty());
    EXPECT_EQ(Match("x"), TMatchResult::NoHit);
    Matcher.ReleasePattern();
    Compile("y", false);
    EXPECT_EQ(Match("xyz"), TMatchResult::Hit);
}

}  // namespace

// A page whose Content-Type is kept apart (the cache's record) is tested as with the Content-Type
// given at once; the Content-Type is asked for only when the page's bytes leave its charset open,
// so a plain ASCII page costs no lookup, and it is then tested as the bytes alone say.
TEST(PageMatcherContentTypeOnDemand, AsksForTheContentTypeOnlyWhenTheCharsetMatters) {
    struct TCase {
        const char* Name;
        std::string Page;
        std::string ContentType;  // what the record holds
        std::string Query;
        bool Asked;
        TMatchResult Expected;
    };
    const std::string cyrillic = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // UTF-8
    const std::string cp1251 = "\xEF\xF0\xE8\xE2\xE5\xF2";  // the same word in windows-1251
    const std::vector<TCase> cases = {
        {"ASCII", "<p>a kestrel here</p>", "text/html; charset=windows-1251", "kestrel", false,
         TMatchResult::Hit},
        {"ASCII without the query", "<p>a falcon here</p>", "text/html", "kestrel", false,
         TMatchResult::NoHit},
        {"ASCII, the record says UTF-16", "<p>kestrel</p>", "text/html; charset=utf-16le",
         "kestrel", false, TMatchResult::Hit},
        {"UTF-8", "<p>" + cyrillic + " kestrel</p>", "text/html; charset=utf-8", cyrillic, true,
         TMatchResult::Hit},
        {"windows-1251 with a meta charset", "<meta charset=\"windows-1251\"><p>" + cp1251 + "</p>",
         "text/html", cyrillic, true, TMatchResult::Hit},
        {"a byte order mark", "\xEF\xBB\xBF<p>" + cyrillic + "</p>", "", cyrillic, true,
         TMatchResult::Hit},
        {"windows-1251 named only by the record", "<p>" + cp1251 + "</p>",
         "text/html; charset=windows-1251", cyrillic, true, TMatchResult::Hit},
        {"KOI8-R named only by the record, other word", "<p>" + cp1251 + "</p>",
         "text/html; charset=koi8-r", cyrillic, true, TMatchResult::NoHit},
    };
    for (const bool strip : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (strip ? ", stripping tags" : ""));
            TPageMatcher matcher{TConstantLookup()};
            ASSERT_EQ(matcher.CompilePattern(c.Query, false), std::nullopt);
            matcher.StripTagsForSearch = strip;
            int asked = 0;
            const TMatchOutcome onDemand = matcher.TestOutcome(c.Page, [&] {
                ++asked;
                return c.ContentType;
            });
            EXPECT_EQ(asked, c.Asked ? 1 : 0);
            EXPECT_EQ(onDemand.Result, c.Expected);
            const TMatchOutcome atOnce =
                matcher.TestOutcome(c.Page, c.Asked ? std::string_view(c.ContentType) : "");
            EXPECT_EQ(onDemand.Result, atOnce.Result);
        }
    }
}
