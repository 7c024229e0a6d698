#pragma once

#include <string>
#include <string_view>

// bytes as a JSON string literal, quotes included: '"', '\\' and the control bytes are escaped
// (\n, \r, \t, \b, \f, else \u00XX); bytes of 0x80 and above are passed through where they form
// valid UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF), and every other byte
// b is written \u00XX, as the character U+00XX. The result is always valid UTF-8.
std::string JsonString(std::string_view bytes);
