#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "search/text/PageHits.h"

// The --json line of a found page, without its line end:
// {"address": ..., "hits": [{"query": ..., "text": ..., "before": ..., "after": ...}, ...]};
// "query" is the text of the hit's query (queries[hit.Query], the search's queries as typed),
// "before" and "after" carry the cut marks of the hits' Before and After. A page listed because no
// query matches in it has no hits: "hits": [].
std::string JsonLineOf(const std::string& address, const std::vector<TPageHit>& hits,
                       const std::vector<std::string>& queries);

// The --show block of a found page: the address on a line of its own, then one line per hit,
// "  N. ", with more than one query "[query] " (the text of the hit's query in queries), and the
// hit in its context, with "... " and " ..." where the text goes on beyond whole words and the cut
// mark, joined to the text, where a word is cut short. Control bytes of the page and of the
// queries become spaces, so every hit stays on one line and a page cannot send terminal commands.
// With bold, the hit is set in ANSI bold.
std::string ShownHitsOf(const std::string& address, const std::vector<TPageHit>& hits,
                        const std::vector<std::string>& queries, bool bold);

// The --show block of a page listed because no query matches in it (--without): the address on a
// line of its own, then a line that says the page holds none of the queries (queryCount of them).
std::string ShownPageWithoutHits(const std::string& address, std::size_t queryCount);
