/*
 * Turns every hit of the matcher over one page's searched text into a TPageHit with its
 * surrounding context. The text is decoded and prepared once, and ForEachHit walks the hits over
 * it, calling the callback once per hit. The callback reads the match offsets and the matcher's
 * last query while that hit is current.
 */
#include "search/text/PageHits.h"

#include <cstddef>

#include "search/text/HitContext.h"
#include "search/text/HitWalk.h"

std::vector<TPageHit> PageHitsOf(std::string_view page, std::string_view contentType,
                                 TPageMatcher& matcher, int wordsBefore, int wordsAfter,
                                 const TConstantLookup& constantText,
                                 const TAppendMessage& appendMessage, std::string_view address) {
    std::vector<TPageHit> hits;
    if (!matcher.PatternValid()) {
        return hits;
    }
    // Every offset below, hit.Offset included, refers to this one text, so it must stay alive for
    // the whole walk.
    const std::string text = matcher.SearchedText(page, contentType);
    ForEachHit(matcher, text, address, constantText, appendMessage,
               [&](int, const std::vector<std::ptrdiff_t>& offsets) {
                   // Group 0 must have taken part before offsets[0] and offsets[1] are cast to
                   // sizes below.
                   if (!SubstringTookPart(offsets, 0, text)) {
                       return;
                   }
                   const auto start = static_cast<std::size_t>(offsets[0]);
                   const auto end = static_cast<std::size_t>(offsets[1]);
                   const THitContext context =
                       HitContextOf(text, start, end, wordsBefore, wordsAfter);
                   TPageHit hit;
                   hit.Text = text.substr(start, end - start);
                   hit.Before = ContextTextBefore(text, start, context);
                   hit.After = ContextTextAfter(text, end, context);
                   hit.MoreBefore = context.MoreBefore;
                   hit.MoreAfter = context.MoreAfter;
                   hit.CutBefore = context.CutBefore;
                   hit.CutAfter = context.CutAfter;
                   // Read inside the callback, before the next search changes it, so each hit
                   // keeps its own query.
                   hit.Query = matcher.LastQuery();
                   hit.Offset = start;
                   hits.push_back(std::move(hit));
               });
    return hits;
}
