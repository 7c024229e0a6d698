/*
 * Tests how a page's charset is found and how its bytes are decoded to UTF-8. PageCharsetOf takes
 * a Content-Type, the body and a default charset. The cases show the order it tries sources in:
 * the Content-Type parameter first, then a byte order mark, then a meta tag, then detection, and
 * last the default. CanonicalCharsetName, CharsetParameterOf and MetaCharsetOf each cover one
 * step, and DecodedToUtf8 and IsUtf8 cover decoding. Page cases are built once by PageCases and
 * are shared by the table test and the test that runs them on several threads.
 */
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "search/text/PageCharset.h"
#include "search/text/PageDecoder.h"
#include "tests/support/Encoded.h"

namespace {

// The three UTF-8 bytes of U+FFFD, the replacement character that the decoding tests expect
// wherever a sequence is invalid.
const std::string Fffd = "\xEF\xBF\xBD";

// Puts meta in the head and repeats text in three paragraphs. The UTF-8 result is both what gets
// encoded into a case's body and the text that decoding must give back.
std::string Html(const std::string& meta, const std::string& text) {
    return "<!DOCTYPE html>\n<html lang=\"x\"><head>" + meta +
           "<title>Test</title></head>\n<body><p>" + text + "</p>\n<p>" + text + "</p>\n<p>" +
           text + "</p></body></html>\n";
}

// Each sample text is in one script that the legacy charset of its cases can encode.
const std::string Ukrainian =
    "Київ є столицею України. Місто розташоване на берегах Дніпра, його історія налічує "
    "понад півтори тисячі років. Тут працюють університети, театри та музеї.";
const std::string Russian =
    "Москва - столица России. Город стоит на реке Москве, в центре Восточно-Европейской "
    "равнины. Это крупнейший по численности населения город страны.";
const std::string German =
    "Viele Grüße aus München! Die Straße vor unserem Haus ist schön, und die Bäume blühen früh "
    "in diesem Jahr. Wir würden uns über Ihren Besuch sehr freuen.";
const std::string Japanese =
    "日本語のページです。東京は日本の首都であり、世界最大の都市圏の一つです。今日は天気が良いので、"
    "公園を散歩しました。";
// Mixes three scripts, so it is used only in the UTF-8 and UTF-16LE cases, which can encode all of
// them.
const std::string Mixed = "Київ, Grüße, 日本語: " + Ukrainian;

// One page: how it was served, what its charset should be found to be, and its text in UTF-8.
struct TPageCase {
    std::string Name;
    std::string ContentType;
    std::string Body;
    // Both the canonical name and the source are checked, so a right charset found by the wrong
    // route still fails.
    TPageCharset Expected;
    std::string Text;  // the body decoded, byte order mark dropped
};

std::vector<TPageCase> PageCases() {
    using enum TCharsetSource;
    std::vector<TPageCase> cases;
    // Encodes the page with iconvName and puts bom in front of the bytes, while Text keeps the
    // unencoded html. The expected name is the canonical one, not the encoder's: ISO-8859-1 bytes
    // expect windows-1252 and CP932 bytes expect Shift_JIS.
    const auto add = [&](std::string name, std::string contentType, const std::string& meta,
                         const std::string& text, const char* iconvName, const std::string& bom,
                         TPageCharset expected) {
        const std::string html = Html(meta, text);
        cases.push_back({std::move(name), std::move(contentType), bom + Encoded(html, iconvName),
                         std::move(expected), html});
    };
    // FF FE is the little-endian mark, so the UTF-16 cases all expect UTF-16LE.
    const std::string utf16Bom = "\xFF\xFE";
    const std::string utf8Bom = "\xEF\xBB\xBF";

    add("utf-8 header", "text/html; charset=utf-8", "", Mixed, "UTF-8", "", {"UTF-8", ContentType});
    add("utf-8 meta", "text/html", "<meta charset=\"utf8\">", Mixed, "UTF-8", "",
        {"UTF-8", MetaTag});
    add("utf-8 nowhere", "text/html", "", Mixed, "UTF-8", "", {"UTF-8", Detection});
    // The Content-Type outranks a byte order mark that agrees with it, so the source is
    // ContentType.
    add("utf-8 bom header", "text/html; charset=UTF-8", "", Mixed, "UTF-8", utf8Bom,
        {"UTF-8", ContentType});
    // The byte order mark outranks a meta tag, even one naming a different charset.
    add("utf-8 bom meta", "text/html", "<meta charset=\"windows-1251\">", Mixed, "UTF-8", utf8Bom,
        {"UTF-8", ByteOrderMark});
    add("utf-8 bom nowhere", "", "", Mixed, "UTF-8", utf8Bom, {"UTF-8", ByteOrderMark});

    // The label utf-16 is canonicalised to UTF-16LE, and the header still outranks the mark.
    add("utf-16le header", "text/html; charset=utf-16", "", Mixed, "UTF-16LE", utf16Bom,
        {"UTF-16LE", ContentType});
    // The meta tag is never reached, because the mark is checked before it.
    add("utf-16le meta", "text/html", "<meta charset=\"utf-16\">", Mixed, "UTF-16LE", utf16Bom,
        {"UTF-16LE", ByteOrderMark});
    add("utf-16le nowhere", "text/html", "", Mixed, "UTF-16LE", utf16Bom,
        {"UTF-16LE", ByteOrderMark});

    add("windows-1251 header", "text/html; charset=\"Windows-1251\"", "", Ukrainian, "CP1251", "",
        {"windows-1251", ContentType});
    add("windows-1251 meta", "text/html",
        "<meta http-equiv=Content-Type content=\"text/html; charset=cp1251\">", Ukrainian, "CP1251",
        "", {"windows-1251", MetaTag});
    add("windows-1251 nowhere", "text/html", "", Ukrainian, "CP1251", "",
        {"windows-1251", Detection});

    add("koi8-r header", "text/html; Charset=KOI8-R", "", Russian, "KOI8-R", "",
        {"KOI8-R", ContentType});
    add("koi8-r meta", "text/html",
        "<META CONTENT='text/html; charset=koi8-r' HTTP-EQUIV='content-type'>", Russian, "KOI8-R",
        "", {"KOI8-R", MetaTag});
    add("koi8-r nowhere", "text/html", "", Russian, "KOI8-R", "", {"KOI8-R", Detection});

    // Every Latin-1 label maps to windows-1252. The German text decodes the same either way, since
    // its letters use bytes at 0xA0 and above, where the two agree.
    add("iso-8859-1 header", "text/html;charset=latin1", "", German, "ISO-8859-1", "",
        {"windows-1252", ContentType});
    add("iso-8859-1 meta", "text/html", "<meta charset='ISO-8859-1' />", German, "ISO-8859-1", "",
        {"windows-1252", MetaTag});
    add("iso-8859-1 nowhere", "text/html", "", German, "ISO-8859-1", "",
        {"windows-1252", Detection});

    add("shift_jis header", "text/html; charset=x-sjis", "", Japanese, "CP932", "",
        {"Shift_JIS", ContentType});
    add("shift_jis meta", "text/html", "<meta name=x charset=Shift_JIS>", Japanese, "CP932", "",
        {"Shift_JIS", MetaTag});
    add("shift_jis nowhere", "text/html", "", Japanese, "CP932", "", {"Shift_JIS", Detection});

    // Pure ASCII is not claimed by detection, so the default passed to PageCharsetOf comes back
    // with source Default. ASCII decodes to itself, so the text check still passes.
    add("ascii nowhere", "text/html", "", "Plain words only.", "ASCII", "",
        {"windows-1251", Default});
    return cases;
}

TEST(PageCharsetTest, FindsTheCharsetOfEachPageAndDecodesItsText) {
    // The bytes the table is made of, checked against known encodings of its words.
    ASSERT_EQ(Encoded("Київ", "CP1251"), "\xCA\xE8\xBF\xE2");
    ASSERT_EQ(Encoded("Москва", "KOI8-R"), "\xED\xCF\xD3\xCB\xD7\xC1");
    ASSERT_EQ(Encoded("Grüße", "ISO-8859-1"),
              "Gr\xFC\xDF"
              "e");
    ASSERT_EQ(Encoded("日本語", "CP932"), "\x93\xFA\x96\x7B\x8C\xEA");

    for (const TPageCase& page : PageCases()) {
        SCOPED_TRACE(page.Name);
        ASSERT_FALSE(page.Body.empty());
        // The default windows-1251 decides only the ASCII case; every other case names or reveals
        // its charset.
        const TPageCharset charset = PageCharsetOf(page.ContentType, page.Body, "windows-1251");
        EXPECT_EQ(charset.Name, page.Expected.Name);
        EXPECT_EQ(static_cast<int>(charset.Source), static_cast<int>(page.Expected.Source));
        // For the byte order mark cases this also checks that DecodedToUtf8 drops the mark, since
        // Text has none.
        EXPECT_EQ(DecodedToUtf8(page.Body, charset.Name), page.Text);
    }
}

// The header beats both a UTF-8 byte order mark and a meta tag naming windows-1251. The KOI8-R
// bytes after them make that the only right answer.
TEST(PageCharsetTest, ContentTypeWinsOverEverythingElse) {
    const std::string body = "\xEF\xBB\xBF<meta charset=windows-1251>" + Encoded(Russian, "KOI8-R");
    const TPageCharset charset = PageCharsetOf("text/html; charset=koi8-r", body, "windows-1252");
    EXPECT_EQ(charset, (TPageCharset{"KOI8-R", TCharsetSource::ContentType}));

    const std::string page = Html("<meta charset=windows-1251>", Russian);
    EXPECT_EQ(PageCharsetOf("text/html; charset=koi8-r", Encoded(page, "KOI8-R"), "windows-1252"),
              (TPageCharset{"KOI8-R", TCharsetSource::ContentType}));
}

TEST(PageCharsetTest, AnUnknownLabelFallsThroughToTheNextSource) {
    using enum TCharsetSource;
    struct TCase {
        const char* ContentType;
        std::string Body;
        const char* DefaultCharset;
        TPageCharset Expected;
    };
    // Traced in order: an unknown header label falls to a meta tag or to a byte order mark, and so
    // does an empty charset=. An unknown meta label is skipped for the next meta tag, or for
    // detection of valid UTF-8. If nothing is known, the default is canonicalised (koi8-r becomes
    // KOI8-R). An unknown or empty default becomes windows-1252.
    const TCase cases[] = {
        {"text/html; charset=x-bogus",
         "<meta charset=koi8-r><p>abc",
         "windows-1252",
         {"KOI8-R", MetaTag}},
        {"text/html; charset=x-bogus",
         "\xEF\xBB\xBF<p>abc",
         "windows-1252",
         {"UTF-8", ByteOrderMark}},
        {"text/html; charset=", "<meta charset=koi8-r>", "windows-1252", {"KOI8-R", MetaTag}},
        {"text/html",
         "<meta charset=x-bogus><meta charset=koi8-u>",
         "windows-1252",
         {"KOI8-U", MetaTag}},
        {"text/html",
         "<meta charset=x-bogus><p>Gr\xC3\xBC\xC3\x9F"
         "e",
         "windows-1252",
         {"UTF-8", Detection}},
        {"text/html; charset=x-bogus",
         "<meta charset=x-bogus><p>abc",
         "KOI8-R",
         {"KOI8-R", Default}},
        {"", "<p>abc", "x-bogus", {"windows-1252", Default}},
        {"", "", "", {"windows-1252", Default}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.ContentType) + " | " + c.Body + " | " + c.DefaultCharset);
        EXPECT_EQ(PageCharsetOf(c.ContentType, c.Body, c.DefaultCharset), c.Expected);
    }
}

TEST(PageCharsetTest, ValidUtf8IsUtf8AndAsciiIsTheDefault) {
    using enum TCharsetSource;
    // Any non-ASCII body that is valid UTF-8 is taken as UTF-8 by detection, even when it ends
    // inside a sequence, as the "\xE2\x82" tail shows. A body of only ASCII gets the default,
    // returned as its canonical name.
    const std::pair<std::string, TPageCharset> cases[] = {
        // Too short for the detector to call them UTF-8.
        {"caf\xC3\xA9", {"UTF-8", Detection}},
        {"Stra\xC3\x9F"
         "e",
         {"UTF-8", Detection}},
        {"caf\xC3\xA9 \xE2\x82", {"UTF-8", Detection}},
        {"<p>plain words</p>", {"KOI8-R", Default}},
    };
    for (const auto& [body, expected] : cases) {
        EXPECT_EQ(PageCharsetOf("text/html", body, "koi8-r"), expected) << body;
    }
}

// Labels are matched without regard to case or surrounding blanks (" US-ASCII\t"). Several labels
// share one name, for example gb2312 becomes GBK and iso-8859-9 becomes windows-1254. Unknown
// labels, including utf-32 and x-user-defined, give an empty name.
TEST(PageCharsetTest, NormalisesLabelsAsBrowsersDo) {
    const std::pair<const char*, const char*> cases[] = {
        {"latin1", "windows-1252"},
        {"ISO-8859-1", "windows-1252"},
        {" US-ASCII\t", "windows-1252"},
        {"x-sjis", "Shift_JIS"},
        {"shift_jis", "Shift_JIS"},
        {"SJIS", "Shift_JIS"},
        {"utf8", "UTF-8"},
        {"UTF-8", "UTF-8"},
        {"cp1251", "windows-1251"},
        {"koi8-r", "KOI8-R"},
        {"KOI8-U", "KOI8-U"},
        {"euc-jp", "EUC-JP"},
        {"gb2312", "GBK"},
        {"GBK", "GBK"},
        {"gb18030", "gb18030"},
        {"BIG5", "Big5"},
        {"euc-kr", "EUC-KR"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"utf-16", "UTF-16LE"},
        {"utf-16be", "UTF-16BE"},
        {"iso-8859-9", "windows-1254"},
        {"iso-8859-15", "ISO-8859-15"},
        {"x-bogus", ""},
        {"", ""},
        {"utf-8x", ""},
        {"utf", ""},
        {"x-user-defined", ""},
        {"utf-32", ""},
    };
    for (const auto& [label, name] : cases) {
        EXPECT_EQ(CanonicalCharsetName(label), name) << label;
        // A canonical name is a label of itself.
        if (*name != '\0') {
            EXPECT_EQ(CanonicalCharsetName(name), name);
        }
    }
}

TEST(PageCharsetTest, ReadsTheCharsetParameterOfAContentType) {
    // The parameter name is matched in any case after a type/subtype, and a bare charset= with no
    // type gives nothing. Values may be in double or single quotes, with backslash escapes in
    // double quotes, and an unclosed quote runs to the end. A quoted value of another parameter is
    // skipped, so its inner "charset=" is not read. The name found is canonical.
    const std::pair<const char*, const char*> cases[] = {
        {"text/html; charset=\"KOI8-R\"", "KOI8-R"},
        {"text/html;charset=utf-8", "UTF-8"},
        {"TEXT/HTML; CHARSET=Windows-1251", "windows-1251"},
        {"text/html; charset='cp1251'", "windows-1251"},
        {"text/html; charset=\"koi8\\-r\"", "KOI8-R"},
        {"text/html; q=\"a;charset=koi8-r\"; charset=utf-8", "UTF-8"},
        {"text/html; flag; charset=latin1 ; x=y", "windows-1252"},
        {"text/html; xcharset=koi8-r", ""},
        {"text/html", ""},
        {"charset=koi8-r", ""},
        {"text/html; charset=", ""},
        {"text/html; charset=\"koi8-r", "KOI8-R"},
        {"", ""},
    };
    for (const auto& [contentType, name] : cases) {
        EXPECT_EQ(CharsetParameterOf(contentType), name) << contentType;
    }
}

TEST(PageCharsetTest, FindsMetaTagsAsTheHtmlPrescanDoes) {
    const std::string padding(1024, ' ');
    // Only the first 1024 bytes are scanned, and the tag has to close within them. For example,
    // 1002 blanks plus the 21-byte tag end at byte 1023 and are found, while 1003 blanks plus the
    // 22-byte tag with a blank end at byte 1025 and are not. Comments, attribute values, script
    // bodies, other tag names and name="charset" are skipped. A meta naming a UTF-16 charset gives
    // UTF-8.
    const std::pair<std::string, const char*> cases[] = {
        {"<meta charset=koi8-r>", "KOI8-R"},
        {"<MeTa ChArSeT = 'KOI8-R'>", "KOI8-R"},
        {"<meta/charset=\"koi8-r\"/>", "KOI8-R"},
        // An unquoted value runs to a blank or '>'.
        {"<meta charset=koi8-r/>", ""},
        {"<meta content=\"text/html; charset=koi8-r\" http-equiv=\"Content-Type\">", "KOI8-R"},
        {"<meta http-equiv=\"content-type\" content=\"text/html;charset = 'koi8-r'\">", "KOI8-R"},
        {"<meta http-equiv=\"content-type\" content=\"text/html; charset=koi8-r; x\">", "KOI8-R"},
        // content without http-equiv declares nothing.
        {"<meta content=\"text/html; charset=koi8-r\">", ""},
        {"<meta http-equiv=\"refresh\" content=\"text/html; charset=koi8-r\">", ""},
        // charset beats content in the same tag whichever comes first.
        {"<meta http-equiv=content-type content=\"charset=koi8-u\" charset=koi8-r>", "KOI8-R"},
        {"<meta charset=\"utf-16le\">", "UTF-8"},
        {"<!-- <meta charset=koi8-u> --><meta charset=koi8-r>", "KOI8-R"},
        {"<div title=\"<meta charset=koi8-u>\"><meta charset=koi8-r>", "KOI8-R"},
        {"<script><!-- x --></script><meta charset=koi8-r>", "KOI8-R"},
        {"<metadata charset=koi8-u><meta charset=koi8-r>", "KOI8-R"},
        {"<meta name=\"charset\" content=\"koi8-u\"><meta charset=koi8-r>", "KOI8-R"},
        {"<!-- <meta charset=koi8-r>", ""},
        {"<meta charset=", ""},
        {padding + "<meta charset=koi8-r>", ""},
        // The http-equiv value is the pragma's name exactly, in any case; blanks make it another.
        {"<meta http-equiv=\"CONTENT-TYPE\" content=\"text/html; charset=iso8859-2\">",
         "ISO-8859-2"},
        {"<meta http-equiv=\"Content-Type \" content=\"text/html; charset=iso8859-2\">", ""},
        {"<meta http-equiv=\" content-type\" content=\"text/html; charset=iso8859-2\">", ""},
        {"<meta http-equiv='content-type\t' content='charset=iso8859-2'>", ""},
        // A tag the page (or the prescan's 1024 bytes) ends inside declares nothing.
        {"<meta charset=euc-jp>", "EUC-JP"},
        {"<meta charset=euc-jp", ""},
        {"<meta charset=euc-jp ", ""},
        {"<meta charset=\"euc-jp\"", ""},
        {"<meta charset=\"euc-jp\" /", ""},
        {"<p>text</p><meta charset='euc-jp'", ""},
        {"<meta http-equiv=content-type content=\"charset=euc-jp\"", ""},
        {std::string(1003, ' ') + "<meta charset=koi8-r >", ""},
        {std::string(1002, ' ') + "<meta charset=koi8-r>", "KOI8-R"},
        {std::string(1000, ' ') + "<meta charset=koi8-r>", "KOI8-R"},
        {"", ""},
    };
    for (const auto& [body, name] : cases) {
        EXPECT_EQ(MetaCharsetOf(body), name) << body;
    }
}

// UTF-8 errors are replaced byte by byte for overlongs (C0 AF gives two), surrogates (three) and
// code points past U+10FFFF (four). A valid prefix cut short gives one replacement, and the next
// byte is read afresh. Only the first byte order mark is dropped, so a second stays in the text.
// In UTF-16, an unpaired surrogate or a trailing odd byte gives one replacement each.
TEST(PageCharsetTest, InvalidSequencesBecomeReplacementCharactersAndDecodingGoesOn) {
    struct TCase {
        const char* Charset;
        std::string Body;
        std::string Text;
    };
    const TCase cases[] = {
        {"UTF-8",
         "a\xFF"
         "b",
         "a" + Fffd + "b"},
        {"UTF-8",
         "\xE6\x97\xA5\xE6\x97"
         "b\xE8\xAA\x9E",
         "日" + Fffd + "b語"},
        {"UTF-8", "\xC0\xAF", Fffd + Fffd},
        {"UTF-8",
         "\xED\xA0\x80"
         "x",
         Fffd + Fffd + Fffd + "x"},
        {"UTF-8", "\xF4\x90\x80\x80", Fffd + Fffd + Fffd + Fffd},
        {"UTF-8", "\xF0\x9F\x98\x80\xF0\x9F\x98", "\xF0\x9F\x98\x80" + Fffd},
        {"UTF-8",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "a",
         "\xEF\xBB\xBF"
         "a"},
        {"Shift_JIS", "\x93\xFA\x93 \x96\x7B", "日" + Fffd + " 本"},
        {"Shift_JIS", "\x93\xFA\x96", "日" + Fffd},
        {"windows-1251", "\xCA\x98\xE8", "К" + Fffd + "и"},
        {"UTF-16LE",
         std::string("\xFF\xFE"
                     "A\x00\x00\xD8"
                     "B\x00"
                     "C",
                     9),
         "A" + Fffd + "B" + Fffd},
        {"UTF-16BE",
         std::string("\xFE\xFF\x00"
                     "A\xDC\x00\x00"
                     "B",
                     8),
         "A" + Fffd + "B"},
        {"EUC-JP",
         "\xC6\xFC\xC6"
         "a\xCB\xDC",
         "日" + Fffd + "a本"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Charset) + " " + c.Text);
        EXPECT_EQ(DecodedToUtf8(c.Body, c.Charset), c.Text);
    }
}

// In windows-1252, 0x80 is the euro sign and 0x81, which has no character, passes through as
// U+0081. Unknown and empty labels decode as windows-1252. In Shift_JIS, 0x5C and 0x7E stay a
// backslash and a tilde.
TEST(PageCharsetTest, DecodesEveryCommonCharset) {
    struct TCase {
        const char* Charset;
        std::string Body;
        std::string Text;
    };
    const TCase cases[] = {
        {"windows-1252", "\x80 caf\xE9 \x81", "€ café \xC2\x81"},
        {"iso-8859-1", "caf\xE9", "café"},
        {"x-bogus", "\x80 caf\xE9", "€ café"},
        {"", "caf\xE9", "café"},
        {"koi8-u", "\xA7", "ї"},
        {"ibm866", "\x84", "Д"},
        {"iso-8859-2", "\xB1", "ą"},
        {"iso-8859-15", "\xA4", "€"},
        {"macintosh", "\x8E", "é"},
        {"x-mac-cyrillic", "\x84", "Д"},
        {"windows-874", "\xA1", "ก"},
        {"gbk", "\xD6\xD0\xCE\xC4", "中文"},
        {"gb2312", "\xD6\xD0\xCE\xC4", "中文"},
        {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},
        {"big5", "\xA4\xA4\xA4\xE5", "中文"},
        {"euc-kr", "\xC7\xD1\xB1\xB9", "한국"},
        {"euc-jp", "\xC6\xFC\xCB\xDC", "日本"},
        {"iso-2022-jp", "\x1B$B\x46\x7C\x4B\x5C\x1B(Ba", "日本a"},
        {"shift_jis", "\x5C\x7E", "\\~"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Charset);
        EXPECT_EQ(DecodedToUtf8(c.Body, c.Charset), c.Text);
    }
}

// Each 0xFF byte is invalid in every charset listed. In UTF-8 each becomes a three-byte
// replacement, so 100000 bytes give exactly 300000, the most the bound allows.
TEST(PageCharsetTest, OutputStaysLinearInTheInput) {
    const std::string junk(100000, '\xFF');
    for (const char* charset : {"UTF-8", "Shift_JIS", "UTF-16LE", "EUC-KR", "windows-1251"}) {
        SCOPED_TRACE(charset);
        const std::string text = DecodedToUtf8(junk, charset);
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), 3 * junk.size());
        EXPECT_TRUE(IsUtf8(text));
    }
    EXPECT_EQ(DecodedToUtf8(junk, "UTF-8").size(), 3 * junk.size());
}

// A sequence cut short at the very end counts as valid, matching what detection accepts. Cut short
// anywhere else it does not. Overlongs, surrogates, code points past U+10FFFF and the lead byte F5
// are invalid.
TEST(PageCharsetTest, TellsValidUtf8) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"Київ 日本語 \xF0\x9F\x98\x80", true},
        {"Київ \xE6\x97", true},  // cut short at the end
        {"\xE6\x97 Київ", false},
        {"caf\xE9", false},
        {"caf\xE9 ", false},
        {"Gr\xC3\xBC\xC3", true},
        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF5", false},
    };
    for (const auto& [bytes, valid] : cases) {
        EXPECT_EQ(IsUtf8(bytes), valid) << bytes;
    }
}

TEST(PageCharsetTest, DecodesOnSeveralThreadsAtOnce) {
    const std::vector<TPageCase> cases = PageCases();
    std::vector<std::thread> threads;
    // One counter per thread, and its size sets the thread count. Each thread writes only its own
    // slot, and all are joined before any slot is read, so no lock is needed.
    std::vector<int> failures(4, 0);
    for (std::size_t t = 0; t < failures.size(); ++t) {
        // Each thread runs every page case twenty times, finding the charset and decoding at the
        // same time as the others. A mismatch in either the charset or the text counts as one
        // failure.
        threads.emplace_back([&cases, &failures, t] {
            for (int round = 0; round < 20; ++round) {
                for (const TPageCase& page : cases) {
                    const TPageCharset charset =
                        PageCharsetOf(page.ContentType, page.Body, "windows-1251");
                    if (charset != page.Expected ||
                        DecodedToUtf8(page.Body, charset.Name) != page.Text) {
                        ++failures[t];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const int count : failures) {
        EXPECT_EQ(count, 0);
    }
}

}  // namespace
