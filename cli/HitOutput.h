#pragma once

#include <string>
#include <vector>

#include "cli/PageHits.h"

// The --json line of a found page, without its line end:
// {"address": ..., "hits": [{"text": ..., "before": ..., "after": ...}, ...]}; "before" and "after"
// carry the cut marks of the hits' Before and After.
std::string JsonLineOf(const std::string& address, const std::vector<TPageHit>& hits);

// The --show block of a found page: the address on a line of its own, then one line per hit,
// "  N. " and the hit in its context, with "... " and " ..." where the text goes on beyond whole
// words and the cut mark, joined to the text, where a word is cut short. Control bytes of the
// page become spaces, so every hit stays on one line and a page cannot send terminal commands.
// With bold, the hit is set in ANSI bold.
std::string ShownHitsOf(const std::string& address, const std::vector<TPageHit>& hits, bool bold);
