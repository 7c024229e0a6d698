/*
 * Collects a page's hits with their word context. ForEachHit walks the matcher's searched form of
 * the page, and each hit's range and context bounds become substrings of that same text.
 */
#include "cli/PageHits.h"

#include <cstddef>

#include "search/HitContext.h"
#include "search/HitWalk.h"

std::vector<TPageHit> PageHitsOf(std::string_view page, TPageMatcher& matcher, int wordsBefore,
                                 int wordsAfter, const TConstantLookup& constantText,
                                 const TAppendMessage& appendMessage) {
    std::vector<TPageHit> hits;
    if (!matcher.PatternValid()) {
        return hits;
    }
    const std::string text = matcher.SearchedText(page);
    ForEachHit(matcher, text, constantText, appendMessage,
               [&](int, const std::vector<std::ptrdiff_t>& offsets) {
                   // Hits for which SubstringTookPart reports group 0 absent are skipped, so
                   // offsets[0] and offsets[1] are read only after this check.
                   if (!SubstringTookPart(offsets, 0, text)) {
                       return;
                   }
                   const std::ptrdiff_t start = offsets[0];
                   const std::ptrdiff_t end = offsets[1];
                   const THitContext context =
                       HitContextOf(text, static_cast<std::size_t>(start),
                                    static_cast<std::size_t>(end), wordsBefore, wordsAfter);
                   TPageHit hit;
                   // Before runs from context.Start to the hit and After from the hit's end to
                   // context.End, so the three pieces lie side by side in text.
                   hit.Text = text.substr(start, end - start);
                   hit.Before = text.substr(context.Start, start - context.Start);
                   hit.After = text.substr(end, context.End - end);
                   hit.MoreBefore = context.MoreBefore;
                   hit.MoreAfter = context.MoreAfter;
                   hits.push_back(std::move(hit));
               });
    return hits;
}
