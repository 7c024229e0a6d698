#pragma once

#include <optional>
#include <string_view>

// The integer a text spells: optional ASCII blanks around it, an optional sign, then decimal
// digits, or hexadecimal digits (either case) after "$", "0x" or "0X". Empty when the text spells
// no integer or one outside the range of int.
std::optional<int> ParseIntegerText(std::string_view text);

// ParseIntegerText(text), or fallback when the text spells no integer.
int IntegerTextOr(std::string_view text, int fallback);
