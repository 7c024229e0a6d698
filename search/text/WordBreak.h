#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// What a character of a text is to the words shown around a hit: part of a word (Unicode letters,
// marks, numbers and connector punctuation such as "_"), white space (the Unicode White_Space
// property), or anything else, a mark (punctuation and symbols).
enum class TCharacterClass : std::uint8_t { Word, Space, Mark };

// The code point of a byte that does not start a valid UTF-8 sequence.
inline constexpr char32_t NotUtf8 = 0xFFFFFFFF;

// One character of a UTF-8 text: a valid UTF-8 sequence (no overlong form, no surrogate, at most
// U+10FFFF), or a single byte that starts none, which counts as a word character.
struct TCharacter {
    char32_t CodePoint = NotUtf8;
    std::size_t Length = 1;  // its bytes
    TCharacterClass Class = TCharacterClass::Word;
    bool Digit = false;  // a decimal digit (Unicode Nd)

    bool IsWord() const { return Class == TCharacterClass::Word; }
};

// The character that starts at text[at]. Requires at < text.size(). Pure and thread-safe.
TCharacter CharacterAt(std::string_view text, std::size_t at);

// The character that ends just before text[at]: the valid UTF-8 sequence that ends there, else
// the byte text[at - 1] alone. Requires 0 < at <= text.size(). Pure and thread-safe.
TCharacter CharacterBefore(std::string_view text, std::size_t at);

// Whether the boundary before text[at] stands inside a word: between two word characters, or
// beside a joiner that stands between two word characters. The joiners are '.', '\'', U+2019,
// U+00B7 and ':' ("asyncio.gather", "don't", "3.14"), and ',' and ';' between two decimal digits
// ("1,000"). False at either end of the text. Reads at most two characters on either side.
bool InsideWordAt(std::string_view text, std::size_t at);
