#pragma once

#include <string>
#include <string_view>

// The scrambling key used when SITEWEND_PASSWORD_KEY does not name a valid one.
inline constexpr std::string_view BuiltInPasswordKey = "Kqz";

// True for a usable scrambling key: exactly three ASCII letters.
bool IsValidPasswordKey(std::string_view key);

// The scrambling key in force: the SITEWEND_PASSWORD_KEY environment variable when it is set and
// valid, else BuiltInPasswordKey. Read anew at every call.
std::string PasswordScrambleKey();

// Reversible scrambling of the stored proxy password; byte i goes with key byte i mod 3.
// Encode: every byte XOR its key byte, written as two uppercase hexadecimal digits; "" gives "".
// Decode: the text read in pairs from the start, each pair a hexadecimal number (a pair that is
// not two hexadecimal digits counts as 20 decimal) XOR its key byte; a lone last character is
// ignored. An invalid key is replaced by BuiltInPasswordKey. Any byte string survives
// encode-then-decode with the same key.
std::string PasswordScramble(std::string_view text, bool encode, std::string_view key);

// PasswordScramble with PasswordScrambleKey().
std::string PasswordScramble(std::string_view text, bool encode);
