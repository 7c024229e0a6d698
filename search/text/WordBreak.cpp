#include "search/text/WordBreak.h"

#include <array>
#include <memory>
#include <utility>

#include "search/text/PageDecoder.h"
#include "search/text/Pcre2Owners.h"

namespace {

constexpr std::array<TCharacterClass, 128> AsciiClasses = [] {
    std::array<TCharacterClass, 128> classes{};
    for (std::size_t c = 0; c < classes.size(); ++c) {
        const bool word =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        classes[c] =
            word ? TCharacterClass::Word : (space ? TCharacterClass::Space : TCharacterClass::Mark);
    }
    return classes;
}();

// Group 1: a decimal digit; group 2: another word character; group 3: white space.
const pcre2_code* ClassPattern() {
    static const TPcre2Code code = [] {
        constexpr std::string_view pattern =
            R"((\p{Nd})|([\p{L}\p{M}\p{N}\p{Pc}])|(\p{White_Space}))";
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        pcre2_code* compiled =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED, &error, &errorOffset, nullptr);
        if (compiled != nullptr) {
            pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
        }
        return TPcre2Code(compiled);
    }();
    return code.get();
}

// Classifies the valid UTF-8 sequence text[at, at + character.Length) of a code point beyond
// ASCII. A library without Unicode support leaves every such character a word character.
void ClassifyBeyondAscii(std::string_view text, std::size_t at, TCharacter& character) {
    // The classes of the code points seen last on this thread, one slot for each value of the
    // low bits: a context walks the same few characters of a script over and over.
    struct TSlot {
        char32_t CodePoint = NotUtf8;
        TCharacterClass Class = TCharacterClass::Word;
        bool Digit = false;
    };
    thread_local std::array<TSlot, 256> recent;
    TSlot& slot = recent[character.CodePoint % recent.size()];
    if (slot.CodePoint == character.CodePoint) {
        character.Class = slot.Class;
        character.Digit = slot.Digit;
        return;
    }
    const pcre2_code* pattern = ClassPattern();
    if (pattern == nullptr) {
        return;
    }
    // The compiled pattern is shared; each thread matches with match data of its own.
    thread_local const TPcre2MatchData data(pcre2_match_data_create_from_pattern(pattern, nullptr));
    if (!data) {
        return;
    }
    const int rc = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(text.data() + at),
                               character.Length, 0, PCRE2_NO_UTF_CHECK, data.get(), nullptr);
    if (rc < 0) {
        character.Class = TCharacterClass::Mark;
    } else {
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
        const auto matched = [&](int group) {
            return rc > group && offsets[2 * group] != PCRE2_UNSET;
        };
        character.Digit = matched(1);
        character.Class = matched(1) || matched(2) ? TCharacterClass::Word : TCharacterClass::Space;
    }
    slot = {character.CodePoint, character.Class, character.Digit};
}

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The code point of the valid UTF-8 sequence that starts at text[at] and its length; {NotUtf8,
// 1} when none starts there.
std::pair<char32_t, std::size_t> SequenceAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    const TUtf8Step step = Utf8StepAt(text, at);
    if (!step.Valid) {
        return {NotUtf8, 1};
    }
    // The lead byte's bits below its length marker, then six bits from each continuation byte.
    auto codePoint = static_cast<char32_t>(lead & (0x7F >> step.Length));
    for (std::size_t k = 1; k < step.Length; ++k) {
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    return {codePoint, step.Length};
}

TCharacter ClassifiedAt(std::string_view text, std::size_t at, char32_t codePoint,
                        std::size_t length) {
    TCharacter character;
    character.CodePoint = codePoint;
    character.Length = length;
    if (codePoint < 0x80) {
        character.Class = AsciiClasses[codePoint];
        character.Digit = codePoint >= '0' && codePoint <= '9';
    } else if (codePoint != NotUtf8) {
        ClassifyBeyondAscii(text, at, character);
    }
    return character;
}

// Whether joiner, standing between left and right, joins them into one word.
bool Joins(const TCharacter& left, const TCharacter& joiner, const TCharacter& right) {
    if (!left.IsWord() || !right.IsWord()) {
        return false;
    }
    switch (joiner.CodePoint) {
        case U'.':
        case U'\'':
        case U'\u2019':
        case U'\u00B7':
        case U':':
            return true;
        case U',':
        case U';':
            return left.Digit && right.Digit;
        default:
            return false;
    }
}

}  // namespace

TCharacter CharacterAt(std::string_view text, std::size_t at) {
    const auto [codePoint, length] = SequenceAt(text, at);
    return ClassifiedAt(text, at, codePoint, length);
}

TCharacter CharacterBefore(std::string_view text, std::size_t at) {
    // A valid sequence has one lead byte and continuation bytes after it, so at most one can end
    // here: the one that starts at the nearest byte before that is not a continuation byte.
    std::size_t lead = at - 1;
    while (IsContinuation(text[lead]) && lead > 0 && at - lead < 4) {
        --lead;
    }
    const auto [codePoint, length] = SequenceAt(text, lead);
    if (codePoint != NotUtf8 && lead + length == at) {
        return ClassifiedAt(text, lead, codePoint, length);
    }
    return ClassifiedAt(text, at - 1, NotUtf8, 1);
}

bool InsideWordAt(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size()) {
        return false;
    }
    const TCharacter left = CharacterBefore(text, at);
    const TCharacter right = CharacterAt(text, at);
    if (left.IsWord() && right.IsWord()) {
        return true;
    }
    if (left.IsWord() && at + right.Length < text.size()) {
        return Joins(left, right, CharacterAt(text, at + right.Length));
    }
    if (right.IsWord() && at - left.Length > 0) {
        return Joins(CharacterBefore(text, at - left.Length), left, right);
    }
    return false;
}
