#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "search/session/Session.h"
#include "search/text/PageHits.h"

// What standard output shows of a listed page. Control bytes of the page, of its address and of
// the queries become spaces in every line, so each hit stays on one line and a page cannot send
// terminal commands; with color, the address is set in magenta and each hit in bold red (ANSI).

// address as printed: its control bytes as spaces, in colour with color.
std::string ShownAddress(const std::string& address, bool color);

// The --show lines of a listed page, one per hit, as grep prints matching lines with a file
// name: the address, ':', with more than one query "[query] " (the text of the hit's query in
// queries), then the hit in its context, with "... " and " ..." where the text goes on beyond
// whole words and the cut mark, joined to the text, where a word is cut short. With heading, the
// address stands once on a line of its own and each hit follows as "  N. " and the rest of its
// line. A page without hits (listed because no query matches in it, or by an empty query) gives
// its address alone on a line.
std::string ShownHitLines(const std::string& address, const std::vector<TPageHit>& hits,
                          const std::vector<std::string>& queries, bool heading, bool color);

// The -o lines of a listed page: "ADDRESS:HIT" per hit; with heading, the address once on a line
// of its own and each hit alone on its own line under it. Without hits, the address alone.
std::string OnlyMatchingLines(const std::string& address, const std::vector<TPageHit>& hits,
                              bool heading, bool color);

// The -c line of a listed page: "ADDRESS:COUNT".
std::string CountLine(const std::string& address, std::size_t count, bool color);

// The --json-lines line of a found page, without its line end:
// {"address": ..., "hits": [{"query": ..., "text": ..., "before": ..., "after": ...}, ...]};
// "query" is the text of the hit's query (queries[hit.Query], the search's queries as typed),
// "before" and "after" carry the cut marks of the hits' Before and After. A page listed because no
// query matches in it has no hits: "hits": [].
std::string JsonLineOf(const std::string& address, const std::vector<TPageHit>& hits,
                       const std::vector<std::string>& queries);

// The --json records, one JSON object per line (no line end here), each naming its kind in "type".

// {"type": "begin", "start": START, "queries": [...], "time": TIME}: the search as asked, start
// being the start address without credentials, time when the search started (ISO 8601, UTC,
// "2026-12-14T03:58:20Z").
std::string JsonBeginRecord(const std::string& start, const std::vector<std::string>& queries,
                            const std::string& time);

// {"type": "page", "address": ..., "status": N, "depth": N, "charset": NAME, "hits": [{"query":
// TEXT, "query_index": I, "offset": N, "length": N, "text": ..., "before": ..., "after": ...},
// ...]}: a listed page. status and depth are null when 0 (unknown, as in a cache search), charset
// null when empty; "offset" and "length" are the hit's place in the page's searched text (decoded
// to UTF-8), in bytes.
std::string JsonPageRecord(const TListedPage& page, const std::string& charset,
                           const std::vector<TPageHit>& hits,
                           const std::vector<std::string>& queries);

// What the summary record tells of a finished search.
struct TSearchSummary {
    std::string Source;                  // "crawl" or "cache"
    std::optional<int> Fetched, Failed;  // pages fetched and failed fetches; none: unknown
    std::size_t Listed = 0;              // pages listed
    double ElapsedSeconds = 0;
};

// {"type": "summary", "source": ..., "fetched": N, "listed": N, "failed": N, "elapsed": SECONDS}.
std::string JsonSummaryRecord(const TSearchSummary& summary);

// The time now as ISO 8601 in UTC, to the second.
std::string UtcTimeNow();
