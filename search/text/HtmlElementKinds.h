#pragma once

#include <cstdint>
#include <string_view>

// What an HTML element does to the text a reader sees, after the rendering rules of HTML's
// default style sheet: whether its text joins the text around it, whether it stands on lines of
// its own, or whether it is never shown at all.
enum class THtmlElementKind : std::uint8_t {
    // Its text runs on with the text around it ("<b>con</b>currently" reads "concurrently").
    // Every element the table does not name is of this kind.
    Inline,
    // A block, a list item, a table part or a line break: its start and end separate words.
    Block,
    // Raw text never shown (script, style, and the fallbacks of embedded content): everything up
    // to the matching end tag is skipped.
    HiddenRawText,
    // Markup kept for scripts and never shown (template): skipped up to the end tag that closes it,
    // nested ones counted.
    HiddenMarkup,
    // Text without tags up to the matching end tag, on lines of its own (title, textarea):
    // character references are decoded, '<' is a character like any other.
    SeparateRawText,
};

// The kind of the element named name, in ASCII small letters ("h1", "script"); Inline for a name
// the table does not hold. Pure and thread-safe.
THtmlElementKind HtmlElementKindOf(std::string_view name);

// Whether an element of kind separates the words before it from the words after it.
constexpr bool SeparatesWords(THtmlElementKind kind) {
    return kind == THtmlElementKind::Block || kind == THtmlElementKind::SeparateRawText;
}
