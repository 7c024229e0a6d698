#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "search/cache/CrawlRecord.h"

// The sites a cache holds, and their removal. A site is a start key with its index, the index's
// journal, backup, crawl record and lock, and the pages its index lists. Every file is reached
// from the cache directory without following a symbolic link (RootedFile.h).

// One site of the cache.
struct TCachedSite {
    // The start key of the crawl: from its record; in a cache written before crawls were recorded,
    // the index line whose index this is, else an address read back from the index's path.
    std::string StartAddress;
    std::string IndexPath;
    std::vector<std::string> Lines;  // of the index and of a killed crawl's journal, no duplicates
    // The record of the last crawl, when one was written; its State is as CrawlStateOf tells.
    TCrawlRecord Crawl;
    bool Recorded = false;
    // When the crawl ended (or began, when it never ended); without a record, the time the index
    // (or journal) was last written. Unix time.
    std::int64_t Date = 0;
};

// The sites of the cache directory cacheDirectory, sorted by start address. A missing directory
// holds none. False, error telling the path and the reason, when a folder of the cache cannot be
// read.
bool ListCachedSites(const std::string& cacheDirectory, std::vector<TCachedSite>& sites,
                     std::string& error);

// How a removal went.
enum class TCacheClear {
    Cleared,  // the site (every site) is gone from the cache
    Unknown,  // the cache holds no crawl of the start address
    Busy,     // another process crawls it (holds its index's lock); nothing was removed
    Failed,   // the cache could not be read, or a file could not be removed
};

// Removes the site of startAddress (canonical, without user information) from the cache: every
// index of its start key (CacheStartAddressesOfKey) with the index's side files and record, and
// the pages and page records its index lists that no other index lists. Folders left empty go
// too. error names the file or the reason for Busy and Failed.
TCacheClear ClearCachedSite(const std::string& cacheDirectory, const std::string& startAddress,
                            std::string& error);

// Removes every site of the cache: everything in the cache directory but the histories and the
// results page (the cache is then prepared anew, PrepareCacheDirectory). Busy, nothing removed,
// when another process crawls any site (error names its start address).
TCacheClear ClearAllCachedSites(const std::string& cacheDirectory, std::string& error);
