/*
 * Checks PreparePageText, which turns HTML page bytes into the text a reader sees, through
 * table-driven cases grouped by topic, growth and length checks, and a randomized property test
 * over plain text. It also checks that HtmlElementKindOf sorts element names into kinds. It checks
 * MayJoinAcrossMarkup: a randomized test keeps only pages whose reader text holds a needle that
 * the raw page lacks, and for each of them demands a yes. Each parameterized case sends Page
 * through PreparePageText and compares the result with Expected, both passed through Printable.
 */
#include "search/text/ReaderText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "search/text/HtmlElementKinds.h"
#include "tests/support/Printable.h"

using namespace std::literals;

namespace {

// The fields are string_view, so cases built with the sv suffix keep embedded zero bytes. A plain
// literal would end at its first zero byte.
struct TReaderCase {
    std::string_view Page;
    std::string_view Expected;
};

// The fixture holds no state and only carries the TReaderCase parameter to each instance.
class TReaderTextTest : public ::testing::TestWithParam<TReaderCase> {};

TEST_P(TReaderTextTest, IsTheTextAReaderSees) {
    const TReaderCase& c = GetParam();
    // The page is added to the failure message, since the parameter index alone does not show
    // which input failed.
    EXPECT_EQ(Printable(PreparePageText(c.Page)), Printable(c.Expected))
        << "page: " << Printable(c.Page);
}

// Inline, unknown and custom elements vanish without leaving a blank, so the word pieces they
// split join up. The same holds for img, wbr and noscript, whose contents are kept. A quoted '>'
// inside an attribute value, even across a newline, does not end the tag.
INSTANTIATE_TEST_SUITE_P(
    InlineElementsJoin, TReaderTextTest,
    ::testing::Values(TReaderCase{"<b>foo</b>bar", "foobar"},
                      TReaderCase{"<b>con</b>currently", "concurrently"},
                      TReaderCase{
                          "<span class=\"pre\">asyncio.</span><span class=\"pre\">gather</span>"
                          "<span class=\"sig-paren\">(</span><em>*aws</em>)",
                          "asyncio.gather(*aws)"},
                      TReaderCase{"<code>VACUUM</code>, <code>ANALYZE</code> (<a href=x>WAL</a>)",
                                  "VACUUM, ANALYZE (WAL)"},
                      TReaderCase{"Sit<i>e</i><B>w</B><SPAN>e</SPAN>nd", "Sitewend"},
                      TReaderCase{"x<my-widget>y</my-widget>z", "xyz"},
                      TReaderCase{"a<img src=x.png>b", "ab"}, TReaderCase{"a<wbr>b", "ab"},
                      TReaderCase{"<p>one <b>t<i>w</i>o</b> three</p>", "one two three"},
                      TReaderCase{"<b>caf&eacute;</b>&amp;<i>&lt;tea&gt;</i>", "café&<tea>"},
                      TReaderCase{"<a href=\"&amp;\"\n title='x > y'>link</a>s", "links"},
                      TReaderCase{"<a title=\"a>b\" data-x='c>d' e=f>g</a>h", "gh"},
                      TReaderCase{"a<noscript>b</noscript>c", "abc"}));

// Block elements, br in any case and hr put exactly one blank between neighbours. White space
// inside pre collapses like any other, and blanks at the start or end are dropped.
INSTANTIATE_TEST_SUITE_P(
    BlocksSeparate, TReaderTextTest,
    ::testing::Values(
        TReaderCase{"<p>one</p><p>two</p>", "one two"},
        TReaderCase{"a<br>b<br/>c<BR />d", "a b c d"}, TReaderCase{"<div>a</div>b", "a b"},
        TReaderCase{"<h1>Title</h1>Text", "Title Text"},
        TReaderCase{"<ul><li>one<li>two</ul>three", "one two three"},
        TReaderCase{"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>", "a b c"},
        TReaderCase{"<dl><dt>term</dt><dd>meaning</dd></dl>", "term meaning"},
        TReaderCase{"a<hr>b", "a b"},
        TReaderCase{"<select><option>one</option><option>two</option></select>", "one two"},
        TReaderCase{"<section>a</section><article>b</article><nav>c</nav><aside>d</aside>"
                    "<header>e</header><footer>f</footer><blockquote>g</blockquote><form>h</form>",
                    "a b c d e f g h"},
        TReaderCase{"<pre>int x;\n  return  x;\n</pre>after", "int x; return x; after"},
        TReaderCase{"<p>  <b> bold </b>  </p>", "bold"}));

// Script and style contents are dropped up to a matching close tag, in any case and with a space
// allowed before '>'; "</scripty>" does not close. A self-closing script still hides, and an
// unclosed one hides the rest. Template nesting is counted, so "v" stays hidden. Title and
// textarea keep inner tags as literal text but decode references, and they are set off by blanks.
INSTANTIATE_TEST_SUITE_P(
    HiddenContent, TReaderTextTest,
    ::testing::Values(
        TReaderCase{"<style>.zebracss{color:red}</style>T <b>visible</b>"
                    "<script>scriptonly()</script>",
                    "T visible"},
        TReaderCase{"a<script>if (x < y && y > z) document.write('<p>no</p>')</script>b", "ab"},
        TReaderCase{"a<SCRIPT type=module>x</Script >b", "ab"},
        TReaderCase{"a<script>x</scripty>y</script>b", "ab"},
        TReaderCase{"a<script src=x />hidden</script>b", "ab"},
        TReaderCase{"a<script>never closed", "a"},
        TReaderCase{"a<template><p>t</p><template>u</template>v</template>b", "ab"},
        TReaderCase{"a<iframe>frame</iframe>b<noembed>n</noembed>c<noframes>f</noframes>d", "abcd"},
        TReaderCase{"<head><meta charset=utf-8><link rel=x href=y><title>The title</title>"
                    "</head><body>Body</body>",
                    "The title Body"},
        TReaderCase{"<title>a <b> &amp; c</title>x", "a <b> & c x"},
        TReaderCase{"<textarea>x <i>y</i></textarea>z", "x <i>y</i> z"},
        TReaderCase{"<title>never closed", "never closed"}));

// "<!-->" and "<!--->" end the comment at once, so "x-->y" is shown. An unclosed comment, even
// with a '>' inside, drops the rest. Declarations, processing instructions, "</>" and "</ x>"
// vanish.
INSTANTIATE_TEST_SUITE_P(
    CommentsAndDeclarations, TReaderTextTest,
    ::testing::Values(TReaderCase{"<!-- a > b -->c", "c"}, TReaderCase{"a<!-- x -->b", "ab"},
                      TReaderCase{"a <!-- x --> b", "a b"}, TReaderCase{"<!---->x", "x"},
                      TReaderCase{"<!-->x-->y", "x-->y"}, TReaderCase{"<!--->x", "x"},
                      TReaderCase{"<!-- <b> -->x", "x"}, TReaderCase{"<!DOCTYPE html>x", "x"},
                      TReaderCase{"<?xml version='1.0'?>x", "x"}, TReaderCase{"a<!-- b > c", "a"},
                      TReaderCase{"a<!-- b --", "a"}, TReaderCase{"a</>b", "ab"},
                      TReaderCase{"a</ x>b", "ab"}));

// A '<' followed by a space, a digit or the end, and a "</" at the end, stay as text. "a<b c d"
// has a letter after '<' and no '>', so everything from '<' on is dropped.
INSTANTIATE_TEST_SUITE_P(LessThanAsText, TReaderTextTest,
                         ::testing::Values(TReaderCase{"1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},
                                           TReaderCase{"a<3 b", "a<3 b"},
                                           TReaderCase{"text<", "text<"},
                                           TReaderCase{"a<b c d", "a"}, TReaderCase{"a>b", "a>b"},
                                           TReaderCase{"x</", "x</"}));

// Space, tab, CR, LF, form feed, whitespace character references and &nbsp; in any case (or as
// &#160;) all collapse to one blank. Raw non-ASCII bytes pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    WhiteSpace, TReaderTextTest,
    ::testing::Values(TReaderCase{"", ""}, TReaderCase{"plain text", "plain text"},
                      TReaderCase{"a   b", "a b"}, TReaderCase{"  a  ", "a"},
                      TReaderCase{"one\r\ntwo", "one two"}, TReaderCase{"one\ntwo", "one two"},
                      TReaderCase{"a\tb\fc", "a b c"}, TReaderCase{"\n\r\n", ""},
                      TReaderCase{"a<b>\n<i> c", "a c"}, TReaderCase{"a&#10;b&#9;c", "a b c"},
                      TReaderCase{"x &nbsp; y", "x y"}, TReaderCase{"&nbsp;&nbsp;x", "x"},
                      TReaderCase{"a&nbsp;", "a"}, TReaderCase{"a&nbsp;b&NBSP;c&#160;d", "a b c d"},
                      TReaderCase{"a\xC2\xA0"
                                  "b",
                                  "a\xC2\xA0"
                                  "b"}));

// Named references match in any case, and an unknown name stays literal. "&amp" without a
// semicolon still decodes. Decoding is a single pass, so "&amp;lt;" gives "&lt;", and a decoded
// '<' never starts markup. Numeric references, decimal or hex, become UTF-8.
INSTANTIATE_TEST_SUITE_P(
    EveryEntity, TReaderTextTest,
    ::testing::Values(
        TReaderCase{"a&lt;b", "a<b"}, TReaderCase{"a&#60;b", "a<b"}, TReaderCase{"a&gt;b", "a>b"},
        TReaderCase{"a&#62;b", "a>b"}, TReaderCase{"a&amp;b", "a&b"}, TReaderCase{"a&#38;b", "a&b"},
        TReaderCase{"a&quot;b", "a\"b"}, TReaderCase{"a&#34;b", "a\"b"},
        TReaderCase{"&copy;x", "[Copyright]x"}, TReaderCase{"&#169;x", "[Copyright]x"},
        TReaderCase{"&reg;x", "[Registered]x"}, TReaderCase{"&#174;x", "[Registered]x"},
        TReaderCase{"&trade;x", "[Trademark]x"}, TReaderCase{"&#153;x", "[Trademark]x"},
        TReaderCase{"&LT;&Gt;&AMP;&Amp;", "<>&&"},
        TReaderCase{"&QUOT;&CoPy;&REG;&TRADE;", "\"[Copyright][Registered][Trademark]"},
        TReaderCase{"&zzz;", "&zzz;"}, TReaderCase{"&#61;&#x3c;", "=<"}, TReaderCase{"&amp", "&"},
        TReaderCase{"&#1050;&#1080;&#x457;&#x432;", "Київ"}, TReaderCase{"a&", "a&"},
        TReaderCase{"&&lt;", "&<"}, TReaderCase{"&amp;lt;", "&lt;"},
        TReaderCase{"&lt;b&gt;x", "<b>x"}, TReaderCase{"&<b>x</b>", "&x"},
        TReaderCase{"&copy; &reg;", "[Copyright] [Registered]"}));

// Zero bytes are dropped without acting as white space: in "a \0 b" the two blanks around the zero
// byte still collapse to one. Bytes that are not valid UTF-8 are kept as given.
INSTANTIATE_TEST_SUITE_P(
    RawBytes, TReaderTextTest,
    ::testing::Values(TReaderCase{"a\0b"sv, "ab"}, TReaderCase{"a \0 b"sv, "a b"},
                      TReaderCase{"\0<b>x"sv, "x"},
                      TReaderCase{"\xd0\xbf\xd1\x80\xff\x80", "\xd0\xbf\xd1\x80\xff\x80"},
                      TReaderCase{"\xa0<b>\xa0", "\xa0\xa0"}));

// Each even round turns 9 input bytes ("&reg;<br>") into 13 output bytes, so the output outgrows
// the input. The loop ends on an odd round, so the expected text ends with "-" and has no trailing
// blank to drop.
TEST(ReaderTextGrowth, ExpandsEntitiesPastTheInputLength) {
    std::string page;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        page += i % 2 == 0 ? "&reg;<br>" : "&#153;-";
        expected += i % 2 == 0 ? "[Registered] " : "[Trademark]-";
    }
    EXPECT_EQ(PreparePageText(page), expected);
}

// The views stop inside the buffer. A length of 3 ends on a bare '<', kept as text. A length of 8
// cuts "&lt;" to "&l", kept literally, which shows nothing past the view is read.
TEST(ReaderTextGrowth, UsesOnlyTheGivenLength) {
    const std::string buffer = "ab<c>d&lt;<p>";
    EXPECT_EQ(PreparePageText(std::string_view(buffer).substr(0, 3)), "ab<");
    EXPECT_EQ(PreparePageText(std::string_view(buffer).substr(0, 8)), "abd&l");
}

// Text without markup, drawn at random so that runs of white space, references and zero bytes
// fall at every place of the sixteen-byte blocks the text is copied in: white space (and a
// non-breaking space written as a reference) between words becomes one blank, none at the ends,
// references are decoded, a bare '&' stays and zero bytes go.
TEST(ReaderTextGrowth, TextOfEveryLengthReadsAsWordsAndSingleBlanks) {
    struct TPiece {
        std::string_view Bytes;
        std::string_view Shown;  // empty: white space; "-": nothing
    };
    // The piece "\x0b" (vertical tab) is not counted as white space, and "x&y" shows that a bare
    // '&' survives.
    const std::vector<TPiece> pieces = {
        {"a", "a"},     {"bc", "bc"},   {"defghijklmnopq", "defghijklmnopq"},
        {" ", ""},      {"  ", ""},     {"\t", ""},
        {"\n", ""},     {"\r\n", ""},   {"\f", ""},
        {"&nbsp;", ""}, {"&amp;", "&"}, {"&lt;", "<"},
        {"\0"sv, "-"},  {"x&y", "x&y"}, {"\x0b", "\x0b"},
    };
    std::mt19937 random(20261214);
    for (int round = 0; round < 5000; ++round) {
        std::string page;
        std::string expected;
        // A blank is owed after white space but written only before later shown text, and only
        // once something is already written. That drops blanks at both ends. Zero-byte pieces
        // neither set nor clear the debt, so "a", " ", "\0", "bc", " " expects "a bc".
        bool pendingBlank = false;
        // Each page has 1 to 40 pieces.
        const std::size_t count = 1 + random() % 40;
        for (std::size_t i = 0; i < count; ++i) {
            const TPiece& piece = pieces[random() % pieces.size()];
            page += piece.Bytes;
            if (piece.Shown.empty()) {
                pendingBlank = true;
            } else if (piece.Shown != "-") {
                if (pendingBlank && !expected.empty()) {
                    expected += ' ';
                }
                pendingBlank = false;
                expected += piece.Shown;
            }
        }
        // ASSERT ends the test at the first failing round, which keeps the output to one page.
        ASSERT_EQ(Printable(PreparePageText(page)), Printable(expected))
            << "page: " << Printable(page);
    }
}

// The empty name and the near-miss "blockquotes" fall back to Inline, just as unknown names do.
TEST(HtmlElementKinds, NameTheKindOfEachElementInOnePlace) {
    const struct {
        std::string_view Name;
        THtmlElementKind Kind;
    } cases[] = {
        {"p", THtmlElementKind::Block},
        {"br", THtmlElementKind::Block},
        {"h6", THtmlElementKind::Block},
        {"figcaption", THtmlElementKind::Block},
        {"td", THtmlElementKind::Block},
        {"b", THtmlElementKind::Inline},
        {"span", THtmlElementKind::Inline},
        {"noscript", THtmlElementKind::Inline},
        {"my-element", THtmlElementKind::Inline},
        {"", THtmlElementKind::Inline},
        {"blockquotes", THtmlElementKind::Inline},
        {"script", THtmlElementKind::HiddenRawText},
        {"style", THtmlElementKind::HiddenRawText},
        {"template", THtmlElementKind::HiddenMarkup},
        {"title", THtmlElementKind::SeparateRawText},
        {"textarea", THtmlElementKind::SeparateRawText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlElementKindOf(c.Name), c.Kind) << c.Name;
    }
}

// A needle found in the reader's text of a page without references or zero bytes is either in
// the page as it stands or may join across markup there: the matcher's test of a page before
// stripping it never rules out a page that holds a hit.
TEST(MayJoinAcrossMarkup, NeverMissesANeedleTheReaderTextHolds) {
    // Bare "<", ">" and comment openers let random pages build broken, nested or unclosed markup,
    // not just well-formed tags.
    const std::vector<std::string> pieces = {
        "a",        "b",          "c",           "ab",   "bc",   " ",      "<b>",
        "</b>",     "<p>",        "</p>",        "<br>", "<!--", "-->",    "<!---->",
        "<script>", "</script>",  "<i x='>a'>",  "\n",   "<",    ">",      "<title>",
        "</title>", "<template>", "</template>", "A",    "B",    "<span>", "</span>",
    };
    std::mt19937 random(20261213);
    // Draws 1 to most pieces from the shared generator, so the order of calls fixes every page and
    // needle.
    const auto textOf = [&](std::size_t most) {
        std::string text;
        const std::size_t count = 1 + random() % most;
        for (std::size_t i = 0; i < count; ++i) {
            text += pieces[random() % pieces.size()];
        }
        return text;
    };
    int joined = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string page = textOf(40);
        std::string needle;
        // Needles are 2 to 5 letters long. Even rounds draw only from "abc" and compare by exact
        // case. Odd rounds add 'A' and 'B' and fold case.
        const std::size_t needleLength = 2 + random() % 4;
        for (std::size_t i = 0; i < needleLength; ++i) {
            needle += "abcAB"[random() % (round % 2 == 0 ? 3 : 5)];
        }
        const bool caseless = round % 2 == 1;
        std::string reader = PreparePageText(page);
        std::string asIs = page;
        if (caseless) {
            // ASCII-only lowercasing is applied to the reader text, the raw page and the needle
            // alike, so both finds compare the way MayJoinAcrossMarkup is asked to with caseless
            // set.
            for (std::string* text : {&reader, &asIs, &needle}) {
                for (char& c : *text) {
                    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                }
            }
        }
        // Only rounds where the reader text holds the needle but the raw page does not are
        // checked. These are the hits that only a join across markup can explain.
        if (reader.find(needle) == std::string::npos || asIs.find(needle) != std::string::npos) {
            continue;
        }
        ++joined;
        SCOPED_TRACE(Printable(needle) + " in " + Printable(page));
        ASSERT_TRUE(MayJoinAcrossMarkup(page, needle, caseless));
    }
    // The pages drawn did put needles across markup.
    EXPECT_GT(joined, 50);
}

// Yes where only inline tags, comments or hidden script lie between parts of the needle; caseless
// matching also folds the page's letters. No where a block tag, a blank after the tag, a '<' that
// opens no tag or a case mismatch separates the parts, and no when the needle stands whole with no
// markup inside it.
TEST(MayJoinAcrossMarkup, SaysNoWhereMarkupSeparatesOrNothingFollows) {
    EXPECT_TRUE(MayJoinAcrossMarkup("Site<b>wend</b>", "Sitewend", false));
    EXPECT_TRUE(MayJoinAcrossMarkup("SI<b>t</b>e<!-- x -->WEND", "sitewend", true));
    EXPECT_TRUE(MayJoinAcrossMarkup("Site<script>x</script>wend", "Sitewend", false));
    EXPECT_FALSE(MayJoinAcrossMarkup("Site<p>wend", "Sitewend", false));
    EXPECT_FALSE(MayJoinAcrossMarkup("Site<br>wend", "Sitewend", false));
    EXPECT_FALSE(MayJoinAcrossMarkup("Site<b> wend", "Sitewend", false));
    EXPECT_FALSE(MayJoinAcrossMarkup("Site< b>wend", "Sitewend", false));
    EXPECT_FALSE(MayJoinAcrossMarkup("SITE<b>WEND", "Sitewend", false));
    EXPECT_FALSE(MayJoinAcrossMarkup("<b>Sitewend", "Sitewend", false));
}

}  // namespace
