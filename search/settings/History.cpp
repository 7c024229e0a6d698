#include "search/settings/History.h"

#include <sys/stat.h>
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

// Whether path is a regular file that only its owner may read and write, as the history is written.
bool IsPrivateFile(const std::filesystem::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & 07777) == 0600;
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
    CreatePrivateFolders(cacheDirectory);
    const std::filesystem::path path = HistoryPath(fileName, cacheDirectory);
    const THistoryLock lock(path.string() + ".lock");
    // Another process may have added lines since items were loaded: the file is the list to
    // extend. Only when it cannot be read do the items stand in, so a failed write is caught up.
    const std::optional<std::string> stored = ReadFileText(path.string());
    std::vector<std::string> merged = stored ? TextLinesOf(*stored) : items;
    const auto same = std::find_if(merged.begin(), merged.end(), [&text](const std::string& item) {
        return EqualIgnoringCase(item, text);
    });
    if (same != merged.end()) {
        merged.erase(same);
    }
    merged.insert(merged.begin(), text);
    const std::string content = JoinTextLines(merged);
    // A file that already holds the list, as it would be written, stays: the same search again
    // costs no write and no flush to the disk.
    if (!stored || *stored != content || !IsPrivateFile(path)) {
        WriteFileAtomically(path, content);
    }
    items = std::move(merged);
    return true;
}
