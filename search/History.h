#pragma once

#include <string>
#include <string_view>
#include <vector>

// The history files in the cache directory: completed start addresses and queries.
inline constexpr std::string_view SiteHistoryFile = "site_history.txt";
inline constexpr std::string_view QueryHistoryFile = "query_history.txt";

// The items of a history, most recent first: the lines of cacheDirectory/fileName. A missing or
// unreadable file gives an empty list; nothing is reported.
std::vector<std::string> LoadHistory(std::string_view fileName, const std::string& cacheDirectory);

// Puts text at the top of items: an item equal to it ignoring ASCII letter case is removed
// first, so a text searched again moves up in its newest spelling; nothing is ever dropped
// otherwise. Then replaces cacheDirectory/fileName atomically with all items, each line ended by
// CR LF; a failed write is ignored (the next call writes the whole list again). An empty text
// changes nothing and returns false; otherwise returns true, and the caller shows text in its
// box.
bool AddToHistory(std::vector<std::string>& items, const std::string& text,
                  std::string_view fileName, const std::string& cacheDirectory);
