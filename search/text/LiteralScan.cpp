#include "search/text/LiteralScan.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crawler/AsciiCase.h"

namespace {

// How common a byte is in web pages, 0 (rare) to 255 (the blank): the bytes of markup, then the
// lower-case letters by their frequency in English text, digits, capitals, other punctuation.
// Bytes not listed (control bytes, bytes >= 0x80) count as rare.
constexpr std::array<std::uint8_t, 256> Commonness = [] {
    std::array<std::uint8_t, 256> rank{};
    for (std::uint8_t& value : rank) {
        value = 20;
    }
    constexpr std::string_view Letters = "etaoinshrdlcumwfgypbvkjxqz";
    for (std::size_t i = 0; i < Letters.size(); ++i) {
        rank[static_cast<unsigned char>(Letters[i])] = static_cast<std::uint8_t>(240 - 5 * i);
    }
    for (char c = '0'; c <= '9'; ++c) {
        rank[static_cast<unsigned char>(c)] = 90;
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        rank[static_cast<unsigned char>(c)] = 60;
    }
    constexpr std::string_view Markup = " <>/\"=\n.-,:;'&#_()!?\t\r";
    for (std::size_t i = 0; i < Markup.size(); ++i) {
        rank[static_cast<unsigned char>(Markup[i])] = static_cast<std::uint8_t>(255 - 6 * i);
    }
    return rank;
}();

// The places compared so far cost more than a few passes over the text scanned so far.
bool TooMuchWork(std::size_t work, std::size_t scanned) {
    return work > 4 * scanned + 4096;
}

}  // namespace

TLiteralScan::TLiteralScan(std::string_view needle) : NeedleText(needle) {
    for (std::size_t i = 0; i < NeedleText.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(NeedleText[i]);
        if (Commonness[c] <= Commonness[static_cast<unsigned char>(NeedleText[AnchorAt])]) {
            AnchorAt = i;
        }
    }
}

bool TLiteralScan::FoundIn(std::string_view text) const {
    const std::size_t length = NeedleText.size();
    if (text.size() < length) {
        return false;
    }
    const char* const base = text.data();
    const char anchorByte = NeedleText[AnchorAt];
    // The anchor byte of a needle that fits in text lies in [from, last].
    const char* from = base + AnchorAt;
    const char* const last = base + (text.size() - length) + AnchorAt;
    std::size_t work = 0;
    while (from <= last) {
        const auto* hit = static_cast<const char*>(
            std::memchr(from, anchorByte, static_cast<std::size_t>(last - from) + 1));
        if (hit == nullptr) {
            return false;
        }
        const char* const start = hit - AnchorAt;
        if (std::memcmp(start, NeedleText.data(), length) == 0) {
            return true;
        }
        from = hit + 1;
        work += length;
        if (TooMuchWork(work, static_cast<std::size_t>(from - base))) {
            // Every needle starting at or before start has been ruled out; glibc's memmem is
            // linear in the length of the text.
            const std::size_t rest = static_cast<std::size_t>(start + 1 - base);
            return memmem(base + rest, text.size() - rest, NeedleText.data(), length) != nullptr;
        }
    }
    return false;
}

TAsciiCaselessScan::TAsciiCaselessScan(std::string_view needle) {
    Lower.reserve(needle.size());
    for (const char c : needle) {
        Lower.push_back(AsciiLower(c));
    }
    for (std::size_t i = 0; i < Lower.size(); ++i) {
        const auto c = static_cast<unsigned char>(Lower[i]);
        if (Commonness[c] <= Commonness[static_cast<unsigned char>(Lower[AnchorAt])]) {
            AnchorAt = i;
        }
    }
}

bool TAsciiCaselessScan::FoundIn(std::string_view text) const {
    return FindIn(text) != std::string_view::npos;
}

std::size_t TAsciiCaselessScan::FindIn(std::string_view text) const {
    constexpr std::size_t None = std::string_view::npos;
    const std::size_t length = Lower.size();
    if (text.size() < length) {
        return None;
    }
    const char* const base = text.data();
#if defined(__SSE2__)
    if (length >= 2) {
        // Sixteen places at a time: a place is a candidate when its first and its last byte, with
        // bit 0x20 set (which folds ASCII letters and joins a few other pairs), are the needle's;
        // candidates are then compared in full.
        const __m128i fold = _mm_set1_epi8(0x20);
        const __m128i first = _mm_set1_epi8(static_cast<char>(Lower.front() | 0x20));
        const __m128i last = _mm_set1_epi8(static_cast<char>(Lower.back() | 0x20));
        const std::size_t lastOffset = length - 1;
        std::size_t at = 0;
        for (; at + lastOffset + 16 <= text.size(); at += 16) {
            const __m128i starts =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at)), fold);
            const __m128i ends = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at + lastOffset)), fold);
            auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
            while (candidates != 0) {
                const auto bit = static_cast<std::size_t>(__builtin_ctz(candidates));
                if (MatchesLowerAt(base + at + bit)) {
                    return at + bit;
                }
                candidates &= candidates - 1;
            }
        }
        for (; at + length <= text.size(); ++at) {
            if (MatchesLowerAt(base + at)) {
                return at;
            }
        }
        return None;
    }
#endif
    const char lower = Lower[AnchorAt];
    const char upper = AsciiUpper(lower);
    const char* const first = base + AnchorAt;
    // One past the last place the anchor byte of a needle that fits in text can have.
    const char* const end = base + (text.size() - length) + AnchorAt + 1;
    const auto next = [end](const char* from, char byte) {
        const void* found =
            from < end ? std::memchr(from, byte, static_cast<std::size_t>(end - from)) : nullptr;
        return found != nullptr ? static_cast<const char*>(found) : end;
    };
    const auto matchesAt = [this](const char* start) { return MatchesLowerAt(start); };
    // The next place of each case of the anchor byte; one scan when the byte has no case.
    const char* nextLower = next(first, lower);
    const char* nextUpper = upper != lower ? next(first, upper) : end;
    std::size_t work = 0;
    while (nextLower != end || nextUpper != end) {
        const bool fromLower = nextLower < nextUpper;
        const char* const hit = fromLower ? nextLower : nextUpper;
        const char* const start = hit - AnchorAt;
        if (matchesAt(start)) {
            return static_cast<std::size_t>(start - base);
        }
        if (fromLower) {
            nextLower = next(hit + 1, lower);
        } else {
            nextUpper = next(hit + 1, upper);
        }
        work += length;
        if (TooMuchWork(work, static_cast<std::size_t>(hit - base))) {
            // Every needle starting at or before start has been ruled out.
            const std::string_view rest = text.substr(static_cast<std::size_t>(start + 1 - base));
            std::string lowered(rest.size(), '\0');
            for (std::size_t i = 0; i < rest.size(); ++i) {
                lowered[i] = AsciiLower(rest[i]);
            }
            const void* found = memmem(lowered.data(), lowered.size(), Lower.data(), length);
            return found == nullptr ? None
                                    : static_cast<std::size_t>(start + 1 - base) +
                                          static_cast<std::size_t>(static_cast<const char*>(found) -
                                                                   lowered.data());
        }
    }
    return None;
}

bool TAsciiCaselessScan::MatchesLowerAt(const char* start) const {
    for (std::size_t i = 0; i < Lower.size(); ++i) {
        if (AsciiLower(start[i]) != Lower[i]) {
            return false;
        }
    }
    return true;
}
