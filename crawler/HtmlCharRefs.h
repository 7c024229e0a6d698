#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decoding of HTML character references as browsers do it: "&#NN;" and "&#xHH;" (a zero,
// surrogate or out-of-range number becomes U+FFFD, 0x80-0x9F are taken as windows-1252) and every
// named reference of HTML, including the legacy names that need no ';'. Replacements are written
// in UTF-8; all other bytes are copied unchanged. Plain functions without state: any thread.

// value decoded as an attribute value: a named reference without its ';' stays as written when
// the next character is '=' or an ASCII letter or digit (so "?a=1&copy=2" keeps "&copy").
std::string DecodeCharRefsInAttribute(std::string_view value);

// text decoded as the text of an element: a legacy name is decoded whatever follows it.
std::string DecodeCharRefs(std::string_view text);

// Decodes the reference whose text starts just after an '&' at text[at] ("#NN;", "#xHH;", a name),
// read as an element's text reads it. Appends its UTF-8 to out and returns the bytes it used after
// the '&'; returns 0 and appends nothing when no reference starts there.
std::size_t DecodeCharRefAt(std::string_view text, std::size_t at, std::string& out);
