#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "search/text/HitWalk.h"
#include "search/text/PageMatcher.h"

// One hit of a query in a page's text, with the context the results page shows around it.
struct TPageHit {
    std::string Text;         // the hit (the whole match)
    std::string Before;       // the context before it, starting with CutMark when CutBefore
    std::string After;        // the context after it, ending with CutMark when CutAfter
    bool MoreBefore = false;  // the page's text goes on before Before
    bool MoreAfter = false;   // and after After
    bool CutBefore = false;   // Before starts inside a word or run cut short
    bool CutAfter = false;    // After ends inside a word or run cut short
    int Query = 0;            // the index of the query the hit answers (TQuerySet::Queries)
    std::size_t Offset = 0;   // where Text starts in the searched text, in bytes of its UTF-8

    // Whether "..." is shown before Before (after After): the text goes on there by whole words.
    // A word cut short shows its cut mark instead.
    bool DotsBefore() const { return MoreBefore && !CutBefore; }
    bool DotsAfter() const { return MoreAfter && !CutAfter; }

    bool operator==(const TPageHit&) const = default;
};

// The text of the query a hit answers (TPageHit::Query) among queries; empty for an index queries
// does not hold.
inline std::string QueryTextOf(const std::vector<std::string>& queries, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < queries.size()
               ? queries[static_cast<std::size_t>(index)]
               : std::string();
}

// Every hit of matcher's patterns in the searched text of page (TPageMatcher::SearchedText of it
// and contentType, the Content-Type it was received with, may be empty), in text order, each with
// the index of the query it answers (TPageMatcher::LastQuery), found as the results page finds
// them: each search starts where the previous hit (or any of its capture groups) ended, and an
// empty hit moves the next search on by one character. The context is HitContextOf's, so each
// hit holds a bounded amount of it. A match error ends the list and is reported once through
// appendMessage (MatchErrorText of the error number and address). At most MaxHitsPerPage hits are
// listed; when the page has more, "HITS_LIMIT" followed by address is reported once through
// appendMessage. Empty without a valid pattern. Changes the matcher's MatchVector; main thread
// only.
std::vector<TPageHit> PageHitsOf(std::string_view page, std::string_view contentType,
                                 TPageMatcher& matcher, int wordsBefore, int wordsAfter,
                                 const TConstantLookup& constantText,
                                 const TAppendMessage& appendMessage,
                                 std::string_view address = {});
