#pragma once

#include <string>
#include <vector>

// What one search looks for: one or more queries, each plain text or each a regular expression
// (Perl syntax), matched in a page's text decoded to UTF-8. A page answers the set when any query
// matches in it.
struct TQuerySet {
    // The queries as typed, in the order the user gave them; a hit names its query by its index
    // here. Empty queries look for nothing; a set of empty queries only leaves no pattern.
    std::vector<std::string> Queries;
    bool IsRegex = false;
    // false: letters match in any case, by Unicode's case folding ("київ" finds "КИЇВ").
    bool MatchCase = true;
    // A hit stands as a word of its own, as grep -w takes it: the character before it and the one
    // after it, where the text has one, are no letter, digit or '_' (in Unicode's sense).
    bool WholeWords = false;

    bool operator==(const TQuerySet&) const = default;
};
