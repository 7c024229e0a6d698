#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crawler/HttpScan.h"
#include "search/cache/Cache.h"

// sitewend-cli cache list [--json] | cache clear [START]: shows what the page cache holds, per
// start address, and removes one site's crawl or every site's. Returns the exit status: 0 when
// done, 2 when the options are wrong, the cache cannot be read, START is not in the cache or its
// site is being crawled.
int RunCacheCommand(const std::vector<std::string>& args);

// The text of `sitewend-cli cache --help`.
extern const char* const CacheUsage;

// The warnings a search over the cache gives about the cached crawl it searches: the --depth and
// --follow given (nullopt: not given) that differ from the crawl's or cannot be compared with it,
// and a crawl that was interrupted or still runs. Each is one line of text without its end.
std::vector<std::string> CachedCrawlWarnings(const TCrawlRecord& crawl,
                                             std::optional<int> depthGiven,
                                             std::optional<TLinkScan> followGiven);
