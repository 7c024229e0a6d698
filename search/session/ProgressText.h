#pragma once

#include <cstddef>
#include <string>

#include "search/text/PageMatcher.h"

// The progress lines a front end shows for TSearchView::CrawlProgress and CacheSearchProgress,
// from the language constants text looks up ("IN_QUEUE", "DONE", "SPAGE", ...).

// The first crawl line: waiting, being fetched and waiting for analysis, three blanks apart.
std::string CrawlProgressLine1(const TConstantLookup& text, int inQueue, int downloading,
                               int toAnalyze);
// The second crawl line: done, retries and errors, three blanks apart.
std::string CrawlProgressLine2(const TConstantLookup& text, int done, int retries, int errors);
// The cache search's line: "SPAGE" lineNumber/lineCount.
std::string CacheSearchProgressLine(const TConstantLookup& text, std::size_t lineNumber,
                                    std::size_t lineCount);
