#include "search/text/LiteralScan.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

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

bool IsDropped(char c) {
    return c == '\n' || c == '\r' || c == '\0';
}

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
        HoldsDroppedByte = HoldsDroppedByte || IsDropped(NeedleText[i]);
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

bool TLiteralScan::MatchesAroundAnchor(const char* begin, const char* end, const char* anchor,
                                       std::size_t& work) const {
    const char* back = anchor;
    for (std::size_t i = AnchorAt; i-- > 0;) {
        do {
            if (back == begin) {
                return false;
            }
            --back;
            ++work;
        } while (IsDropped(*back));
        if (*back != NeedleText[i]) {
            return false;
        }
    }
    const char* ahead = anchor;
    for (std::size_t i = AnchorAt + 1; i < NeedleText.size(); ++i) {
        do {
            ++ahead;
            ++work;
            if (ahead == end) {
                return false;
            }
        } while (IsDropped(*ahead));
        if (*ahead != NeedleText[i]) {
            return false;
        }
    }
    return true;
}

bool TLiteralScan::FoundAcrossDroppedBytesIn(std::string_view text) const {
    if (HoldsDroppedByte) {
        return false;
    }
    const char* const base = text.data();
    const char* const end = base + text.size();
    const char anchorByte = NeedleText[AnchorAt];
    const char* from = base;
    std::size_t work = 0;
    while (from < end) {
        const auto* hit = static_cast<const char*>(
            std::memchr(from, anchorByte, static_cast<std::size_t>(end - from)));
        if (hit == nullptr) {
            return false;
        }
        if (MatchesAroundAnchor(base, end, hit, work)) {
            return true;
        }
        from = hit + 1;
        if (TooMuchWork(work, static_cast<std::size_t>(from - base))) {
            std::string kept;
            kept.reserve(text.size());
            for (const char c : text) {
                if (!IsDropped(c)) {
                    kept.push_back(c);
                }
            }
            return FoundIn(kept);
        }
    }
    return false;
}
