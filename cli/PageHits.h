#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "search/PageMatcher.h"

// One hit of the query in a page's text, with the context the results page shows around it.
struct TPageHit {
    std::string Text;         // the hit (the whole match)
    std::string Before;       // the context before it
    std::string After;        // the context after it
    bool MoreBefore = false;  // the page's text goes on before Before
    bool MoreAfter = false;   // and after After

    bool operator==(const TPageHit&) const = default;
};

// Every hit of matcher's pattern in the searched text of page (PreparePageText of it when the
// matcher's StripTagsForSearch is set, else the page up to its first zero byte), in text order,
// found as the results page finds them: each search starts where the previous hit (or any of its
// capture groups) ended, and an empty hit moves the next search on by one byte. A match error
// ends the list and is reported once through appendMessage ("REGEXP_FERROR" and the error
// number). Empty without a valid pattern. Changes the matcher's MatchVector; main thread only.
std::vector<TPageHit> PageHitsOf(std::string_view page, TPageMatcher& matcher, int wordsBefore,
                                 int wordsAfter, const TConstantLookup& constantText,
                                 const TAppendMessage& appendMessage);
