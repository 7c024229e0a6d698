/*
 * Loads and updates history lists kept as text files in the cache directory, rewriting the whole
 * file on every addition.
 */
#include "search/History.h"

#include <algorithm>
#include <filesystem>

#include "search/AtomicFile.h"
#include "search/IgnoreCase.h"
#include "search/TextLines.h"

namespace {

std::filesystem::path HistoryPath(std::string_view fileName, const std::string& cacheDirectory) {
    return std::filesystem::path(cacheDirectory) / fileName;
}

}  // namespace

std::vector<std::string> LoadHistory(std::string_view fileName, const std::string& cacheDirectory) {
    return ReadTextLines(HistoryPath(fileName, cacheDirectory).string())
        .value_or(std::vector<std::string>());
}

bool AddToHistory(std::vector<std::string>& items, const std::string& text,
                  std::string_view fileName, const std::string& cacheDirectory) {
    if (text.empty()) {
        return false;
    }
    // Only the first case-insensitive match is removed; e.g. items {"b", "A"} with text "a" give
    // {"a", "b"}.
    const auto same = std::find_if(items.begin(), items.end(), [&text](const std::string& item) {
        return EqualIgnoringCase(item, text);
    });
    if (same != items.end()) {
        items.erase(same);
    }
    items.insert(items.begin(), text);
    // The write's result is not checked; items holds the new order whatever happens.
    WriteFileAtomically(HistoryPath(fileName, cacheDirectory), JoinTextLines(items));
    return true;
}
