#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "search/text/PageMatcher.h"

// Hits of one page walked at most; with the match limit of each run this bounds the
// regular-expression work and the output for any one page.
inline constexpr std::size_t MaxHitsPerPage = 100'000;

// Calls onHit(result, offsets) for every hit of matcher's pattern in text, in text order, with
// ExecPattern's result (the number of substrings set) and the MatchVector() it filled. Each search
// starts at the furthest end of the previous hit's substrings that took part; when that does not
// pass the hit's start (an empty hit), at the character after the start. A match error ends the
// walk and is reported once through appendMessage (MatchErrorText of the error number and
// pageName); a stop (MatchStoppedError) ends it without a word. After MaxHitsPerPage hits the walk
// ends; when the text holds a further hit, that is reported once through appendMessage as
// constantText("HITS_LIMIT") followed by pageName. Returns the number of hits passed to onHit.
// Requires matcher.PatternValid(); onHit must not run the matcher. Main thread only.
std::size_t ForEachHit(
    TPageMatcher& matcher, std::string_view text, std::string_view pageName,
    const TConstantLookup& constantText, const TAppendMessage& appendMessage,
    const std::function<void(int result, const std::vector<std::ptrdiff_t>& offsets)>& onHit);

// Whether substring k of a hit in text took part in it, with offsets inside text.
inline bool SubstringTookPart(const std::vector<std::ptrdiff_t>& offsets, int k,
                              std::string_view text) {
    const std::ptrdiff_t start = offsets[2 * k];
    const std::ptrdiff_t end = offsets[2 * k + 1];
    return start >= 0 && start <= end && end <= static_cast<std::ptrdiff_t>(text.size());
}
