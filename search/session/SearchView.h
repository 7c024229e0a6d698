#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "search/cache/CrawlRecord.h"

// What a search runs over.
enum class TSearchKind {
    Crawl,        // the site, over the network
    CacheSearch,  // the pages an earlier crawl of the start address left in the cache
};

// What the search knows of a page it lists besides its address.
struct TListedPage {
    std::string Address;  // tidied, as PageFound names it
    // The HTTP status it came with (304 when the server called the cached copy current); 0 when
    // unknown (a cache search).
    int Status = 0;
    int Depth = 0;  // its link level, the start page 1; 0 when unknown (a cache search)
};

// What happens in a search session, told to the front end that shows it (the window or the
// command line); the front end decides what to show. Texts handed over are already in the
// interface language. Every call comes on the main thread, from inside a session member or from a
// crawler or cache search event the session handles.
class TSearchView {
  public:
    virtual ~TSearchView() = default;

    // A new search starts: the pages found by the previous one are no longer its results.
    virtual void SearchReset() = 0;
    // The site and query histories changed (most recent first).
    virtual void HistoriesChanged(const std::vector<std::string>& sites,
                                  const std::vector<std::string>& queries) = 0;
    // The cache holds crawl.Pages pages of the start address, from the crawl crawl tells of
    // (TSearchSession::CachedCrawl): true to search them instead of crawling the site again.
    virtual bool AskUseCache(const TCrawlRecord& crawl) = 0;
    // The search of kind runs from now until SearchFinished.
    virtual void SearchStarted(TSearchKind kind) = 0;
    // A page that holds a query (every page, without a query), or with the request's Without
    // one that holds none, by its tidied address.
    virtual void PageFound(const std::string& address) = 0;
    // The same page with what else is known of it; the session calls this one. A view that shows
    // only addresses leaves it to call PageFound.
    virtual void PageListed(const TListedPage& page) { PageFound(page.Address); }
    // The crawl's counts: addresses waiting, being fetched, fetched and waiting for analysis,
    // done, fetches being retried, failed fetches.
    virtual void CrawlProgress(int inQueue, int downloading, int toAnalyze, int done, int retries,
                               int errors) = 0;
    // The cache search tests index line lineNumber (from 1) of lineCount.
    virtual void CacheSearchProgress(std::size_t lineNumber, std::size_t lineCount) = 0;
    // A line for the message list: a page that could not be stored, a query that does not
    // compile, a search that could not start.
    virtual void Message(const std::string& line) = 0;
    // A fetch failed for good, told in parts for the message list: url as the crawler knows it;
    // code the HTTP status the failure rests on (200 for a page cut short or a start page that is
    // no HTML page), 0 for one without (refused, no such host, time-out...); reason never empty,
    // FETCH_FAILED when the crawler gave none. FetchFailureLine composes the message list's line.
    virtual void FetchFailed(const std::string& url, unsigned code, const std::string& reason) = 0;
    // What the status line says now, when it says something only the session knows: the last
    // failure ("FERROR" address, two blanks, reason), the reason a search did not start.
    virtual void StatusChanged(const std::string& text) = 0;
    // The search button did nothing because the query does not compile: no search started, the
    // results and histories are as they were. message is PCRE2's own text (in English); offset
    // is where compiling failed, in characters of the query as typed (a UTF-8 sequence counts
    // one), or -1 when unknown. QueryErrorLine composes the interface language's line; the
    // message list has already had it.
    virtual void QueryRefused(const std::string& message, int offset) = 0;
    // The stop button stopped a crawl: it winds down (fetches under way end first) until
    // SearchFinished. A cache search stops before its next page, without this notice.
    virtual void Stopping() = 0;
    // The search a confirmed close waited for has ended (TSearchSession::RequestClose): the front
    // end closes now. SearchFinished follows.
    virtual void CloseNow() = 0;
    // The search has ended (completed, stopped or failed); the session is idle again.
    virtual void SearchFinished() = 0;
};
