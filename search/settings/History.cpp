#include "search/settings/History.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "search/base/AtomicFile.h"
#include "search/base/FileLock.h"
#include "search/base/IgnoreCase.h"
#include "search/base/TextLines.h"

namespace {

std::filesystem::path HistoryPath(std::string_view fileName, const std::string& cacheDirectory) {
    return std::filesystem::path(cacheDirectory) / fileName;
}

// An exclusive flock on a file, held for the object's life; holds nothing when the file cannot
// be opened or locked.
class THistoryLock {
  public:
    explicit THistoryLock(const std::string& path) : Fd(LockFile(path, true)) {}
    ~THistoryLock() {
        if (Fd >= 0) {
            close(Fd);
        }
    }
    THistoryLock(const THistoryLock&) = delete;
    THistoryLock& operator=(const THistoryLock&) = delete;

  private:
    int Fd;
};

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
    CreatePrivateFolders(cacheDirectory);
    const std::filesystem::path path = HistoryPath(fileName, cacheDirectory);
    const THistoryLock lock(path.string() + ".lock");
    // Another process may have added lines since items were loaded: the file is the list to
    // extend. Only when it cannot be read do the items stand in, so a failed write is caught up.
    std::vector<std::string> merged = ReadTextLines(path.string()).value_or(items);
    const auto same = std::find_if(merged.begin(), merged.end(), [&text](const std::string& item) {
        return EqualIgnoringCase(item, text);
    });
    if (same != merged.end()) {
        merged.erase(same);
    }
    merged.insert(merged.begin(), text);
    WriteFileAtomically(path, JoinTextLines(merged));
    items = std::move(merged);
    return true;
}
