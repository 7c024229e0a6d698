#pragma once

#include <string>
#include <vector>

// sitewend-cli crawl URL [options]: runs one crawl and prints every results line. Returns the
// exit status: 0 after a finished crawl, 2 when the options are wrong or the crawl cannot start.
int RunCrawlCommand(const std::vector<std::string>& args);

// The text of `sitewend-cli crawl --help`.
extern const char* const CrawlUsage;
