#pragma once

// The page cache: where each page's body and record live, the index of a start key and its lock,
// the record of the last crawl into it, the sites it holds, reading cached pages, moving and
// clearing the cache folder, the results list's entries, and the results page written into the
// cache directory.

#include "search/cache/CacheCommands.h"
#include "search/cache/CacheFileReader.h"
#include "search/cache/CacheIndexLock.h"
#include "search/cache/CachedSites.h"
#include "search/cache/CrawlRecord.h"
#include "search/cache/PageCache.h"
#include "search/cache/PageRecord.h"
#include "search/cache/ResultEntries.h"
#include "search/cache/ResultsPage.h"
#include "search/cache/StartKey.h"
