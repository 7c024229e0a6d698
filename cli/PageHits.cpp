#include "cli/PageHits.h"

#include <algorithm>
#include <cstddef>

#include "search/HitContext.h"

std::vector<TPageHit> PageHitsOf(std::string_view page, TPageMatcher& matcher, int wordsBefore,
                                 int wordsAfter, const TConstantLookup& constantText,
                                 const TAppendMessage& appendMessage) {
    std::vector<TPageHit> hits;
    if (!matcher.PatternValid()) {
        return hits;
    }
    const std::string text = matcher.SearchedText(page);
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    std::ptrdiff_t offset = 0;
    while (offset < length) {
        const int result = matcher.ExecPattern(text, static_cast<std::size_t>(offset));
        if (result == -1) {
            break;
        }
        if (result < 0) {
            if (appendMessage) {
                appendMessage(constantText("REGEXP_FERROR") + std::to_string(result));
            }
            break;
        }
        const std::vector<std::ptrdiff_t>& offsets = matcher.MatchVector();
        std::ptrdiff_t next = offset;
        for (int k = 0; k < result; ++k) {
            const std::ptrdiff_t start = offsets[2 * k];
            const std::ptrdiff_t end = offsets[2 * k + 1];
            if (start < 0 || start > end || end > length) {
                continue;  // a group that took no part
            }
            next = std::max(next, end);
            if (k != 0) {
                continue;
            }
            const THitContext context =
                HitContextOf(text, static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                             wordsBefore, wordsAfter);
            TPageHit hit;
            hit.Text = text.substr(start, end - start);
            hit.Before = text.substr(context.Start, start - context.Start);
            hit.After = text.substr(end, context.End - end);
            hit.MoreBefore = context.MoreBefore;
            hit.MoreAfter = context.MoreAfter;
            hits.push_back(std::move(hit));
        }
        // An empty hit that nothing carried past would be found again at the same place.
        const std::ptrdiff_t hitStart = std::max(offsets[0], offset);
        if (next <= hitStart) {
            next = hitStart + 1;
        }
        offset = next;
    }
    return hits;
}
