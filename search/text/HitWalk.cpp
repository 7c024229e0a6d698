/*
 * Walks every match of a pattern over a page's text and hands each to a callback. After each hit
 * it moves the search start past that hit, until there is no match, an error or the hit limit.
 */
#include "search/text/HitWalk.h"

#include <algorithm>
#include <string>

std::size_t ForEachHit(
    TPageMatcher& matcher, std::string_view text, std::string_view pageName,
    const TConstantLookup& constantText, const TAppendMessage& appendMessage,
    const std::function<void(int result, const std::vector<std::ptrdiff_t>& offsets)>& onHit) {
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    std::size_t hits = 0;
    std::ptrdiff_t offset = 0;
    while (offset < length) {
        const int result = matcher.ExecPattern(text, static_cast<std::size_t>(offset));
        // -1 ends the walk without a message; any other negative result is an error, reported
        // unless it is a stop.
        if (result == -1) {
            break;
        }
        if (result < 0) {
            if (appendMessage && result != MatchStoppedError) {
                appendMessage(MatchErrorText(constantText, result, pageName));
            }
            break;
        }
        // Checked only after a further hit is found, so the limit message appears only when a page
        // has more hits than the limit.
        if (hits == MaxHitsPerPage) {
            if (appendMessage) {
                appendMessage(constantText("HITS_LIMIT") + std::string(pageName));
            }
            break;
        }
        const std::vector<std::ptrdiff_t>& offsets = matcher.MatchVector();
        onHit(result, offsets);
        ++hits;
        std::ptrdiff_t next = offset;
        // Only substrings that took part count: with offsets {4,9, 5,7} the next search starts at
        // 9.
        for (int k = 0; k < result; ++k) {
            if (SubstringTookPart(offsets, k, text)) {
                next = std::max(next, offsets[2 * k + 1]);
            }
        }
        // An empty hit that nothing carried past would be found again at the same place.
        const std::ptrdiff_t hitStart = std::max(offsets[0], offset);
        if (next <= hitStart) {
            next = hitStart + 1;
            // On to the next character: a run must start at one.
            while (next < length && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
                ++next;
            }
        }
        offset = next;
    }
    return hits;
}
