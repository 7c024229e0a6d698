#pragma once

#include <string>
#include <string_view>

// The value of an ASCII hex digit in either case, or -1 for any other byte.
int HexDigitValue(char c);

// text with every %XX replaced by the byte it stands for, control bytes and NUL included; a '%'
// not followed by two hex digits stays as written.
std::string PercentDecoded(std::string_view text);
