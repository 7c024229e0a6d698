#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "search/text/HtmlElementKinds.h"

// The text of an HTML page as a reader sees it, which is what a search with tag stripping on
// reads. Built in one forward pass over the page's text in UTF-8:
// - Tags are read as HTML reads them (quoted attribute values may hold '>'); a '<' that starts no
//   tag ("a < b") is text. What an element does to the text is its HtmlElementKindOf: the text of
//   an inline element joins the text around it, adding nothing ("<b>con</b>currently" reads
//   "concurrently"); the start and end of a block separate words; script, style, template and
//   the like are skipped with all they hold; the text of title and textarea is taken as it
//   stands, apart from the text around it.
// - Comments, doctypes and processing instructions are not text and separate nothing. An
//   unterminated tag, comment or hidden element runs to the end of the page.
// - Every character reference of HTML is decoded to UTF-8 (numeric ones, and every named one,
//   the legacy names without ';' too), except that the entities lt, gt, amp, nbsp, quot, copy,
//   reg, trade and the numeric forms #60, #62, #38, #34, #169, #174, #153 (with ';') are matched
//   first, ignoring letter case, and copy/reg/trade become "[Copyright]", "[Registered]",
//   "[Trademark]".
// - HTML's white space (space, tab, line feed, form feed, carriage return), a non-breaking space
//   written as a reference, and every separation by an element become one space between words;
//   runs of them shrink to one space, and none stands at the start or the end. Preformatted text
//   is no exception: its line breaks separate words like any other white space.
// - Zero bytes are dropped; every other byte is kept.
// Valid UTF-8 in, valid UTF-8 out. The result may be longer than page. Pure and thread-safe.
std::string PreparePageText(std::string_view page);

// Where a piece of markup that starts with the '<' at page[at] ends, as PreparePageText reads it.
struct TMarkupSpan {
    bool IsMarkup = false;  // false: this '<' is text
    // One past the markup: past a tag, a comment, or a hidden element with all it holds and its
    // end tag; for a SeparateRawText start tag, past the end tag that closes its text.
    std::size_t End = 0;
    // What the markup does to the text: Inline for an inline element, a comment or a hidden
    // element (nothing); a separating kind for a block's start or end tag and for a
    // SeparateRawText element.
    THtmlElementKind Kind = THtmlElementKind::Inline;
    // For a SeparateRawText element: the bounds of its text, which is shown.
    std::size_t TextBegin = 0;
    std::size_t TextEnd = 0;
};

// The markup starting at page[at], which must be '<'. Reads page from at on only, as far as the
// markup reaches. Pure and thread-safe.
TMarkupSpan MarkupSpanAt(std::string_view page, std::size_t at);

// Whether needle (no white space, '<', '&' or zero byte in it) may stand in PreparePageText(page)
// with markup between two of its bytes: some '<' in page follows a nonempty part of the needle's
// start and begins markup that separates nothing, and the rest of the needle follows it, across
// further such markup. With asciiCaseless, ASCII letters compare without regard to case. Says
// true, to be safe, when telling would cost more than a few passes over page. Used with a plain
// test for the needle as it stands, this rules pages out without preparing them (character
// references and zero bytes aside, which the caller checks). Pure and thread-safe.
bool MayJoinAcrossMarkup(std::string_view page, std::string_view needle, bool asciiCaseless);

// Decodes the character reference whose text starts just after an '&' at text[at] as
// PreparePageText decodes it: sets out to its text (a non-breaking space stays U+00A0) and returns
// the bytes it used after the '&'; returns 0 when no reference starts there. Pure and thread-safe.
std::size_t DecodeTextReferenceAt(std::string_view text, std::size_t at, std::string& out);
