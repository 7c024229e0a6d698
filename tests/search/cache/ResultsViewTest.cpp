/*
 * Tests the search results view. BuildResultsPage turns one cached page and a compiled
 * TPageMatcher into an HTML page that lists each hit with words of context, and it reports match
 * errors and the hit limit through a message callback. Other tests cover reading a cached page,
 * writing the results page, and the sorted, checkable list of result entries with its colouring.
 * ConstantText answers text lookups with two fixed texts and echoes any other name in angle
 * brackets, so expected output shows which name was looked up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/cache/PageCache.h"
#include "search/cache/ResultEntries.h"
#include "search/cache/ResultsPage.h"
#include "search/text/HitWalk.h"
#include "search/text/PageMatcher.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Only PAGE and REGEXP_FERROR get real text; NO_QUERY_IN_PAGE, for example, comes back as
// "<NO_QUERY_IN_PAGE>", which the results page then escapes.
std::string ConstantText(std::string_view name) {
    if (name == "PAGE") {
        return "Page";
    }
    if (name == "REGEXP_FERROR") {
        return "Match error ";
    }
    return "<" + std::string(name) + ">";
}

constexpr std::string_view Entry = "http://site/a.html";
// Every expected page for Entry starts with this head: a UTF-8 charset, the background colour, and
// the PAGE text followed by the entry linked to open in a new window.
const std::string Header =
    "<html><head><meta charset='utf-8'></head><body bgcolor='#FAFAD2'><p>Page <a target='_new' "
    "href='http://site/a.html'>"
    "http://site/a.html</a> :</p>";
const std::string Footer = "</body></html>";

// One paragraph of a hit: label, leading ellipsis, before-context, hit, after-context, trailing
// ellipsis, all given already escaped.
std::string Paragraph(std::string_view label, bool leading, std::string_view before,
                      std::string_view hit, std::string_view after, bool trailing) {
    // The hit is wrapped in bold and a font colour. Each ellipsis sits outside the context, joined
    // by a space, so a false flag leaves the context flush against the paragraph edge.
    return "<p><i>"s + std::string(label) + "</i> " + (leading ? "... " : "") +
           std::string(before) + "<b><font color='#660066'>" + std::string(hit) + "</font></b>" +
           std::string(after) + (trailing ? " ..." : "") + "</p>";
}

class TResultsPageTest : public ::testing::Test {
  protected:
    TResultsPageTest() : Matcher(ConstantText) {}

    void Compile(std::string_view query, bool isRegex) {
        // An ASSERT in a void helper returns only from the helper: the test is still marked
        // failed, but its next lines still run.
        ASSERT_EQ(Matcher.CompilePattern(query, isRegex), std::nullopt) << query;
        ASSERT_TRUE(Matcher.PatternValid()) << query;
    }

    // Passes the fixture's matcher and ConstantText, and collects every reported message in
    // Messages so that a test can check that none, or exactly one, was reported.
    std::optional<std::string> Build(std::optional<std::string_view> page, int before, int after,
                                     bool strip = false, std::string_view entry = Entry) {
        return BuildResultsPage(entry, page, "", Matcher, TResultsPageOptions{before, after, strip},
                                ConstantText,
                                [this](const std::string& line) { Messages.push_back(line); });
    }

    TPageMatcher Matcher;
    std::vector<std::string> Messages;
};

TEST_F(TResultsPageTest, ShowsTheHitWithItsWordsOfContext) {
    Compile("MATCH", false);
    // With one word on each side, "three" and "four" are shown; words remain beyond both of them,
    // so both ellipses appear. The spaces between words come out as &nbsp;.
    EXPECT_EQ(Build("one two three MATCH four five", 1, 1),
              Header + Paragraph("1.", true, "three&nbsp;", "MATCH", "&nbsp;four", true) + Footer);
    EXPECT_THAT(Messages, IsEmpty());
}

TEST_F(TResultsPageTest, ContextStopsAtTheEdgesOfTheText) {
    Compile("MATCH", false);
    // A count larger than the words available stops at the edge of the text, and reaching an edge
    // drops that side's ellipsis.
    EXPECT_EQ(Build("MATCH one two", 3, 1),
              Header + Paragraph("1.", false, "", "MATCH", "&nbsp;one", true) + Footer);
    EXPECT_EQ(Build("one two MATCH", 1, 3),
              Header + Paragraph("1.", true, "two&nbsp;", "MATCH", "", false) + Footer);
    EXPECT_EQ(Build("MATCH", 3, 3),
              Header + Paragraph("1.", false, "", "MATCH", "", false) + Footer);
    // Enough words to reach both edges: no ellipsis on either side.
    EXPECT_EQ(Build("one two MATCH three", 5, 5),
              Header + Paragraph("1.", false, "one&nbsp;two&nbsp;", "MATCH", "&nbsp;three", false) +
                  Footer);
}

TEST_F(TResultsPageTest, PartialWordsAndCountsOfZeroOrLess) {
    Compile("MATCH", false);
    const std::string_view text = "aa xxMATCHyy bb";
    // A count of 0 shows only the rest of the hit's own word ("xx" and "yy"); a negative count
    // drops even that; a count of 1 adds one whole word ("aa", "bb") and reaches both edges.
    EXPECT_EQ(Build(text, 0, 0),
              Header + Paragraph("1.", true, "xx", "MATCH", "yy", true) + Footer);
    EXPECT_EQ(Build(text, -1, -1), Header + Paragraph("1.", true, "", "MATCH", "", true) + Footer);
    EXPECT_EQ(Build(text, 1, 1),
              Header + Paragraph("1.", false, "aa&nbsp;xx", "MATCH", "yy&nbsp;bb", false) + Footer);
}

TEST_F(TResultsPageTest, WordsKeepTheirPunctuationAndReadLikeThePage) {
    Compile("ANALYZE", false);
    // Punctuation stays with its word, so "VACUUM," and "(WAL)" each count as one word and are
    // shown whole.
    EXPECT_EQ(
        Build("Use VACUUM, ANALYZE (WAL) here.", 1, 1),
        Header + Paragraph("1.", true, "VACUUM,&nbsp;", "ANALYZE", "&nbsp;(WAL)", true) + Footer);
    Compile("MATCH", false);
    // Seven words before the hit, "z.a" and "c:d" among them: the walk reaches the start of the
    // text. With six it stops at "b" and shows the comma attached to it.
    EXPECT_EQ(Build("z.a,b;c:d!e?f<g>h MATCH", 7, 0),
              Header + Paragraph("1.", false, "z.a,b;c:d!e?f&lt;g&gt;h&nbsp;", "MATCH", "", false) +
                  Footer);
    EXPECT_EQ(
        Build("z.a,b;c:d!e?f<g>h MATCH", 6, 0),
        Header + Paragraph("1.", true, ",b;c:d!e?f&lt;g&gt;h&nbsp;", "MATCH", "", false) + Footer);
    // Hyphens, brackets, quotes, tabs and line breaks separate words.
    EXPECT_EQ(Build("q \"a-b(c)\n\t'd' MATCH x", 3, 0),
              Header + Paragraph("1.", true, "-b(c)\n\t'd'&nbsp;", "MATCH", "", true) + Footer);
}

TEST_F(TResultsPageTest, NumbersEveryHit) {
    Compile("ab", false);
    // Paragraphs are numbered from 1 in text order; with no context, each ellipsis only says
    // whether any text lies before or after the hit.
    EXPECT_EQ(Build("ab ab ab", 0, 0), Header + Paragraph("1.", false, "", "ab", "", true) +
                                           Paragraph("2.", true, "", "ab", "", true) +
                                           Paragraph("3.", true, "", "ab", "", false) + Footer);
}

TEST_F(TResultsPageTest, CaptureGroupsGetOneLabelledParagraphEach) {
    // One match gives a paragraph for the whole match (suffix a) and one per group (b, c), each
    // with that span as the hit. Context is measured from the span, so group b has "@" after it,
    // taken from the same word.
    Compile("(\\w+)@(\\w+)", true);
    EXPECT_EQ(Build("mail bob@site now", 0, 0),
              Header + Paragraph("1.a", true, "", "bob@site", "", true) +
                  Paragraph("1.b", true, "", "bob", "@", true) +
                  Paragraph("1.c", true, "@", "site", "", true) + Footer);
}

TEST_F(TResultsPageTest, SeveralQueriesNameTheQueryOfEachHit) {
    TQuerySet queries;
    // The empty middle query is accepted. The hits are numbered by where they occur in the text,
    // so the third query's hit comes first.
    queries.Queries = {"heron", "", "fl<o>od"};
    ASSERT_EQ(Matcher.CompileQueries(queries), std::nullopt);
    // The label is escaped like the query.
    const std::string name = "<u>&lt;QUERY&gt; \"";
    // Each paragraph gives the underlined QUERY label and the quoted query before a colon, then
    // the hit; the query and the hit are both HTML-escaped.
    EXPECT_EQ(Build("fl<o>od heron", 0, 0),
              Header + "<p><i>1.</i> " + name + "fl&lt;o&gt;od\"</u>: " +
                  "<b><font color='#660066'>fl&lt;o&gt;od</font></b> ...</p>" + "<p><i>2.</i> " +
                  name + "heron\"</u>: ... " + "<b><font color='#660066'>heron</font></b></p>" +
                  Footer);
}

TEST_F(TResultsPageTest, APageListedWithoutTheQuerySaysSo) {
    Compile("heron", false);
    TResultsPageOptions options;
    options.Without = true;
    // With Without set, the body holds a single NO_QUERY_IN_PAGE paragraph and no hits; the name
    // shows escaped because ConstantText brackets it.
    EXPECT_EQ(BuildResultsPage(Entry, "no birds here", "", Matcher, options, ConstantText, {}),
              Header + "<p>&lt;NO_QUERY_IN_PAGE&gt;</p>" + Footer);
}

TEST_F(TResultsPageTest, TheTextIsDecodedByItsContentTypeAndShownInUtf8) {
    Compile("(?i)київ", true);
    // "Столиця КИЇВ." in windows-1251, and the same bytes read as the default windows-1252.
    const std::string page = "\xD1\xF2\xEE\xEB\xE8\xF6\xFF \xCA\xC8\xAF\xC2.";
    // The charset in the content type decides how the bytes are decoded, so the case-insensitive
    // pattern finds the Cyrillic word; the result is written as UTF-8, matching the page's meta
    // charset.
    EXPECT_EQ(BuildResultsPage(Entry, page, "text/html; charset=windows-1251", Matcher,
                               TResultsPageOptions{1, 1, false}, ConstantText, {}),
              Header + Paragraph("1.", false, "Столиця&nbsp;", "КИЇВ", ".", false) + Footer);
}

TEST_F(TResultsPageTest, AGroupThatTookNoPartShowsItsLabelOnly) {
    Compile("(a)|(b)", true);
    // For "b" the first group (a) took no part, so paragraph 1.b carries its label and nothing
    // else, while 1.c shows the second group.
    EXPECT_EQ(Build("b", 3, 3), Header + Paragraph("1.a", false, "", "b", "", false) +
                                    "<p><i>1.b</i> </p>" +
                                    Paragraph("1.c", false, "", "b", "", false) + Footer);
    // Groups after the last one that took part are not listed.
    Compile("(a)(x)?", true);
    // Here (x)? took no part and is the last group, so only the whole match (1.a) and the first
    // group (1.b) are listed.
    EXPECT_EQ(Build("a", 3, 3), Header + Paragraph("1.a", false, "", "a", "", false) +
                                    Paragraph("1.b", false, "", "a", "", false) + Footer);
}

TEST_F(TResultsPageTest, LabelsGoOnPastZ) {
    // 27 groups need labels beyond z: the whole match takes "a", groups 1 to 25 take b to z, and
    // groups 26 and 27 take aa and ab, not the character after z.
    std::string pattern;
    for (int i = 0; i < 27; ++i) {
        pattern += "(a)";
    }
    Compile(pattern, true);
    const std::optional<std::string> page = Build(std::string(27, 'a'), 0, 0);
    ASSERT_TRUE(page);
    EXPECT_THAT(*page, HasSubstr("<p><i>1.z</i> "));
    EXPECT_THAT(*page, HasSubstr("<p><i>1.aa</i> "));
    EXPECT_THAT(*page, HasSubstr("<p><i>1.ab</i> "));
    EXPECT_THAT(*page, Not(HasSubstr("<p><i>1.{")));
}

TEST_F(TResultsPageTest, EmptyMatchesMoveOnAndAreListedOnce) {
    Compile("x*", true);
    // x* gives an empty hit at 0, the hit "xx" at 1 and an empty hit at 3. The walk steps past
    // each empty hit so none is listed twice, and no hit is listed at the end of the text.
    EXPECT_EQ(Build("axxb", 0, 0), Header + Paragraph("1.", false, "", "", "", true) +
                                       Paragraph("2.", false, "a", "xx", "b", false) +
                                       Paragraph("3.", false, "axx", "", "b", false) + Footer);
    // Word boundaries at 0, 2, 3 and 5 (the end), each once. An empty hit between two words
    // stands in neither, so none shows a word with no words of context.
    Compile("\\b", true);
    EXPECT_EQ(Build("ab cd", 0, 0), Header + Paragraph("1.", false, "", "", "", true) +
                                        Paragraph("2.", true, "", "", "", true) +
                                        Paragraph("3.", true, "", "", "", true) +
                                        Paragraph("4.", true, "", "", "", false) + Footer);
    // With one word of context, each boundary shows the word it touches on each side: at 0 only
    // "ab" after; at 2 "ab" before and " cd" after; at 3 "ab " before and "cd" after; at the end
    // "cd" before.
    EXPECT_EQ(Build("ab cd", 1, 1), Header + Paragraph("1.", false, "", "", "ab", true) +
                                        Paragraph("2.", false, "ab", "", "&nbsp;cd", false) +
                                        Paragraph("3.", false, "ab&nbsp;", "", "cd", false) +
                                        Paragraph("4.", true, "cd", "", "", false) + Footer);
}

TEST_F(TResultsPageTest, AMatchErrorEndsTheListAndIsReported) {
    // (a+)+b against forty a's with no b after them makes the matcher give up. The hit "x" found
    // earlier stays, the list ends there, and one REGEXP_LIMIT message naming the entry is
    // reported.
    Compile("x|(a+)+b", true);
    const std::string text = "x " + std::string(40, 'a') + "!b";
    EXPECT_EQ(Build(text, 0, 0), Header + Paragraph("1.", false, "", "x", "", true) + Footer);
    EXPECT_THAT(Messages, ElementsAre("<REGEXP_LIMIT>" + std::string(Entry)));
}

TEST_F(TResultsPageTest, StrippingSearchesThePreparedText) {
    Compile("MATCH", false);
    const std::string_view page = "<b>one</b> MATCH &amp; two";
    // With strip set, the tags are dropped and "&amp;" is decoded to "&" before searching, and the
    // context shown comes from that prepared text. Without it, "</b>" is an ordinary word and is
    // escaped.
    EXPECT_EQ(
        Build(page, 1, 1, true),
        Header + Paragraph("1.", false, "one&nbsp;", "MATCH", "&nbsp;&&nbsp;two", false) + Footer);
    EXPECT_EQ(
        Build(page, 1, 1, false),
        Header + Paragraph("1.", true, "&lt;/b&gt;&nbsp;", "MATCH", "&nbsp;&amp;", true) + Footer);

    // Unstripped text is searched whole, zero bytes included (marks, shown with the word they
    // stand beside); stripping drops them.
    Compile("ab", false);
    // The sv literal keeps the embedded zero byte; a plain C string would end at it.
    const std::string_view withZero = "ab\0ab"sv;
    EXPECT_EQ(Build(withZero, 0, 0, false),
              Header + Paragraph("1.", false, "", "ab", "\0"sv, true) +
                  Paragraph("2.", true, "\0"sv, "ab", "", false) + Footer);
    // Stripped, the zero byte is gone and "abab" is one word, so each hit shows the other as the
    // rest of its word.
    EXPECT_EQ(Build(withZero, 0, 0, true), Header + Paragraph("1.", false, "", "ab", "ab", false) +
                                               Paragraph("2.", false, "ab", "ab", "", false) +
                                               Footer);
}

TEST_F(TResultsPageTest, LongWordsAreCutWithAMarkWhereTheCutIs) {
    Compile("MATCH", false);
    const std::string as(100, 'a');
    const std::string bs(100, 'b');
    // Inside one long word: 64 bytes on each side, the mark joined to them.
    EXPECT_EQ(Build(as + "MATCH" + bs, 3, 3),
              Header +
                  Paragraph("1.", false, "..." + as.substr(0, 64), "MATCH",
                            bs.substr(0, 64) + "...", false) +
                  Footer);
    // A long word further out ends the context there; the words beyond it are not shown.
    EXPECT_EQ(Build("x y " + as + " MATCH z", 3, 0),
              Header +
                  Paragraph("1.", false, "..." + as.substr(0, 64) + "&nbsp;", "MATCH", "", true) +
                  Footer);
}

TEST_F(TResultsPageTest, AWordOfThirtyKilobytesGivesOutputLinearInItsHits) {
    // Ten a's searched in thirty thousand give 3000 hits that do not overlap. All of them lie
    // inside one word, so each side is cut to 64 bytes plus the mark.
    Compile("aaaaaaaaaa", false);
    const std::optional<std::string> page = Build(std::string(30000, 'a'), 3, 3);
    ASSERT_TRUE(page);
    std::size_t hits = 0;
    // Counts paragraph openings; the head's "<p>Page" does not match, and with no groups each hit
    // opens exactly one paragraph.
    for (std::size_t at = page->find("<p><i>"); at != std::string::npos;
         at = page->find("<p><i>", at + 1)) {
        ++hits;
    }
    EXPECT_EQ(hits, 3000u);
    // Per hit: its markup (about 60 bytes), the hit and at most 64 bytes and a mark on each side.
    EXPECT_LE(page->size(), Header.size() + Footer.size() + hits * 250);
    EXPECT_THAT(*page,
                HasSubstr(Paragraph("1500.", false, "..." + std::string(64, 'a'),
                                    std::string(10, 'a'), std::string(64, 'a') + "...", false)));
    EXPECT_THAT(Messages, IsEmpty());
}

TEST_F(TResultsPageTest, APageWithMoreHitsThanTheLimitListsTheLimitAndSaysSo) {
    Compile("x", false);
    // One more single-character hit than the limit, with negative counts so that each paragraph
    // stays small.
    const std::optional<std::string> page = Build(std::string(MaxHitsPerPage + 1, 'x'), -1, -1);
    ASSERT_TRUE(page);
    const std::string last = "<p><i>" + std::to_string(MaxHitsPerPage) + ".</i> ";
    EXPECT_THAT(*page, HasSubstr(last));
    EXPECT_THAT(*page, Not(HasSubstr("<p><i>" + std::to_string(MaxHitsPerPage + 1) + ".</i> ")));
    // Past the limit the page still closes with the footer, and HITS_LIMIT is reported once with
    // the entry.
    EXPECT_TRUE(page->ends_with(Footer));
    EXPECT_THAT(Messages, ElementsAre("<HITS_LIMIT>" + std::string(Entry)));
}

TEST_F(TResultsPageTest, TheAddressIsEscapedAndLinkedOnlyWhenItIsAWebAddress) {
    Compile("x", false);
    // Only http and https addresses with "//" after the colon become links, and the scheme may be
    // in any case. Others, javascript: and file: among them, are printed as escaped text. Single
    // quotes become &#39; because the href is single-quoted.
    const struct {
        std::string_view Entry;
        std::string Shown;
    } cases[] = {
        {"http://site/a'\"<b>&x",
         "<a target='_new' href='http://site/a&#39;&quot;&lt;b&gt;&amp;x'>"
         "http://site/a&#39;&quot;&lt;b&gt;&amp;x</a>"},
        {"HTTPS://Site/", "<a target='_new' href='HTTPS://Site/'>HTTPS://Site/</a>"},
        {"javascript:alert('x')", "javascript:alert(&#39;x&#39;)"},
        {"ftp://site/<i>", "ftp://site/&lt;i&gt;"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"http:/site", "http:/site"},
    };
    for (const auto& c : cases) {
        // An empty page gives only the head and footer, so each case can spell out the whole
        // expected page.
        EXPECT_EQ(Build("", 3, 3, false, c.Entry),
                  "<html><head><meta charset='utf-8'></head><body bgcolor='#FAFAD2'><p>Page " +
                      c.Shown + " :</p></body></html>")
            << c.Entry;
    }
}

TEST_F(TResultsPageTest, NoPageWithoutAPatternOrAReadablePage) {
    Compile("x", false);
    // No page text gives no results page, while empty text or text with no hit still gives a page
    // with head and footer.
    EXPECT_EQ(Build(std::nullopt, 3, 3), std::nullopt);
    EXPECT_EQ(Build("", 3, 3), Header + Footer);
    EXPECT_EQ(Build("no hit here", 3, 3), Header + Footer);

    // An empty pattern compiles without error yet leaves nothing to search for, and a failed
    // compile leaves the matcher unusable too; neither case reports a message.
    EXPECT_EQ(Matcher.CompilePattern("", false), std::nullopt);
    EXPECT_EQ(Build("x", 3, 3), std::nullopt);
    EXPECT_NE(Matcher.CompilePattern("(", true), std::nullopt);
    EXPECT_EQ(Build("x", 3, 3), std::nullopt);
    EXPECT_THAT(Messages, IsEmpty());
}

class TResultsPageFileTest : public ::testing::Test {
  protected:
    // Folder is declared after Temp, so Temp is constructed first and its path exists when Folder
    // is initialised.
    TTempFolder Temp{"sitewend-results"};
    fs::path Folder = Temp.Path();
};

TEST_F(TResultsPageFileTest, ReadsTheCachedPageWhole) {
    const std::string prefix = Folder.string() + "/";
    const std::string address = "http://site/dir/page.html";
    // The bytes hold a zero, CR LF, a byte beyond ASCII and 200000 more bytes, so the read has to
    // be byte-exact and must not stop early.
    const std::string bytes = "<p>a\0b\r\n\xff</p>"s + std::string(200000, 'z');
    const std::string path = CacheFilePathOf(prefix, address, true, false);
    WriteFile(path, bytes);

    EXPECT_EQ(ReadCachedPage(prefix, address), bytes);
    WriteFile(path, "");
    EXPECT_EQ(ReadCachedPage(prefix, address), "");
    EXPECT_EQ(ReadCachedPage(prefix, "http://site/missing.html"), std::nullopt);
    // A folder where the page file should be cannot be read as a page.
    fs::create_directories(CacheFilePathOf(prefix, "http://site/folder.html", false, false));
    EXPECT_EQ(ReadCachedPage(prefix, "http://site/folder.html"), std::nullopt);
}

TEST_F(TResultsPageFileTest, WritesTheResultsPageInTheCacheDirectory) {
    const std::string cache = Folder.string();
    EXPECT_EQ(ResultsPagePathOf(cache), cache + "/last_search.html");
    EXPECT_EQ(ResultsPagePathOf(cache + "/"), cache + "/last_search.html");

    // A shorter second page shows that the file is truncated, not overwritten in place.
    ASSERT_TRUE(WriteResultsPage(cache, "first, longer page"));
    ASSERT_TRUE(WriteResultsPage(cache, "second\xe9"));
    EXPECT_EQ(ReadFile(Folder / "last_search.html"), "second\xe9");
    // A cache directory that does not exist is not created; the write fails instead.
    EXPECT_FALSE(WriteResultsPage((Folder / "missing").string(), "page"));
}

// --- Entries ---------------------------------------------------------------------------------

std::vector<std::string> TextsOf(const std::vector<TResultEntry>& entries) {
    std::vector<std::string> texts;
    for (const TResultEntry& entry : entries) {
        texts.push_back(entry.Text);
    }
    return texts;
}

std::vector<bool> MarksOf(const std::vector<TResultEntry>& entries) {
    std::vector<bool> marks;
    for (const TResultEntry& entry : entries) {
        marks.push_back(entry.Checked);
    }
    return marks;
}

TEST(ResultsListTest, InsertsCheckedAtTheSortedPlaceIgnoringCase) {
    std::vector<TResultEntry> entries;
    EXPECT_EQ(InsertResultEntry(entries, "http://b/"), 0u);
    EXPECT_EQ(InsertResultEntry(entries, "HTTP://C/"), 1u);
    EXPECT_EQ(InsertResultEntry(entries, "http://a/"), 0u);
    EXPECT_EQ(InsertResultEntry(entries, "Http://B/"), 2u);
    EXPECT_EQ(InsertResultEntry(entries, "http://d/"), 4u);
    EXPECT_THAT(TextsOf(entries),
                ElementsAre("http://a/", "http://b/", "Http://B/", "HTTP://C/", "http://d/"));
    EXPECT_THAT(MarksOf(entries), ElementsAre(true, true, true, true, true));

    // Unchecking the first entry shows that the duplicate becomes a new checked entry and does not
    // re-check the old one.
    entries[0].Checked = false;
    EXPECT_EQ(InsertResultEntry(entries, "http://a/"), 1u);
    EXPECT_THAT(MarksOf(entries), ElementsAre(false, true, true, true, true, true));
}

TEST(ResultsListTest, MarkOperations) {
    // The marks true, false, false, true let each operation's result be told apart from its input.
    const std::vector<TResultEntry> mixed = {{"a", true}, {"b", false}, {"c", false}, {"d", true}};

    std::vector<TResultEntry> entries = mixed;
    SetAllChecked(entries, false);
    EXPECT_THAT(MarksOf(entries), ElementsAre(false, false, false, false));
    SetAllChecked(entries, true);
    EXPECT_THAT(MarksOf(entries), ElementsAre(true, true, true, true));
    EXPECT_THAT(TextsOf(entries), ElementsAre("a", "b", "c", "d"));

    entries = mixed;
    InvertAllChecked(entries);
    EXPECT_THAT(MarksOf(entries), ElementsAre(false, true, true, false));
    EXPECT_THAT(TextsOf(entries), ElementsAre("a", "b", "c", "d"));

    entries = mixed;
    KeepOnlyChecked(entries);
    EXPECT_EQ(entries, (std::vector<TResultEntry>{{"a", true}, {"d", true}}));

    // KeepOnlyChecked keeps every entry when all are checked, and empties the list when none are.
    entries = mixed;
    SetAllChecked(entries, true);
    KeepOnlyChecked(entries);
    EXPECT_THAT(TextsOf(entries), ElementsAre("a", "b", "c", "d"));
    SetAllChecked(entries, false);
    KeepOnlyChecked(entries);
    EXPECT_THAT(entries, IsEmpty());
}

TEST(ResultsListTest, EntryKindByStartPathAndHost) {
    // The start address h://site/dir/page: path h://site/dir, host site.
    const struct {
        std::string_view Entry;
        std::string_view StartPath;
        std::string_view StartHost;
        TEntryKind Expected;
    } cases[] = {
        {"h://site/dir/x.html", "h://site/dir", "site", TEntryKind::UnderStartPath},
        {"h://site/dir", "h://site/dir", "site", TEntryKind::UnderStartPath},
        {"h://site/directory/x", "h://site/dir", "site", TEntryKind::UnderStartPath},
        {"h://site/other/x", "h://site/dir", "site", TEntryKind::OnStartHost},
        {"h://site:81/dir/x", "h://site/dir", "site", TEntryKind::OnStartHost},
        {"H://site/dir/x", "h://site/dir", "site", TEntryKind::OnStartHost},
        {"h://SITE/dir/x", "h://site/dir", "site", TEntryKind::Elsewhere},
        {"h://other/dir/x", "h://site/dir", "site", TEntryKind::Elsewhere},
        {"h://sites/x", "h://site/dir", "site", TEntryKind::Elsewhere},
        {"h://site/x", "", "site", TEntryKind::OnStartHost},
        {"h://site/x", "", "", TEntryKind::Elsewhere},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EntryKindOf(c.Entry, c.StartPath, c.StartHost), c.Expected) << c.Entry;
    }
}

TEST(ResultsListTest, EntryColoursAndTheirInvertedForms) {
    // Each selected colour inverts the unselected one bit by bit in every channel, so
    // 0x00,0x33,0x66 becomes 0xFF,0xCC,0x99, and the background swaps white for black.
    constexpr TRgb White{0xFF, 0xFF, 0xFF};
    constexpr TRgb Black{0x00, 0x00, 0x00};
    const struct {
        TEntryKind Kind;
        bool Selected;
        TEntryColours Expected;
    } cases[] = {
        {TEntryKind::UnderStartPath, false, {Black, White}},
        {TEntryKind::OnStartHost, false, {{0x00, 0x33, 0x66}, White}},
        {TEntryKind::Elsewhere, false, {{0x66, 0x00, 0xFF}, White}},
        {TEntryKind::UnderStartPath, true, {White, Black}},
        {TEntryKind::OnStartHost, true, {{0xFF, 0xCC, 0x99}, Black}},
        {TEntryKind::Elsewhere, true, {{0x99, 0xFF, 0x00}, Black}},
    };
    for (const auto& c : cases) {
        const TEntryColours colours = EntryColoursOf(c.Kind, c.Selected);
        EXPECT_EQ(colours, c.Expected) << static_cast<int>(c.Kind) << " " << c.Selected;
    }
}

}  // namespace
