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

// Puts text at the top of the history: under an exclusive lock on cacheDirectory/fileName +
// ".lock" (0600), the current lines of cacheDirectory/fileName are read again (items stand in
// for them only when the file cannot be read), an item equal to text ignoring ASCII letter case
// is removed, so a text searched again moves up in its newest spelling, and text is put first;
// nothing is ever dropped otherwise. The file is then replaced atomically (0600) with that list,
// each line ended by CR LF, unless it is a regular 0600 file holding exactly those bytes already
// (the top item added again): that one is left untouched. items becomes the list, so processes
// adding at once lose no line. cacheDirectory is created (0700) when it is missing. A failed
// write is ignored (the next call writes the whole list again). An empty text changes nothing
// and returns false; otherwise returns true, and the caller shows text in its box.
bool AddToHistory(std::vector<std::string>& items, const std::string& text,
                  std::string_view fileName, const std::string& cacheDirectory);
