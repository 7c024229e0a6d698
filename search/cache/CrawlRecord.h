#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "search/base/RootedFile.h"

// How a crawl kept in the cache ended.
enum class TCrawlState {
    Unknown,      // a cache written before crawls were recorded
    Crawling,     // a crawl runs now (another process holds the index's lock)
    Complete,     // the crawl ended on its own
    Interrupted,  // stopped by the user, or killed: pages it would have fetched may be missing
};

// What the cache knows of the last crawl into an index (CrawlRecordPathOf beside the index). Its
// text is one "Name: value" line per known field, ended by LF; unknown names are skipped.
struct TCrawlRecord {
    std::string StartAddress;  // the start key the crawl was kept under (CacheStartKeyOf)
    std::int64_t Started = 0;  // Unix time the crawl began; 0: unknown
    std::int64_t Ended = 0;    // Unix time it ended; 0: unknown or not ended
    int Depth = 0;             // deepest link level fetched; 0: unknown
    std::string Follow;        // the links followed: "all", "site" or "path"; empty: unknown
    std::size_t Pages = 0;     // lines of the index after the crawl
    // As written: Crawling from the crawl's start until it ends, so a crawl killed meanwhile
    // keeps Crawling (CrawlStateOf tells it apart from one that runs).
    TCrawlState State = TCrawlState::Unknown;

    bool operator==(const TCrawlRecord&) const = default;
};

// When the crawl took place: when it ended, else when it began; 0 when unknown.
inline std::int64_t CrawlDate(const TCrawlRecord& record) {
    return record.Ended > 0 ? record.Ended : record.Started;
}

// The word a state is written with ("crawling", "complete", "interrupted", "unknown").
std::string CrawlStateName(TCrawlState state);

// A Unix time as "YYYY-MM-DD HH:MM:SS UTC"; empty for 0.
std::string CrawlTimeText(std::int64_t unixTime);

// The record's text, as StoreCrawlRecord writes it.
std::string CrawlRecordText(const TCrawlRecord& record);
// The record read from text; fields that are missing or cannot be read stay unknown.
TCrawlRecord CrawlRecordOfText(std::string_view text);

// Replaces the record at recordPath in the cache atomically (0600), never through a symbolic
// link. False (error filled when given) when it cannot be written.
bool StoreCrawlRecord(const std::string& cacheDirPrefix, const std::string& recordPath,
                      const TCrawlRecord& record, TRootedError* error = nullptr);

// The record at recordPath in the cache; nothing when it is missing, unreadable or a link.
std::optional<TCrawlRecord> ReadCrawlRecord(const std::string& cacheDirPrefix,
                                            const std::string& recordPath);

// The state of the crawl record tells of: a record written as Crawling is Crawling while
// crawlRuns (another process holds the index's lock) and Interrupted otherwise (the crawl was
// killed before it could say how it ended); any other state as written.
TCrawlState CrawlStateOf(const TCrawlRecord& record, bool crawlRuns);
