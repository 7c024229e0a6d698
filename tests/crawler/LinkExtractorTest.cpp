/*
 * Checks the stages of link extraction from a page body, one by one and chained. CompactText
 * squeezes the body; MarkTags overwrites the last byte of each recognised pattern with a one-byte
 * mark; CloseOpenAreas ends areas left open; ScanMarkedText walks the marked text and reports each
 * accepted value with its mark and an area count. ExtractLinks chains these in that order, and
 * head parsing is checked through ParseHead, ParseHeadTag and RefreshTargetOf. Table cases run as
 * parameterised suites named by their Name field, while seeded random and oversized inputs check
 * contracts that must hold for any page.
 */
#include "crawler/LinkExtractor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "crawler/WebAddress.h"

using namespace std::string_literals;

namespace {

// A reported value and the mark that introduced it.
using TFound = std::pair<std::string, int>;
using TFoundList = std::vector<TFound>;
using TAttributes = std::array<std::pair<std::string, std::string>, 3>;
using TTagFields = std::tuple<std::string, TAttributes, bool>;

// Marks spelled out, so that a mark never merges with the hex digits of a following letter.
const std::string Href(1, MarkHref);
const std::string Value(1, MarkValue);
const std::string Src(1, MarkSrc);
const std::string Base(1, MarkBase);
const std::string Script(1, MarkScriptCall);
const std::string Start(1, MarkAreaStart);
const std::string Counted(1, MarkCountedAreaStart);
const std::string End(1, MarkAreaEnd);

// Collects what one or more scans report. Found and CountAreas grow in step, one entry per
// reported value, so index i of both describes the same value.
struct TScan {
    TFoundList Found;
    std::vector<int> CountAreas;
    // Passed to ScanMarkedText by reference, so it keeps counting when the same TScan is scanned
    // again.
    int AreaCounter = 0;
};

// The stop callback always answers false, so the whole text is walked.
void Scan(const std::string& text, TScan& scan) {
    ScanMarkedText(
        text, scan.AreaCounter, [] { return false; },
        [&scan](const std::string& value, int countArea, int mark) {
            // The count area goes to its own vector so that the value tables can compare Found
            // alone.
            scan.Found.emplace_back(value, mark);
            scan.CountAreas.push_back(countArea);
        });
}

// The body pass of a delivered page: compact, mark, close areas, scan.
TScan ExtractLinks(std::string_view body) {
    TScan scan;
    // Quotes stay, because the scan reads quoted values whole, and line feeds are dropped rather
    // than turned into spaces, so "a\nb" inside a value reads as "ab".
    std::string text = CompactText(body, /*quotesToSpaces=*/false, /*newlineToSpace=*/false);
    // MarkTags reports whether it wrote any mark; the closing and scanning stages run only when it
    // did.
    if (MarkTags(text)) {
        // Open areas must be closed before the scan, which counts area starts and discards a value
        // cut by an area mark.
        CloseOpenAreas(text);
        Scan(text, scan);
    }
    return scan;
}

// Keeps the type, the attribute slots and Complete of each reported tag, in report order, and
// leaves WrittenValues out.
std::vector<TTagFields> HeadTagsOf(std::string_view body) {
    std::vector<TTagFields> tags;
    ParseHead(body, [&tags](const THeadTag& tag) {
        tags.emplace_back(tag.TagType, tag.Attributes, tag.Complete);
    });
    return tags;
}

// Raises ASCII a to z only; every other byte, high bytes included, passes unchanged. It supplies
// the capitals that ParseHeadTag takes as its second argument.
std::string Upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

std::string Repeat(std::string_view text, std::size_t times) {
    std::string result;
    result.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// Test names must be letters, digits and underscores, so every table writes its Name that way.
template <typename TCase>
std::string CaseName(const testing::TestParamInfo<TCase>& info) {
    return info.param.Name;
}

// ---- CompactText ----

struct TCompactCase {
    std::string Name;
    std::string Input;
    // Turns quotes and commas into spaces; without it both are kept, as in "a 'b', \"c\"".
    bool QuotesToSpaces = false;
    // Turns a line feed into a space; without it the line feed is dropped.
    bool NewlineToSpace = false;
    std::string Expected;
};

// gtest finds this overload by argument-dependent lookup, so a failure prints only the case name
// and not input bytes that may be control characters.
void PrintTo(const TCompactCase& c, std::ostream* os) {
    *os << c.Name;
}

// The cases pin down three rules. A space is dropped when the next byte, as read before any
// change, is a space: "a \"b" keeps both spaces, while "a\" b" keeps one. A space next to '=' is
// dropped, judged against the last kept byte, so in "a=\t b" the tab goes and then the space goes.
// Control bytes are always dropped, line feeds excepted under NewlineToSpace. For "a\n\nb", each
// line feed sees a line feed after it, so both become spaces.
const TCompactCase CompactCases[] = {
    {"QuotedAttributeWithSpacesAroundEquals", "href = 'a.html'", true, false, "href=a.html "},
    {"QuotesKeptWithoutQuotesToSpaces", "a 'b', \"c\"", false, false, "a 'b', \"c\""},
    {"CommaBecomesSpace", "a,b", true, false, "a b"},
    {"RunOfSpacesKeepsItsLastSpace", "a    b", false, false, "a b"},
    {"SpaceBeforeQuoteKeepsItsPlace", "a \"b", true, false, "a  b"},
    {"QuoteBeforeSpaceVanishes", "a\" b", true, false, "a b"},
    {"SpaceBeforeCommaKeepsItsPlace", "a ,b", true, false, "a  b"},
    {"SpaceBeforeEqualsDropped", "a =b", false, false, "a=b"},
    {"SpaceAfterEqualsDropped", "a= b", false, false, "a=b"},
    {"SpaceAfterDroppedByteStillFollowsLastKeptEquals", "a=\t b", false, false, "a=b"},
    {"QuoteAfterEqualsDropped", "a='b'", true, false, "a=b "},
    {"LastKeptStartsAsX", " a", false, false, " a"},
    {"LeadingSpaceBeforeEquals", " =a", false, false, "=a"},
    {"ControlBytesDropped", "a\tb\rc\x01"s + "d\x1f" + "e\0f"s, false, false, "abcdef"},
    {"LineFeedDroppedWithoutNewlineToSpace", "a\nb", false, false, "ab"},
    {"LineFeedBecomesSpace", "a\nb", false, true, "a b"},
    {"CarriageReturnAndTabDroppedEvenWithNewlineToSpace", "a\r\n\tb", false, true, "a b"},
    {"NextByteIsReadBeforeAnyChange", "a\n\nb", false, true, "a  b"},
    {"LineFeedBeforeSpaceVanishes", "a\n b", false, true, "a b"},
    {"TabBetweenSpacesKeepsBoth", "a \t b", false, false, "a  b"},
    {"HighBytesAndDeleteKept", "\x7f\x80\xff", false, false, "\x7f\x80\xff"},
    {"TrailingSpaceKept", "a ", false, false, "a "},
    {"Empty", "", true, true, ""},
};

class CompactTextTest : public testing::TestWithParam<TCompactCase> {};

TEST_P(CompactTextTest, MatchesTable) {
    const TCompactCase& c = GetParam();
    EXPECT_EQ(CompactText(c.Input, c.QuotesToSpaces, c.NewlineToSpace), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, CompactTextTest, testing::ValuesIn(CompactCases),
                         CaseName<TCompactCase>);

// ---- MarkTags ----

struct TMarkCase {
    std::string Name;
    std::string Input;
    std::string Expected;
};

void PrintTo(const TMarkCase& c, std::ostream* os) {
    *os << c.Name;
}

// Matching ignores case and reads quotes and commas as spaces, but writes marks only. The mark
// replaces the last byte of the pattern: the '=' of " href=", the 'a' of "<a", the '>' of "/a>".
// In "<applet></applet>", "<A" marks the 'a', "<APPLET" marks the 't' and "/APPLET>" marks the
// '>'.
const TMarkCase MarkCases[] = {
    {"Anchor", "<a href=x>y</a>", "<" + Start + " href" + Href + "x>y</a" + End},
    {"CapitalsAndSmallLettersAlike", "<A hReF=x>", "<" + Start + " hReF" + Href + "x>"},
    {"SelfClosingAnchor", "<a/>", "<" + Start + "/" + End},
    {"Src", "<img src=a.gif>", "<img src" + Src + "a.gif>"},
    {"FrameOpenAndClose", "<frame src=f></frame>",
     "<fram" + Start + " src" + Src + "f></fram" + End + ">"},
    {"OpenWinMarksTheSpace", "openwin( x", "openwin(" + Script + "x"},
    {"BaseHrefWinsOverHrefOnTheSameByte", "<base href=u>", "<base href" + Base + "u>"},
    {"OptionOpenAndClose", "<option value=/v></option>",
     "<optio" + Start + " value" + Value + "/v></option" + End},
    {"AppletOpenAndClose", "<applet></applet>", "<" + Start + "pple" + Start + "></applet" + End},
    {"MatchRestartsOnRepeatedFirstByte", "<<a //a>", "<<" + Start + " //a" + End},
    {"NearMissesLeftAlone", "<b href =x hre=f <framx", "<b href =x hre=f <framx"},
    {"QuotesKeptAroundMarkedValue", "<img src='a b.gif'>", "<img src" + Src + "'a b.gif'>"},
    {"QuoteBeforeAttributeReadsAsSpace", "<a class=\"x\"href=\"y\">",
     "<" + Start + " class=\"x\"href" + Href + "\"y\">"},
    {"SingleQuoteBeforeAttributeReadsAsSpace", "<img alt='x'src=y>",
     "<img alt='x'src" + Src + "y>"},
    {"CommaBeforeAttributeReadsAsSpace", "<b,value=/v>", "<b,value" + Value + "/v>"},
    {"OpenWinMarkReplacesQuote", "openWin('x.html')", "openWin(" + Script + "x.html')"},
    {"OpenWinMarkReplacesDoubleQuote", "openWin(\"x.html\")", "openWin(" + Script + "x.html\")"},
    {"OpenWinMarkReplacesComma", "openWin(,x)", "openWin(" + Script + "x)"},
    {"QuoteInsidePatternBreaksIt", "<a h\"ref=x", "<" + Start + " h\"ref=x"},
};

class MarkTagsTest : public testing::TestWithParam<TMarkCase> {};

TEST_P(MarkTagsTest, WritesMarksOverLastPatternByte) {
    const TMarkCase& c = GetParam();
    std::string text = c.Input;
    // MarkTags must report true exactly when the text changed.
    EXPECT_EQ(MarkTags(text), c.Input != c.Expected);
    EXPECT_EQ(text, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, MarkTagsTest, testing::ValuesIn(MarkCases), CaseName<TMarkCase>);

TEST(MarkTagsMatchTest, ReadsUnmarkedCapitalsSoMarkedBytesCountForLaterPatterns) {
    // The 'a' becomes an area start for "<A" and still begins "A/>"; the '=' of " HREF=" also
    // ends "BASE HREF=".
    std::string text = "<a/> base href=x";
    ASSERT_TRUE(MarkTags(text));
    EXPECT_EQ(text, "<" + Start + "/" + End + " base href" + Base + "x");
}

TEST(MarkTagsMatchTest, PlainTextMarksNothing) {
    std::string text = "<p>Plain text, <b>bold</b> and <i>more</i>.</p>";
    const std::string before = text;
    EXPECT_FALSE(MarkTags(text));
    EXPECT_EQ(text, before);
}

// Every occurrence of each pattern in the capitals (quotes and commas read as spaces) of the text
// as given, marked on its last byte, the patterns in table order so that a later mark stays.
std::string MarkedByPlainSearch(const std::string& text) {
    // Order matters where two patterns end on the same byte: "BASE HREF=" comes after " HREF=", so
    // on "<base href=u>" the Base mark stays.
    static const std::pair<std::string, char> patterns[] = {
        {" HREF=", MarkHref},      {" SRC=", MarkSrc},
        {"<A", MarkAreaStart},     {"/A>", MarkAreaEnd},
        {"A/>", MarkAreaEnd},      {"<FRAME", MarkAreaStart},
        {"</FRAME", MarkAreaEnd},  {"OPENWIN( ", MarkScriptCall},
        {"BASE HREF=", MarkBase},  {"<OPTION", MarkAreaStart},
        {"/OPTION>", MarkAreaEnd}, {"<APPLET", MarkAreaStart},
        {"/APPLET>", MarkAreaEnd}, {" VALUE=", MarkValue},
    };
    std::string capitals = text;
    for (char& c : capitals) {
        // The capitals are never marked, so a byte already overwritten still takes part in later
        // and overlapping matches, as the "<a/> base href=x" case requires.
        c = c == '"' || c == '\'' || c == ',' ? ' ' : c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    }
    std::string marked = text;
    for (const auto& [pattern, mark] : patterns) {
        // Searching again from at + 1 finds overlapping occurrences of the same pattern too.
        for (std::size_t at = capitals.find(pattern); at != std::string::npos;
             at = capitals.find(pattern, at + 1)) {
            marked[at + pattern.size() - 1] = mark;
        }
    }
    return marked;
}

TEST(MarkTagsMatchTest, MarksWhatAPlainSearchOfEachPatternFinds) {
    // Texts made of pieces of the patterns, in both cases, with quotes, commas and spaces between
    // them, so that patterns overlap, share bytes, break off and start again.
    const std::vector<std::string> pieces = {
        "<",    "a",          "A",      " ",        "href",    "HrEf",     "=",
        "src",  "/",          ">",      "frame",    "</fRaMe", "openwin(", "OpenWin( ",
        "base", "BASE HREF=", "option", "/OPTION>", "<applet", "applet>",  "value",
        "\"",   "'",          ",",      "<a",       "x",       "e",        "<<",
        "//",   "a/>",        "h",      "\n",       "\t"};
    // The fixed seed makes the 3000 texts identical on every run. Lengths from 0 to 80 pieces
    // include the empty text.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 80);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        const std::string expected = MarkedByPlainSearch(text);
        std::string marked = text;
        // The text is streamed into the message so that a failing round shows its input; ASSERT
        // stops at the first failure.
        ASSERT_EQ(MarkTags(marked), expected != text) << text;
        ASSERT_EQ(marked, expected) << text;
    }
}

// ---- CloseOpenAreas ----

struct TCloseCase {
    std::string Name;
    std::string Input;
    std::string Expected;
};

void PrintTo(const TCloseCase& c, std::ostream* os) {
    *os << c.Name;
}

// While an area is open, meaning a Start came after the last End, a new Start overwrites the byte
// before it with End. For "ab S cd S" the 'd' becomes End. A Start at index 1 leaves index 0 alone
// ("S S" is unchanged), while a Start at index 2 rewrites index 1. An area still open when the
// text ends stays open.
const TCloseCase CloseCases[] = {
    {"SingleStartUnchanged", "ab" + Start + "cd", "ab" + Start + "cd"},
    {"ClosedAreasUnchanged", "ab" + Start + "c" + End + "d" + Start,
     "ab" + Start + "c" + End + "d" + Start},
    {"OpenAreaClosedBeforeNextStart", "ab" + Start + "cd" + Start,
     "ab" + Start + "c" + End + Start},
    {"ChainOfOpenAreas", "a" + Start + "b" + Start + "c" + Start,
     "a" + Start + End + Start + End + Start},
    {"StartRightAfterStartReplacesTheFirst", "x" + Start + Start, "x" + End + Start},
    {"StartAtPositionTwoWhileOpenUnchanged", Start + Start, Start + Start},
    {"StartAtPositionThreeWhileOpenClosesPositionTwo", Start + Start + Start, Start + End + Start},
    {"AreaEndWithoutStartUnchanged", End + "a" + Start, End + "a" + Start},
    {"Empty", "", ""},
};

class CloseOpenAreasTest : public testing::TestWithParam<TCloseCase> {};

TEST_P(CloseOpenAreasTest, MatchesTable) {
    const TCloseCase& c = GetParam();
    std::string text = c.Input;
    CloseOpenAreas(text);
    EXPECT_EQ(text, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, CloseOpenAreasTest, testing::ValuesIn(CloseCases),
                         CaseName<TCloseCase>);

// ---- ScanMarkedText ----

struct TScanCase {
    std::string Name;
    std::string Text;
    TFoundList Expected;
};

void PrintTo(const TScanCase& c, std::ostream* os) {
    *os << c.Name;
}

// After an attribute mark, leading spaces are skipped. An unquoted value then ends at a space or a
// quote, and a quoted one runs to its matching quote, with character references decoded. The value
// is then cut at the first '<' or '>'. A value with no ending is dropped, an area mark discards
// it, and a later attribute mark restarts it. Values with the javascript scheme are dropped, even
// when spelled with a character reference. A value after Value must hold a '/' and no ';', and no
// space either when quoted. A lone "=" is dropped while "==" is kept. A script call argument ends
// at a quote, ')', ',' or space, and is reported under MarkHref.
const TScanCase ScanCases[] = {
    {"ValuesInTextOrder",
     Href + "a " + Src + "b>" + Base + "c ",
     {{"a", MarkHref}, {"b", MarkSrc}, {"c", MarkBase}}},
    {"LeadingSpacesSkipped", Href + "   a ", {{"a", MarkHref}}},
    {"UnfinishedValueAtEndIgnored", Href + "a", {}},
    {"AreaStartDiscardsValue", Href + "abc" + Start + "d ", {}},
    {"AreaEndDiscardsValue", Href + "abc" + End + "d ", {}},
    {"LaterMarkRestartsValue", Href + "abc" + Src + "def ", {{"def", MarkSrc}}},
    {"TextOutsideValuesIgnored", "a b " + Start + " c>", {}},
    {"GreaterThanAsFirstByteCutsToEmpty", Href + ">a ", {{"", MarkHref}}},
    // An address is read whole: parentheses, brackets and '+' are ordinary bytes of it.
    {"ParenthesesKept", Href + "f(x)y ", {{"f(x)y", MarkHref}}},
    {"ParenthesisFirstKept", Href + "(x)y ", {{"(x)y", MarkHref}}},
    {"ClosingWithoutOpeningKept", Href + "a)b ", {{"a)b", MarkHref}}},
    {"TrailingClosingKept", Href + "Python_(language) ", {{"Python_(language)", MarkHref}}},
    {"EmptyParenthesesKept", Href + "f()x ", {{"f()x", MarkHref}}},
    {"NestedParenthesesKept", Href + "f(g(x)) ", {{"f(g(x))", MarkHref}}},
    {"JavascriptDropped", Href + "javascript:f( ", {}},
    {"JavascriptCallDropped", Href + "\"javascript:alert(1)\"", {}},
    {"JavascriptAnyCaseDropped", Href + "'JaVaScRiPt:go(\"x.html\")'", {}},
    {"JavascriptAfterSpacesDropped", Href + "\"  javascript:x\"", {}},
    {"JavascriptWrittenWithCharRefDropped", Href + "\"java&#115;cript:alert(1)\"", {}},
    {"JavascriptInPathKept", Href + "/wiki/JavaScript_(x) ", {{"/wiki/JavaScript_(x)", MarkHref}}},
    {"JavascriptWithoutColonKept", Href + "javascript.html ", {{"javascript.html", MarkHref}}},
    {"ScriptCallArgumentEndsAtQuote", Script + "x.html')", {{"x.html", MarkHref}}},
    {"ScriptCallArgumentEndsAtClosing", Script + "x.html)\">", {{"x.html", MarkHref}}},
    {"ScriptCallArgumentEndsAtComma", Script + "x.html,w) ", {{"x.html", MarkHref}}},
    {"ScriptCallArgumentEndsAtSpace", Script + "x.html y) ", {{"x.html", MarkHref}}},
    {"LessThanCut", Href + "a<b ", {{"a", MarkHref}}},
    {"LessThanFirstCutsToEmpty", Href + "<b ", {{"", MarkHref}}},
    {"JavascriptTopWindowDropped", Href + "javascript:top.window.x ", {}},
    {"TopWindowInAddressKept",
     Href + "/deskTOP.WINDOWs.html ",
     {{"/deskTOP.WINDOWs.html", MarkHref}}},
    {"PlusKept", Href + "a+b ", {{"a+b", MarkHref}}},
    {"BracketsKept", Href + "a[1] ", {{"a[1]", MarkHref}}},
    {"BracketQueryKept",
     Href + "\"list?tags[]=a&amp;tags[]=b\"",
     {{"list?tags[]=a&tags[]=b", MarkHref}}},
    {"Ipv6HostKept", Href + "\"http://[::1]:8080/\"", {{"http://[::1]:8080/", MarkHref}}},
    {"EqualsAloneDropped", Href + "= " + Src + "== ", {{"==", MarkSrc}}},
    {"ValueWithSlashKept", Value + "/dir/page.html ", {{"/dir/page.html", MarkValue}}},
    {"ValueWithoutSlashDropped", Value + "2 ", {}},
    {"ValueWithSemicolonDropped", Value + "a/b;c ", {}},
    {"ValueWithPlusKept", Value + "a/b+c ", {{"a/b+c", MarkValue}}},
    {"ValueWithParenthesesReadWhole", Value + "go(/a/b) ", {{"go(/a/b)", MarkValue}}},
    {"HighBytesAreOrdinary", Href + "\xe9t\xe9\xff ", {{"\xe9t\xe9\xff", MarkHref}}},
    {"OtherControlBytesUpToTwelveStartAValue", "\1a \0b "s, {{"a", 1}, {"b", 0}}},
    {"ControlBytesAboveTwelveAreOrdinary", Href + "a\x0d\x11z ", {{"a\x0d\x11z", MarkHref}}},
    {"GreaterThanAloneEndsEmptyValue", Href + ">" + Src + "b ", {{"", MarkHref}, {"b", MarkSrc}}},
    {"UnquotedEndsAtSingleQuote", Href + "x.html')", {{"x.html", MarkHref}}},
    {"UnquotedEndsAtDoubleQuote", Href + "a\"b\" ", {{"a", MarkHref}}},
    {"DoubleQuotedRunsToClosingQuote", Href + "\"a b=c.html\"x", {{"a b=c.html", MarkHref}}},
    {"SingleQuotedRunsToClosingQuote", Src + "'a b.gif'", {{"a b.gif", MarkSrc}}},
    {"LeadingSpacesBeforeQuoteSkipped", Href + "   'a b'", {{"a b", MarkHref}}},
    {"SingleQuotedHoldsDoubleQuote", Href + "'a\"b'", {{"a\"b", MarkHref}}},
    {"DoubleQuotedHoldsSingleQuote", Href + "\"a'b\"", {{"a'b", MarkHref}}},
    {"EmptyQuotedPassedOn", Href + "\"\"" + Src + "''", {{"", MarkHref}, {"", MarkSrc}}},
    {"QuoteInsideValueIsNoOpeningQuote", Href + " a\"b c\"", {{"a", MarkHref}}},
    {"UnterminatedQuotedDropped", Href + "\"a b.html", {}},
    {"UnterminatedQuotedBeforeOtherQuoteDropped", Href + "\"a b.html'", {}},
    {"AttributeMarkInsideQuotesRestartsValue", Href + "\"a" + Src + "b \"", {{"b", MarkSrc}}},
    {"AreaMarkInsideQuotesDiscardsValue", Href + "\"a" + End + "b\" ", {}},
    {"QuotedGreaterThanCutAfterwards", Href + "\"a>b\"", {{"a", MarkHref}}},
    {"QuotedCharRefsDecoded", Href + "\"a&amp;b c\"", {{"a&b c", MarkHref}}},
    {"QuotedParenthesesWithSpaceKept", Href + "\"f(a b)\"", {{"f(a b)", MarkHref}}},
    {"QuotedParenthesesWithCommaKept", Href + "\"f(a,b)\"", {{"f(a,b)", MarkHref}}},
    {"QuotedParenthesesWithQuoteKept", Href + "\"open('x.html')\"", {{"open('x.html')", MarkHref}}},
    {"CommaKeptWithoutParenthesis", Href + "'a,b c'", {{"a,b c", MarkHref}}},
    {"QuotedValueWithSlashKept", Value + "'/a/b.html'", {{"/a/b.html", MarkValue}}},
    {"QuotedValueWithSpaceDropped", Value + "'/a/b c.html'", {}},
    {"QuotedTopWindowKept", Href + "'x top.window'", {{"x top.window", MarkHref}}},
};

class ScanMarkedTextTest : public testing::TestWithParam<TScanCase> {};

TEST_P(ScanMarkedTextTest, ReportsAcceptedValues) {
    const TScanCase& c = GetParam();
    TScan scan;
    Scan(c.Text, scan);
    EXPECT_EQ(scan.Found, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ScanMarkedTextTest, testing::ValuesIn(ScanCases),
                         CaseName<TScanCase>);

// Trace from 41: Start makes 42 and "a" gets 0; Counted makes 43 and "b" gets 43; Start inside the
// counted area makes 44 and "c" gets 44; End leaves the area, so "d" gets 0.
TEST(ScanMarkedTextAreaTest, CountsEveryAreaStartButPassesCountOnlyInsideCountedArea) {
    TScan scan;
    scan.AreaCounter = 41;
    Scan(Start + Href + "a " + Counted + Href + "b " + Start + Href + "c " + End + Href + "d ",
         scan);
    EXPECT_EQ(scan.AreaCounter, 44);
    EXPECT_EQ(scan.Found,
              (TFoundList{{"a", MarkHref}, {"b", MarkHref}, {"c", MarkHref}, {"d", MarkHref}}));
    EXPECT_EQ(scan.CountAreas, (std::vector<int>{0, 43, 44, 0}));
}

// The two Starts of the first scan bring the counter to 2; Counted in the second makes 3, which
// the value receives.
TEST(ScanMarkedTextAreaTest, CounterKeepsCountingAcrossScans) {
    TScan scan;
    Scan(Start + Start, scan);
    Scan(Counted + Href + "x ", scan);
    EXPECT_EQ(scan.AreaCounter, 3);
    EXPECT_EQ(scan.CountAreas, std::vector<int>{3});
}

// Stop is asked once before the walk and once after each reported value. With allowed go-ons, it
// is asked min(allowed + 1, 3) times: three Starts and two values give at most three questions,
// since "tail" never finishes a value.
TEST(ScanMarkedTextStopTest, AsksBeforeTheWalkAndAfterEveryValueAndEndsAtOnce) {
    const std::string text = Start + Href + "a " + Start + Href + "b " + Start + "tail";
    // allowed: the answers "go on" before the first "stop".
    for (std::size_t allowed = 0; allowed <= 3; ++allowed) {
        std::size_t asked = 0;
        int areaCounter = 0;
        TFoundList found;
        // Answers false allowed times, then true on the next call.
        ScanMarkedText(
            text, areaCounter, [&] { return asked++ == allowed; },
            [&](const std::string& value, int, int mark) { found.emplace_back(value, mark); });
        SCOPED_TRACE(allowed);
        EXPECT_EQ(asked, std::min<std::size_t>(allowed + 1, 3));
        // The walk goes no byte further than the value after which it was stopped.
        EXPECT_EQ(areaCounter, allowed == 0 ? 0 : allowed == 1 ? 1 : allowed == 2 ? 2 : 3);
        TFoundList expected;
        if (allowed >= 1) {
            expected.emplace_back("a", MarkHref);
        }
        if (allowed >= 2) {
            expected.emplace_back("b", MarkHref);
        }
        EXPECT_EQ(found, expected);
    }
}

TEST(ScanMarkedTextStopTest, AStopAskedForByTheValueHandlerEndsTheWalk) {
    const std::string text = Href + "a " + Href + "b " + Href + "c ";
    bool stop = false;
    int areaCounter = 0;
    TFoundList found;
    ScanMarkedText(
        text, areaCounter, [&] { return stop; },
        [&](const std::string& value, int, int mark) {
            found.emplace_back(value, mark);
            // The handler sets stop after "b", and the next question ends the walk before "c".
            stop = value == "b";
        });
    EXPECT_EQ(found, (TFoundList{{"a", MarkHref}, {"b", MarkHref}}));
}

// ---- The whole body pass ----

struct TBodyCase {
    std::string Name;
    std::string Body;
    TFoundList Expected;
};

void PrintTo(const TBodyCase& c, std::ostream* os) {
    *os << c.Name;
}

// The whole pass combines the stage rules. "<a\thref" yields nothing, because the dropped tab
// leaves "<ahref" and " HREF=" never matches. NUL bytes vanish in compaction and rejoin "href".
// "openWin('" matches "OPENWIN( " because the quote reads as a space, while window.open matches
// nothing and its javascript value is dropped. Comments are plain text, so links inside them
// count.
const TBodyCase BodyCases[] = {
    {"NoPattern", "<p>Plain text, <b>bold</b> and <i>more</i>.</p>", {}},
    {"AnchorUnquoted", "<a href=page.html>Page</a>", {{"page.html", MarkHref}}},
    {"AnchorCapitalsSpacedSingleQuoted",
     "<A HREF = 'page.html'>Page</A>",
     {{"page.html", MarkHref}}},
    {"Image", "<img src=a.gif>", {{"a.gif", MarkSrc}}},
    {"Frame", "<frameset><frame src=f.html></frameset>", {{"f.html", MarkSrc}}},
    {"BaseHref",
     "<base href=\"http://www.wend.test/d/\">",
     {{"http://www.wend.test/d/", MarkBase}}},
    {"JavascriptOpenWin", "<a href=\"javascript:openWin('x.html')\">x</a>", {{"x.html", MarkHref}}},
    {"JavascriptWindowOpen", "<a href=\"javascript:window.open('x.html')\">x</a>", {}},
    {"JavascriptAlert", "<a href=\"javascript:alert(1)\">x</a>", {}},
    {"MediaWikiTitle",
     "<a href=\"Python_(programming_language)\">Python</a>",
     {{"Python_(programming_language)", MarkHref}}},
    {"MediaWikiTitleUnquoted",
     "<a href=/wiki/C%2B%2B_(language) title=x>C++</a>",
     {{"/wiki/C%2B%2B_(language)", MarkHref}}},
    {"RailsBracketQuery",
     "<a href='/items?filter[status]=open'>open</a>",
     {{"/items?filter[status]=open", MarkHref}}},
    {"BracketFileNames",
     "<a href=\"plain[1].html\">1</a><img src=\"/wiki/File:[x].png\">",
     {{"plain[1].html", MarkHref}, {"/wiki/File:[x].png", MarkSrc}}},
    {"Ipv6Base", "<base href=\"http://[::1]:8080/d/\">", {{"http://[::1]:8080/d/", MarkBase}}},
    {"OptionValuePath",
     "<option value=/dir/page.html>Page</option>",
     {{"/dir/page.html", MarkValue}}},
    {"OptionValueNumber", "<option value=2>Two</option>", {}},
    {"OptionValueSemicolon", "<option value=a/b;c>C</option>", {}},
    {"TopWindowAnyCase", "<a href=\"JavaScript:tOp.WiNdOw.open('x.html')\">x</a>", {}},
    {"TabBeforeHref", "<a\thref=page.html>Page</a>", {}},
    {"SeveralLinksInTextOrder",
     "<a href=a.html><img src='b.gif'></a>\n<select><option value=\"/c/d.html\">d</option>",
     {{"a.html", MarkHref}, {"b.gif", MarkSrc}, {"/c/d.html", MarkValue}}},
    {"CommentsAreOrdinaryText", "<!-- <a href=hidden.html> -->", {{"hidden.html", MarkHref}}},
    {"EmptyQuotedHrefPassedOn", "<a href=\"\">x</a>", {{"", MarkHref}}},
    {"JavascriptIsScript", "<a href=javascript:alert>x</a>", {}},
    {"DataIsJustAValue",
     "<img src=\"data:image/png;base64,iVBOR\">",
     {{"data:image/png;base64,iVBOR", MarkSrc}}},
    {"FileIsJustAValue", "<a href='file:///etc/passwd'>x</a>", {{"file:///etc/passwd", MarkHref}}},
    {"NulBytesVanish", "<a\0 hr\0ef=pa\0ge.html>x</a>"s, {{"page.html", MarkHref}}},
    {"UnterminatedComment", "<!-- <a href=a.html", {}},
    {"UnterminatedTagEndingInQuote", "<a href=\"a.html\"", {{"a.html", MarkHref}}},
    {"UnterminatedQuote", "<a href='a.html", {}},
    {"UnterminatedTagRunsIntoNextTag",
     "<a href=a.html<img src=b.gif>",
     {{"a.html", MarkHref}, {"b.gif", MarkSrc}}},
    {"DoubleQuotedWithSpace", "<a href=\"a b.html\">x</a>", {{"a b.html", MarkHref}}},
    {"SingleQuotedWithSpaceAndEquals",
     "<a href='x.html?q=a b'>x</a>",
     {{"x.html?q=a b", MarkHref}}},
    {"UnquotedEndsAtSpace", "<a href=plain.html title=x>x</a>", {{"plain.html", MarkHref}}},
    {"SpacesAroundEqualsBeforeQuote",
     "<a href = \"spaced.html\">x</a>",
     {{"spaced.html", MarkHref}}},
    {"NoSpaceBetweenAttributes", "<a class=\"x\"href=\"y.html\">x</a>", {{"y.html", MarkHref}}},
    {"QuotedGreaterThanCutByTrim", "<a href=\"a>b.html\">x</a>", {{"a", MarkHref}}},
    {"UnterminatedQuotedAtEnd", "<a href=\"unterminated", {}},
    {"QuotedTitleThenHref", "<a title=\"a b\" href=\"c d.html\">x</a>", {{"c d.html", MarkHref}}},
    {"HrefInsideQuotedTitleMarkedToo",
     "<a title=\"x href=in.html\" href=\"out.html\">x</a>",
     {{"in.html", MarkHref}, {"out.html", MarkHref}}},
    {"SingleQuotedHoldsDoubleQuotes",
     "<a href='say \"hi\".html'>x</a>",
     {{"say \"hi\".html", MarkHref}}},
    {"RunOfSpacesInValueCompacted", "<a href=\"a   b.html\">x</a>", {{"a b.html", MarkHref}}},
    {"LineBreakInValueVanishes", "<a href=\"a\nb.html\">x</a>", {{"ab.html", MarkHref}}},
    {"QuotedCharRefsDecoded",
     "<a href=\"x.html?a=b&amp;c=d e\">x</a>",
     {{"x.html?a=b&c=d e", MarkHref}}},
    {"JavascriptOpenWinWithArguments",
     "<a href=\"javascript:openWin('x.html', 'w')\">x</a>",
     {{"x.html", MarkHref}}},
    {"JavascriptOpenWinInSingleQuotes",
     "<a href='javascript:openWin(\"x.html\")'>x</a>",
     {{"x.html", MarkHref}}},
    {"JavascriptWindowOpenInSingleQuotes",
     "<a href='javascript:window.open(\"x.html\")'>x</a>",
     {}},
    {"OpenWinInEventHandler",
     "<a href=\"#\" onclick=\"openWin('pop.html', 'w')\">x</a>",
     {{"#", MarkHref}, {"pop.html", MarkHref}}},
    {"ImageQuotedWithSpace", "<img src=\"my picture.gif\">", {{"my picture.gif", MarkSrc}}},
    {"FrameQuotedWithSpace",
     "<frameset><frame src='left frame.html'></frameset>",
     {{"left frame.html", MarkSrc}}},
    {"BaseQuotedWithSpace",
     "<base href=\"http://www.wend.test/a b/\">",
     {{"http://www.wend.test/a b/", MarkBase}}},
    {"OptionValueQuoted",
     "<option value=\"/dir/page.html\">Page</option>",
     {{"/dir/page.html", MarkValue}}},
    {"OptionValueQuotedWithSpaceDropped", "<option value='/dir/a b.html'>Page</option>", {}},
};

class LinkExtractionTest : public testing::TestWithParam<TBodyCase> {};

TEST_P(LinkExtractionTest, ReportsValuesOfBody) {
    const TBodyCase& c = GetParam();
    const TScan scan = ExtractLinks(c.Body);
    EXPECT_EQ(scan.Found, c.Expected);
    // The body pass writes no counted area start, so every value carries a count of 0.
    EXPECT_THAT(scan.CountAreas, testing::Each(0));
}

INSTANTIATE_TEST_SUITE_P(Bodies, LinkExtractionTest, testing::ValuesIn(BodyCases),
                         CaseName<TBodyCase>);

// Two "<a", one "<frame" and one "<option" give four area starts. Each of the four values is still
// reported, and none carries a count.
TEST(LinkExtractionAreaTest, EveryAreaStartCountedWhileLinksCarryNoArea) {
    const TScan scan =
        ExtractLinks("<a href=a.html>a</a><a href=b.html><frame src=c.html><option value=/d>");
    EXPECT_EQ(scan.AreaCounter, 4);
    EXPECT_EQ(scan.Found.size(), 4U);
    EXPECT_EQ(scan.CountAreas, (std::vector<int>{0, 0, 0, 0}));
}

// ---- Head tags ----

using TWritten = std::array<std::string, 3>;

// Tag is the text between the angle brackets. Expected holds the type, the three attribute slots
// and Complete, and Written holds each slot's value as written.
struct THeadTagCase {
    std::string Name;
    std::string Tag;
    TTagFields Expected;
    TWritten Written;
};

void PrintTo(const THeadTagCase& c, std::ostream* os) {
    *os << c.Name;
}

// Names and unquoted values are stored in capitals, quoted parts keep their case, and quote bytes
// are not stored. Any '=' after the first is kept only in the written value: "a=b=c" is stored as
// "BC" and written as "b=c". Complete turns false on a fourth attribute, a name without '=', or a
// bare tag name. A trailing " /" fills a slot as a name with no value.
const THeadTagCase HeadTagCases[] = {
    {"UnquotedValuesInCapitalsQuotedAsWritten",
     "meta name=description content=\"A site\"",
     {"META", {{{"NAME", "DESCRIPTION"}, {"CONTENT", "A site"}, {}}}, true},
     {"description", "A site", ""}},
    {"ThreeAttributes",
     "link rel=x type=y href=z",
     {"LINK", {{{"REL", "X"}, {"TYPE", "Y"}, {"HREF", "Z"}}}, true},
     {"x", "y", "z"}},
    {"FourthAttributeEndsEarly",
     "meta a=1 b=2 c=3 d=4",
     {"META", {{{"A", "1"}, {"B", "2"}, {"C", "3"}}}, false},
     {"1", "2", "3"}},
    {"SpaceSlashEndIsNoValue",
     "meta name=x content=\"y\" /",
     {"META", {{{"NAME", "X"}, {"CONTENT", "y"}, {"/", ""}}}, false},
     {"x", "y", ""}},
    {"EqualsInsideQuotesOnlyInWrittenValue",
     "meta content=\"0; URL=a.html\"",
     {"META", {{{"CONTENT", "0; URLa.html"}, {}, {}}}, true},
     {"0; URL=a.html", "", ""}},
    {"QuotesAroundNameNotStored",
     "meta \"na\"=v",
     {"META", {{{"NA", "V"}, {}, {}}}, true},
     {"v", "", ""}},
    {"NameWithoutValue", "meta charset", {"META", {{{"CHARSET", ""}, {}, {}}}, false}, {}},
    {"EqualsAtEndIsEmptyValue", "meta x=", {"META", {{{"X", ""}, {}, {}}}, true}, {}},
    {"SecondEqualsOnlyInWrittenValue",
     "meta a=b=c",
     {"META", {{{"A", "BC"}, {}, {}}}, true},
     {"b=c", "", ""}},
    {"EqualsRightAfterOpeningOneStored",
     "meta a==b",
     {"META", {{{"A", "B"}, {}, {}}}, true},
     {"=b", "", ""}},
    {"UnclosedQuoteKeepsSpaces",
     "meta a=\"b c d",
     {"META", {{{"A", "b c d"}, {}, {}}}, true},
     {"b c d", "", ""}},
    {"WrittenValueKeepsCase",
     "meta http-equiv=Refresh content=0;url=Next.HTML",
     {"META", {{{"HTTP-EQUIV", "REFRESH"}, {"CONTENT", "0;URLNEXT.HTML"}, {}}}, true},
     {"Refresh", "0;url=Next.HTML", ""}},
    {"SingleQuotesStoredInWrittenValue",
     "meta content=\"5; URL='a b.html'\"",
     {"META", {{{"CONTENT", "5; URL'a b.html'"}, {}, {}}}, true},
     {"5; URL='a b.html'", "", ""}},
    {"QuoteInsideUnquotedValueNotStored",
     "meta a=x\"Y z\"w",
     {"META", {{{"A", "XY zW"}, {}, {}}}, true},
     {"xY zw", "", ""}},
    {"OnlyTheName", "base ", {"BASE", {}, false}, {}},
};

class ParseHeadTagTest : public testing::TestWithParam<THeadTagCase> {};

TEST_P(ParseHeadTagTest, SplitsIntoSlots) {
    const THeadTagCase& c = GetParam();
    // ParseHeadTag is given the tag and its capitals together; Upper builds the capitals.
    const THeadTag tag = ParseHeadTag(c.Tag, Upper(c.Tag));
    EXPECT_EQ(TTagFields(tag.TagType, tag.Attributes, tag.Complete), c.Expected);
    EXPECT_EQ(tag.WrittenValues, c.Written);
}

INSTANTIATE_TEST_SUITE_P(Tags, ParseHeadTagTest, testing::ValuesIn(HeadTagCases),
                         CaseName<THeadTagCase>);

struct THeadCase {
    std::string Name;
    std::string Body;
    std::vector<TTagFields> Expected;
};

void PrintTo(const THeadCase& c, std::ostream* os) {
    *os << c.Name;
}

// A title is reported as a TITLE tag with one TITLE attribute holding the text, always complete.
TTagFields Title(const std::string& title) {
    return {"TITLE", {{{"TITLE", title}, {}, {}}}, true};
}

// The title comes first, wherever it stands, and the other tags follow in text order. The head
// opens only at a bare "<head>" and needs a "</head>" after it; a close before the open leaves an
// empty head. Text between "<head>" and the first '>' counts as a tag. The title keeps its case,
// and "\n  My\t Home  " becomes " My Home ": the line feed before a space vanishes, runs of spaces
// keep one space, and the tab is dropped. A "</title>" before "<title>" gives an empty title.
const THeadCase HeadCases[] = {
    {"TitleAndDescription",
     "<html><head><title>Home</title><meta name=description content=\"A site\"></head>"
     "<body><a href=x.html>x</a></body></html>",
     {Title("Home"), {"META", {{{"NAME", "DESCRIPTION"}, {"CONTENT", "A site"}, {}}}, true}}},
    {"TitleFirstThenTagsInTextOrder",
     "<HEAD><link rel=a><meta name=b content=c><TITLE>T</TITLE><base href=u></HEAD>",
     {Title("T"),
      {"LINK", {{{"REL", "A"}, {}, {}}}, true},
      {"META", {{{"NAME", "B"}, {"CONTENT", "C"}, {}}}, true},
      {"BASE", {{{"HREF", "U"}, {}, {}}}, true}}},
    {"IncompleteTagsReportedToo",
     "<head><meta a=1 b=2 c=3 d=4><meta name=x content=\"y\" /></head>",
     {{"META", {{{"A", "1"}, {"B", "2"}, {"C", "3"}}}, false},
      {"META", {{{"NAME", "X"}, {"CONTENT", "y"}, {"/", ""}}}, false}}},
    {"TitleCompactedCaseKept", "<head><title>\n  My\t Home  </title></head>", {Title(" My Home ")}},
    {"EmptyTitleWhenCloseComesFirst", "<head></title>x<title></head>", {Title("")}},
    {"TitleNeedsBothMarkers", "<head><title>T</head>", {}},
    {"OnlyFourLetterNamesFollowedBySpace",
     "<head><style type=x><meta><metadata a=b><x y z=w></head>",
     {}},
    {"HeadWithAttributesDoesNotOpen", "<head lang=en><title>T</title><meta a=b></head>", {}},
    {"MissingHeadClose", "<head><title>T</title><meta a=b>", {}},
    {"HeadCloseBeforeOpenGivesEmptyHead", "</head><head><title>T</title><meta a=b>", {}},
    {"TagTextBeforeFirstLessThanCounts",
     "<head>meta a=b></head>",
     {{"META", {{{"A", "B"}, {}, {}}}, true}}},
    {"NulBytesVanish",
     "<head><title>T\0x</title><me\0ta a=b></head>"s,
     {Title("Tx"), {"META", {{{"A", "B"}, {}, {}}}, true}}},
    {"UnterminatedTagInHead", "<head><meta name=x content=\"y</head>", {}},
};

class ParseHeadTest : public testing::TestWithParam<THeadCase> {};

TEST_P(ParseHeadTest, ReportsTitleAndHeadTags) {
    const THeadCase& c = GetParam();
    EXPECT_EQ(HeadTagsOf(c.Body), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Heads, ParseHeadTest, testing::ValuesIn(HeadCases), CaseName<THeadCase>);

struct TRefreshCase {
    std::string Name;
    std::string Tag;
    std::string Target;
    bool Complete = true;
};

void PrintTo(const TRefreshCase& c, std::ostream* os) {
    *os << c.Name;
}

// The first http-equiv must be refresh, in any case and quoted or not, and content may sit in any
// slot. Content must begin with a delay made of digits or '.', then a separator. The target
// follows the first "url=" in any case, or the separator when there is none, with surrounding
// quotes removed; an unclosed quote runs to the end. Anything else gives an empty target, and an
// incomplete tag still yields one.
const TRefreshCase RefreshCases[] = {
    {"QuotedUrl", "<meta http-equiv=refresh content=\"0; URL=next.html\">", "next.html"},
    {"SmallLetterUrl", "<meta http-equiv=refresh content=\"0; url=next.html\">", "next.html"},
    {"QuotedRefreshAnyCase", "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=http://h.test/\">",
     "http://h.test/"},
    {"UnquotedContentCaseKept", "<meta http-equiv=refresh content=0;url=Next.HTML>", "Next.HTML"},
    {"QuotedTargetWithSpace", "<meta http-equiv=refresh content=\"5; URL='a b.html'\">",
     "a b.html"},
    {"UnclosedQuoteRunsToEnd", "<meta http-equiv=refresh content=\"0; url='a b.html\">",
     "a b.html"},
    {"CommaWithoutUrl", "<meta http-equiv=refresh content=\"3, next.html\">", "next.html"},
    {"SpaceWithoutSeparator", "<meta http-equiv=refresh content=\"3 next.html\">", "next.html"},
    {"EqualsInTargetKept", "<meta http-equiv=refresh content=\"0;url=x.html?a=b\">", "x.html?a=b"},
    {"SpacesAroundEquals", "<meta http-equiv=refresh content=\"0 ; url = a.html \">", "a.html"},
    {"UrlWithoutEqualsIsTarget", "<meta http-equiv=refresh content=\"0; url.html\">", "url.html"},
    {"TargetAfterFirstUrl", "<meta http-equiv=refresh content=\"0;URL=URL.html\">", "URL.html"},
    {"FractionalDelay", "<meta http-equiv=refresh content=\".5;url=a.html\">", "a.html"},
    {"EmptyTarget", "<meta http-equiv=refresh content=\"0; URL=\">", ""},
    {"EmptyQuotedTarget", "<meta http-equiv=refresh content=\"0; URL=''\">", ""},
    {"DelayOnly", "<meta http-equiv=refresh content=\"10\">", ""},
    {"DelayAndSeparatorOnly", "<meta http-equiv=refresh content=\"10; \">", ""},
    {"NoDelay", "<meta http-equiv=refresh content=\"x; url=a.html\">", ""},
    {"DelayRunsIntoLetters", "<meta http-equiv=refresh content=\"5x; url=a.html\">", ""},
    {"EmptyContent", "<meta http-equiv=refresh content=\"\">", ""},
    {"AfterEarlyEnd", "<meta http-equiv=refresh content=\"0; URL=x.html\" a=1 b=2>", "x.html",
     false},
    {"ContentFirst", "<meta content=\"0; URL=x.html\" http-equiv=refresh>", "x.html"},
    {"ContentFirstBothQuoted", "<meta content=\"0;url=A.html\" http-equiv=\"REFRESH\">", "A.html"},
    {"HttpEquivInThirdSlot", "<meta name=x content=\"0;url=a.html\" http-equiv=refresh>", "a.html"},
    {"FirstHttpEquivCounts", "<meta http-equiv=x http-equiv=refresh content=\"0;url=a.html\">", ""},
    {"NotHttpEquiv", "<meta name=refresh content=\"0; URL=x.html\">", ""},
    {"NotRefresh", "<meta http-equiv=refreshing content=\"0; URL=x.html\">", ""},
    {"NoContent", "<meta http-equiv=refresh name=\"0; URL=x.html\">", ""},
};

class RefreshTargetTest : public testing::TestWithParam<TRefreshCase> {};

TEST_P(RefreshTargetTest, ReadsContentByRefreshRules) {
    const TRefreshCase& c = GetParam();
    std::vector<THeadTag> tags;
    // Wrapping the tag in a head makes ParseHead report it; exactly one tag must come back.
    ParseHead("<head>" + c.Tag + "</head>", [&tags](const THeadTag& tag) { tags.push_back(tag); });
    ASSERT_EQ(tags.size(), 1U);
    EXPECT_EQ(tags[0].Complete, c.Complete);
    EXPECT_EQ(RefreshTargetOf(tags[0]), c.Target);
}

INSTANTIATE_TEST_SUITE_P(Tags, RefreshTargetTest, testing::ValuesIn(RefreshCases),
                         CaseName<TRefreshCase>);

// A TITLE tag gives no target even when its attribute reads URL.
TEST(RefreshTargetOfTest, TitleIsNoRefresh) {
    THeadTag title;
    title.TagType = "TITLE";
    title.Attributes[0] = {"TITLE", "URL"};
    title.Complete = true;
    EXPECT_EQ(RefreshTargetOf(title), "");
}

// ---- Hostile input ----

// Contracts that hold for every value of the body pass, whatever the page: a value may hold
// spaces (read within quotes) but no control byte unless a character reference stands for one.
void ExpectWellFormed(const TScan& scan) {
    for (const auto& [value, mark] : scan.Found) {
        // Only the attribute marks from MarkHref to MarkBase may reach a caller of the body pass.
        ASSERT_TRUE(mark >= MarkHref && mark <= MarkBase) << mark;
        for (const char c : value) {
            // Bytes are compared as unsigned, so high bytes pass and only control bytes fail.
            ASSERT_GE(static_cast<unsigned char>(c), 0x20) << value;
        }
        ASSERT_EQ(value.find_first_of("<>"), std::string::npos) << value;
        ASSERT_LE(value.size(), MaxLinkValueLength);
        // SchemeOf comes from WebAddress.h; a javascript value must never get through, however it
        // was disguised.
        ASSERT_NE(SchemeOf(value), "javascript") << value;
    }
    EXPECT_THAT(scan.CountAreas, testing::Each(0));
}

TEST(HostileInputTest, BinaryGarbage) {
    // Three MiB of bytes from a fixed seed, four per 32-bit word, low byte first. The size is a
    // multiple of 4, so i + b stays in range.
    std::mt19937 random(20240611);
    std::string body(3 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); i += 4) {
        const std::uint32_t word = random();
        for (std::size_t b = 0; b < 4; ++b) {
            body[i + b] = static_cast<char>(word >> (8 * b));
        }
    }
    std::array<bool, 256> seen{};
    for (const char c : body) {
        seen[static_cast<unsigned char>(c)] = true;
    }
    // Guards the input itself: all 256 byte values must occur, or the checks below would prove
    // less.
    ASSERT_THAT(seen, testing::Each(true));

    const std::string text = CompactText(body, true, false);
    // With quotes to spaces, no control byte, quote or comma may survive compaction.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\'' && c != ',';
    }));
    ExpectWellFormed(ExtractLinks(body));
    std::size_t tags = 0;
    ParseHead("<head>" + body + "</head>", [&tags](const THeadTag&) { ++tags; });
    // Random text between head markers still gives at least one tag.
    EXPECT_GT(tags, 0U);
}

TEST(HostileInputTest, GarbageSprinkledWithPatterns) {
    std::mt19937 random(7);
    // The "\x01" piece is dropped by compaction and can join neighbouring pieces into patterns.
    const std::string pieces[] = {"<a",         " href=", " src=",   " value=", "/a>", "openwin( ",
                                  "base href=", "<frame", "(",       ")",       " ",   ">",
                                  "x",          "/",      "<option", "\x01"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::string body;
    // Pieces are appended until the body reaches 1 MiB.
    while (body.size() < (1 << 20)) {
        body += pieces[pick(random)];
    }
    const TScan scan = ExtractLinks(body);
    // The patterns must produce at least one value, so the contract checks are never vacuous.
    EXPECT_FALSE(scan.Found.empty());
    ExpectWellFormed(scan);
}

// Ten MiB of '<', shared by the two cases below.
const std::string TenMegabytesOfLessThan(10 << 20, '<');

TEST(HostileInputTest, TenMegabytesOfLessThanInBody) {
    std::string text = CompactText(TenMegabytesOfLessThan, true, false);
    // '<' survives compaction unchanged, and no pattern is made of '<' alone, so nothing is
    // marked.
    EXPECT_EQ(text, TenMegabytesOfLessThan);
    EXPECT_FALSE(MarkTags(text));
}

TEST(HostileInputTest, TenMegabytesOfLessThanInHead) {
    // A head of nothing but '<' yields no tag, not even a title.
    EXPECT_TRUE(HeadTagsOf("<head>" + TenMegabytesOfLessThan + "</head>").empty());
}

TEST(HostileInputTest, MillionUnclosedAreaStarts) {
    // Each "<a" is an area start, so the counter reaches 2^20; no attribute mark appears, so no
    // value is found.
    const TScan scan = ExtractLinks(Repeat("<a", 1 << 20));
    EXPECT_EQ(scan.AreaCounter, 1 << 20);
    EXPECT_TRUE(scan.Found.empty());
}

// Unterminated values of 1 MiB are dropped in all three forms: unquoted, after "f(" and quoted
// without a closing quote. In the head, the unclosed quote runs to the end of the tag, so the
// whole lowercase run is stored. A title with no close yields nothing.
TEST(HostileInputTest, UnterminatedHugeValueAndTag) {
    const std::string huge(1 << 20, 'x');
    EXPECT_TRUE(ExtractLinks("<a href=" + huge).Found.empty());
    EXPECT_TRUE(ExtractLinks("<a href=f(" + huge + " ").Found.empty());
    EXPECT_TRUE(ExtractLinks("<a href=\"" + huge + "\">").Found.empty());
    const auto tags = HeadTagsOf("<head><meta a=\"" + huge + "></head>");
    ASSERT_EQ(tags.size(), 1U);
    EXPECT_EQ(std::get<1>(tags[0])[0].second, huge);
    EXPECT_TRUE(HeadTagsOf("<head><title>" + huge + "</head>").empty());
}

// Every value must arrive, in text order; each "<a" adds one to the counter.
TEST(HostileInputTest, HundredThousandLinksAllReportedInOrder) {
    std::string body = "<html><body>\n";
    TFoundList expected;
    expected.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        expected.emplace_back("/p" + std::to_string(i) + ".html", MarkHref);
        body.append("<a href=\"").append(expected.back().first).append("\">link</a>\n");
    }
    const TScan scan = ExtractLinks(body);
    EXPECT_EQ(scan.AreaCounter, 100000);
    EXPECT_EQ(scan.Found, expected);
}

TEST(HostileInputTest, LinksUpToTheBoundAreWholeLongerOnesDropped) {
    for (const std::size_t size : {std::size_t{5000}, std::size_t{8192}, MaxLinkValueLength}) {
        const std::string link = "http://www.wend.test/?q=" + std::string(size - 24, 'a');
        ASSERT_EQ(link.size(), size);
        EXPECT_EQ(ExtractLinks("<a href=\"" + link + "\">x</a>").Found,
                  (TFoundList{{link, MarkHref}}))
            << size;
        // The same bound applies unquoted: the value ends at '>'.
        EXPECT_EQ(ExtractLinks("<a href=" + link + ">x</a>").Found, (TFoundList{{link, MarkHref}}))
            << size;
    }
    // Subtracting 23 makes the link one byte longer than MaxLinkValueLength. It is dropped, while
    // the link after it is still reported.
    const std::string over = "http://www.wend.test/?q=" + std::string(MaxLinkValueLength - 23, 'a');
    EXPECT_EQ(ExtractLinks("<a href=\"" + over + "\">x</a><a href=b.html>b</a>").Found,
              (TFoundList{{"b.html", MarkHref}}));
}

}  // namespace
