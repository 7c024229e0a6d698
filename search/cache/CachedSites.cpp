/*
 * Finds the sites a cache holds and deletes them, one start key's sites or all of them. ListSites
 * walks the cache tree once without following links, gathering index, crawl record, journal and
 * lock files, turns records and journals back into index paths, and has SiteOfIndex merge each
 * index's lines, journal and record into a TCachedSite. ClearCachedSite picks a key's sites from
 * that list, locks their indexes, then removes their pages (unless another site lists them), the
 * index side files and emptied folders. ClearAllCachedSites locks every lock file found and
 * removes everything in the cache directory except the history files, their locks and the results
 * page.
 */
#include "search/cache/CachedSites.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "search/base/FileLock.h"
#include "search/base/RootedFile.h"
#include "search/base/TextLines.h"
#include "search/cache/CacheIndexLock.h"
#include "search/cache/PageCache.h"
#include "search/cache/ResultsPage.h"
#include "search/cache/StartKey.h"
#include "search/settings/History.h"

namespace {

// Deeper folders than any address maps to are not walked; each level holds a descriptor open.
constexpr int MaxWalkDepth = 256;

// The errno text after the path, for a message to the user.
std::string ErrorText(const std::string& path, int number) {
    return path + ": " + std::strerror(number);
}

// The files of a cache that tell of its sites.
struct TCacheFiles {
    // Paths as WalkFolder builds them, each beginning with the cache directory path it was given.
    std::vector<std::string> Indexes, Records, Journals, Locks;
};

// Adds the files below the open folder fd (path, depth levels below the cache directory) to
// files; closes fd. Links are neither followed nor taken. False, error filled, when a folder
// cannot be read.
bool WalkFolder(int fd, const std::string& path, int depth, TCacheFiles& files,
                std::string& error) {
    // fdopendir takes over fd on success, and closedir then closes it; on failure fd is still open
    // and is closed here.
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        error = ErrorText(path, errno);
        close(fd);
        return false;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, closedir);
    for (;;) {
        // errno is cleared so that a null readdir can be told apart: the end of the folder leaves
        // it 0, and an error sets it.
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) {
            if (errno != 0) {
                error = ErrorText(path, errno);
                return false;
            }
            return true;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string child = path + "/" + std::string(name);
        struct stat status {};
        // An entry that vanished or cannot be examined is skipped rather than failing the walk.
        if (fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            // Too deep folders are skipped silently here, while RemoveTreeAt fails on them.
            if (depth >= MaxWalkDepth) {
                continue;
            }
            // O_NOFOLLOW makes this fail if the entry became a link after fstatat looked at it.
            const int sub = openat(dirfd(folder), entry->d_name,
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                error = ErrorText(child, errno);
                return false;
            }
            if (!WalkFolder(sub, child, depth + 1, files, error)) {
                return false;
            }
        } else if (S_ISREG(status.st_mode) && depth > 0) {
            // Pages end in ".html" or ".htm"; only an index (a page's name + ".txt", or such a
            // name shortened with its extension kept) ends in ".txt", and its side files add to
            // the index's name.
            if (name.ends_with(".txt")) {
                // depth > 0 leaves out files lying directly in the cache directory. A ".txt.new"
                // or ".txt.lock" name does not end in ".txt", so each falls to its own branch
                // below.
                files.Indexes.push_back(child);
            } else if (name.ends_with(".crawl")) {
                files.Records.push_back(child);
            } else if (name.ends_with(".txt.new")) {
                files.Journals.push_back(child);
            } else if (name.ends_with(".lock")) {
                files.Locks.push_back(child);
            }
        }
    }
}

// The files of the cache directory; false, error filled, when it cannot be read. A missing
// directory has none.
bool CacheFilesOf(const std::string& cacheDirectory, TCacheFiles& files, std::string& error) {
    // Links are followed at the cache directory itself, since the root may be reached through one;
    // only below it are they refused.
    const int fd = open(cacheDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return true;
        }
        error = ErrorText(cacheDirectory, errno);
        return false;
    }
    return WalkFolder(fd, cacheDirectory, 0, files, error);
}

// Example: ("a.txt.new", ".new") gives "a.txt"; a text without the suffix comes back unchanged.
std::string WithoutSuffix(const std::string& text, std::string_view suffix) {
    return text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

// The address an index's path stands for, read back from the names of its folders: the first
// folder is the scheme, the next ones the host and path. For an index whose start address is no
// line of it, in a cache written before crawls were recorded.
std::string AddressOfIndexPath(const std::string& prefix, const std::string& indexPath) {
    std::string relative = WithoutSuffix(indexPath.substr(prefix.size()), ".txt");
    if (relative.ends_with("[dir].html")) {
        relative = WithoutSuffix(relative, "[dir].html");
    } else if (relative.ends_with("[ext].html")) {
        relative = WithoutSuffix(relative, "[ext].html");
    } else if (relative.ends_with("/index.html")) {
        relative = WithoutSuffix(relative, "index.html");
    }
    const std::size_t slash = relative.find('/');
    if (slash == std::string::npos) {
        return relative;
    }
    return relative.substr(0, slash) + "://" + relative.substr(slash + 1);
}

// True when another process holds the lock of indexPath. A missing lock file is held by none and
// is not created.
bool CrawlRuns(const std::string& prefix, const std::string& indexPath) {
    const std::string lockPath = CacheIndexLockPathOf(indexPath);
    struct stat status {};
    // Only an existing regular file is tried, so nothing at the lock path, or a link or folder
    // there, reads as no crawl.
    if (!StatBelow(prefix, lockPath, status) || !S_ISREG(status.st_mode)) {
        return false;
    }
    const int fd = LockFile(lockPath, false);
    // Getting the lock means no one held it, and closing gives it back at once. Any error other
    // than EWOULDBLOCK also counts as no crawl.
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// 0 for a missing, linked or non-regular file, so the std::max below picks whichever of index and
// journal exists.
std::int64_t ModifiedTime(const std::string& prefix, const std::string& path) {
    struct stat status {};
    return StatBelow(prefix, path, status) && S_ISREG(status.st_mode)
               ? static_cast<std::int64_t>(status.st_mtime)
               : 0;
}

// The site whose index is indexPath; nullopt when nothing of it is left.
std::optional<TCachedSite> SiteOfIndex(const std::string& prefix, const std::string& indexPath,
                                       TCacheNames names) {
    TCachedSite site;
    site.IndexPath = indexPath;
    const std::optional<TCrawlRecord> record =
        ReadCrawlRecord(prefix, CrawlRecordPathOf(indexPath));
    const std::optional<std::vector<std::string>> indexLines = ReadCacheIndex(prefix, indexPath);
    const std::string journalPath = CacheIndexJournalPathOf(indexPath);
    const std::optional<std::string> journal = ReadFileBelow(prefix, journalPath);
    // Any one of record, index or journal is enough for the site to be listed.
    if (!record && !indexLines && !journal) {
        return std::nullopt;
    }
    std::set<std::string> seen;
    // Lines keep their first-seen order with empty lines and duplicates dropped; index lines come
    // before journal lines.
    const auto add = [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (!line.empty() && seen.insert(line).second) {
                site.Lines.push_back(line);
            }
        }
    };
    if (indexLines) {
        add(*indexLines);
    }
    if (journal) {
        // Only complete journal lines count, since a crawl that is still running may have
        // half-written the last one.
        add(EndedTextLinesOf(*journal));
    }

    if (record && !record->StartAddress.empty()) {
        site.StartAddress = record->StartAddress;
    } else {
        // With no recorded start address, the first line whose own page, or whose key's index,
        // maps to this index supplies it: the key when the key's index matches, else the line
        // itself.
        for (const std::string& line : site.Lines) {
            const std::string key = CacheStartKeyOf(line);
            if (CachedFileOf(prefix, line, true, names) == indexPath ||
                CacheFilePathOf(prefix, key, false, true) == indexPath) {
                site.StartAddress =
                    CacheFilePathOf(prefix, key, false, true) == indexPath ? key : line;
                break;
            }
        }
        if (site.StartAddress.empty()) {
            // Last resort: rebuild the address from the folder names of the index path.
            site.StartAddress = AddressOfIndexPath(prefix, indexPath);
        }
    }

    if (record) {
        site.Recorded = true;
        site.Crawl = *record;
        // A record still marked Crawling is checked against the index lock, so CrawlStateOf can
        // tell a live crawl from one whose process is gone.
        if (record->State == TCrawlState::Crawling) {
            site.Crawl.State = CrawlStateOf(*record, CrawlRuns(prefix, indexPath));
        }
        // The end time once the crawl ended, otherwise its start time.
        site.Date = record->Ended > 0 ? record->Ended : record->Started;
    } else {
        // A journal beside an index without a record: a crawl that runs, or one killed.
        if (journal) {
            site.Crawl.State =
                CrawlRuns(prefix, indexPath) ? TCrawlState::Crawling : TCrawlState::Interrupted;
        }
        // Without a record, the newer modification time of index and journal; 0 when neither is a
        // regular file.
        site.Date = std::max(ModifiedTime(prefix, indexPath), ModifiedTime(prefix, journalPath));
    }
    site.Crawl.StartAddress = site.StartAddress;
    // Pages counts the merged distinct lines and overrides whatever number the record held.
    site.Crawl.Pages = site.Lines.size();
    return site;
}

bool ListSites(const std::string& cacheDirectory, std::vector<TCachedSite>& sites,
               std::vector<std::string>* locks, std::string& error) {
    sites.clear();
    TCacheFiles files;
    if (!CacheFilesOf(cacheDirectory, files, error)) {
        return false;
    }
    const std::string prefix = cacheDirectory + "/";
    // A set, so an index found as a file, through its record and through its journal is listed
    // only once.
    std::set<std::string> indexPaths(files.Indexes.begin(), files.Indexes.end());
    for (const std::string& recordPath : files.Records) {
        const std::optional<TCrawlRecord> record = ReadCrawlRecord(prefix, recordPath);
        if (record && !record->StartAddress.empty()) {
            const std::string indexPath =
                CacheFilePathOf(prefix, record->StartAddress, false, true);
            // A record's start address is trusted only when that address's index leads back to
            // this very record; otherwise the record's own name gives the index.
            if (CrawlRecordPathOf(indexPath) == recordPath) {
                indexPaths.insert(indexPath);
                continue;
            }
        }
        // A record that fits neither rule adds no index path.
        if (recordPath.ends_with(".txt.crawl")) {
            indexPaths.insert(WithoutSuffix(recordPath, ".crawl"));
        }
    }
    for (const std::string& journalPath : files.Journals) {
        // A journal "x.txt.new" stands for the index "x.txt", even while that index does not
        // exist.
        indexPaths.insert(WithoutSuffix(journalPath, ".new"));
    }
    const TCacheNames names = CacheNamesOf(prefix);
    for (const std::string& indexPath : indexPaths) {
        if (std::optional<TCachedSite> site = SiteOfIndex(prefix, indexPath, names)) {
            sites.push_back(std::move(*site));
        }
    }
    // Sorted by start address, then by index path for sites sharing an address, so the order does
    // not depend on directory order.
    std::sort(sites.begin(), sites.end(), [](const TCachedSite& a, const TCachedSite& b) {
        return a.StartAddress != b.StartAddress ? a.StartAddress < b.StartAddress
                                                : a.IndexPath < b.IndexPath;
    });
    // Lock paths are handed out only when asked for, as ClearAllCachedSites does to lock them all.
    if (locks != nullptr) {
        *locks = std::move(files.Locks);
    }
    return true;
}

// Removes the now empty folders from folder up to (not including) the cache directory.
void RemoveEmptyFolders(const std::string& prefix, std::string folder) {
    // Example: prefix "/c/" and folder "/c/a/b" remove b inside "/c/a", then a inside "/c". The
    // loop stops at the first folder that is not empty or cannot be removed.
    while (folder.size() > prefix.size()) {
        const std::size_t slash = folder.rfind('/');
        // slash + 1 < prefix.size() means the parent would lie above the cache directory.
        if (slash == std::string::npos || slash + 1 < prefix.size()) {
            return;
        }
        // The parent is reached again from the root without following links, so no removal goes
        // through a link.
        const int parent = OpenFolderBelow(prefix, folder.substr(0, slash), false);
        if (parent < 0) {
            return;
        }
        const int removed = unlinkat(parent, folder.c_str() + slash + 1, AT_REMOVEDIR);
        close(parent);
        if (removed != 0) {
            return;
        }
        folder.resize(slash);
    }
}

// Removes name in the open folder parentFd and, when it is a folder (never a link to one),
// everything in it. False, error filled with path, when something could not be removed.
bool RemoveTreeAt(int parentFd, const std::string& name, const std::string& path,
                  std::string& error, int depth = 0) {
    // Links are not followed: a link is removed itself, never what it points to.
    struct stat status {};
    if (fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        error = ErrorText(path, errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        // Too deep a tree fails with ELOOP rather than holding more descriptors open.
        if (depth >= MaxWalkDepth) {
            error = ErrorText(path, ELOOP);
            return false;
        }
        const int fd =
            openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error = ErrorText(path, errno);
            return false;
        }
        DIR* folder = fdopendir(fd);
        if (folder == nullptr) {
            error = ErrorText(path, errno);
            close(fd);
            return false;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, closedir);
        // Names are gathered first and removed afterwards, so readdir never runs over a folder
        // that is changing under it.
        std::vector<std::string> children;
        while (const dirent* entry = readdir(folder)) {
            const std::string_view child = entry->d_name;
            if (child != "." && child != "..") {
                children.emplace_back(child);
            }
        }
        for (const std::string& child : children) {
            if (!RemoveTreeAt(dirfd(folder), child, path + "/" + child, error, depth + 1)) {
                return false;
            }
        }
    }
    // ENOENT here means the entry went away meanwhile, and it still counts as gone.
    if (unlinkat(parentFd, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
        error = ErrorText(path, errno);
        return false;
    }
    return true;
}

// Every ENOENT from RemoveFileBelow, whichever part of the path it names, counts as success.
bool RemoveCacheFile(const std::string& prefix, const std::string& path, std::string& error) {
    TRootedError rooted;
    if (!RemoveFileBelow(prefix, path, &rooted)) {
        if (rooted.Number == ENOENT) {
            return true;
        }
        error = rooted.Text();
        return false;
    }
    return true;
}

// Everything before the last '/'; a path without '/' comes back whole, because rfind gives npos.
std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

}  // namespace

bool ListCachedSites(const std::string& cacheDirectory, std::vector<TCachedSite>& sites,
                     std::string& error) {
    // No lock paths are wanted, so nullptr is passed.
    return ListSites(cacheDirectory, sites, nullptr, error);
}

TCacheClear ClearCachedSite(const std::string& cacheDirectory, const std::string& startAddress,
                            std::string& error) {
    std::vector<TCachedSite> sites;
    if (!ListCachedSites(cacheDirectory, sites, error)) {
        return TCacheClear::Failed;
    }
    const std::string prefix = cacheDirectory + "/";
    const TCacheNames names = CacheNamesOf(prefix);
    std::set<std::string> keyIndexes;
    // Each address form of the key gives two candidate index paths, the key's own index and the
    // one its page maps to. A site then matches by index path or by the key of its start address.
    for (const std::string& address : CacheStartAddressesOfKey(startAddress)) {
        keyIndexes.insert(CacheFilePathOf(prefix, address, false, true));
        keyIndexes.insert(CachedFileOf(prefix, address, true, names));
    }
    const std::string key = CacheStartKeyOf(startAddress);
    std::vector<const TCachedSite*> mine;
    std::set<std::string> kept;  // the page files other sites list
    // Pages listed by other sites are gathered, so a page shared between sites survives clearing
    // one of them.
    for (const TCachedSite& site : sites) {
        if (keyIndexes.contains(site.IndexPath) || CacheStartKeyOf(site.StartAddress) == key) {
            mine.push_back(&site);
        } else {
            for (const std::string& line : site.Lines) {
                kept.insert(CachedFileOf(prefix, line, false, names));
            }
        }
    }
    if (mine.empty()) {
        // For Unknown and Busy, error carries the start address for the message rather than an
        // error text.
        error = startAddress;
        return TCacheClear::Unknown;
    }
    // The key's own index, when only its lock is left (a search that found no crawl), goes too.
    std::set<std::string> indexPaths;
    for (const TCachedSite* site : mine) {
        indexPaths.insert(site->IndexPath);
    }
    const std::string keyIndex = CacheFilePathOf(prefix, key, false, true);
    struct stat status {};
    // StatBelow does not follow a link at the lock path, so any entry there, a link included, adds
    // the key's index.
    if (StatBelow(prefix, CacheIndexLockPathOf(keyIndex), status)) {
        indexPaths.insert(keyIndex);
    }
    // Every lock is taken before anything is removed and stays held in the vector until the files
    // are gone. A lock held elsewhere returns Busy with nothing removed yet.
    std::vector<TCacheIndexLock> locks;
    for (const std::string& indexPath : indexPaths) {
        locks.emplace_back(indexPath);
        if (locks.back().State() == TLockState::HeldElsewhere) {
            error = startAddress;
            return TCacheClear::Busy;
        }
        if (locks.back().State() != TLockState::Locked) {
            error = ErrorText(CacheIndexLockPathOf(indexPath), errno);
            return TCacheClear::Failed;
        }
    }
    std::set<std::string> folders;
    for (const TCachedSite* site : mine) {
        // The backup index may name pages no longer in the index, and they go too unless another
        // site lists them.
        std::vector<std::string> lines = site->Lines;
        const std::string backupPath = CacheIndexBackupPathOf(site->IndexPath);
        if (const auto backup = ReadCacheIndex(prefix, backupPath)) {
            lines.insert(lines.end(), backup->begin(), backup->end());
        }
        for (const std::string& line : lines) {
            const std::string page = CachedFileOf(prefix, line, false, names);
            if (kept.contains(page)) {
                continue;
            }
            // The page record goes before the page. A failure returns at once and leaves the rest
            // in place, and the vector's destructor releases the locks.
            if (!RemoveCacheFile(prefix, PageRecordPathOf(page), error) ||
                !RemoveCacheFile(prefix, page, error)) {
                return TCacheClear::Failed;
            }
            folders.insert(FolderOf(page));
        }
    }
    for (const std::string& indexPath : indexPaths) {
        // Every side file of each index is removed, missing ones counting as removed.
        for (const std::string& path :
             {indexPath, CacheIndexBackupPathOf(indexPath), CacheIndexJournalPathOf(indexPath),
              CrawlRecordPathOf(indexPath), CacheIndexLockPathOf(indexPath)}) {
            if (!RemoveCacheFile(prefix, path, error)) {
                return TCacheClear::Failed;
            }
        }
        folders.insert(FolderOf(indexPath));
    }
    locks.clear();
    // Deepest first, so that a folder emptied by removing its subfolder goes too.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        // Reverse set order puts "/c/a/b" before "/c/a", because a string sorts after its own
        // prefix. Removal failures are ignored here, so a folder that is not empty simply stays.
        RemoveEmptyFolders(prefix, *it);
    }
    return TCacheClear::Cleared;
}

TCacheClear ClearAllCachedSites(const std::string& cacheDirectory, std::string& error) {
    std::vector<TCachedSite> sites;
    std::vector<std::string> lockPaths;
    if (!ListSites(cacheDirectory, sites, &lockPaths, error)) {
        return TCacheClear::Failed;
    }
    const std::string prefix = cacheDirectory + "/";
    // Descriptors of the locks taken, which release closes on every return made after locking
    // starts.
    std::vector<int> held;
    const auto release = [&held] {
        for (const int fd : held) {
            close(fd);
        }
        held.clear();
    };
    for (const std::string& lockPath : lockPaths) {
        // While these locks are held, a TCacheIndexLock on any of these indexes finds it
        // HeldElsewhere. A lock that fails for a reason other than EWOULDBLOCK is passed over.
        const int fd = LockFile(lockPath, false);
        if (fd >= 0) {
            held.push_back(fd);
            continue;
        }
        if (errno == EWOULDBLOCK) {
            error = lockPath;
            // error names the start address of a listed site using that lock, the last match
            // winning, or else the lock file's path.
            for (const TCachedSite& site : sites) {
                if (CacheIndexLockPathOf(site.IndexPath) == lockPath) {
                    error = site.StartAddress;
                }
            }
            release();
            return TCacheClear::Busy;
        }
    }
    const int root = open(cacheDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        release();
        // A cache directory gone since the walk counts as cleared.
        if (errno == ENOENT) {
            return TCacheClear::Cleared;
        }
        error = ErrorText(cacheDirectory, errno);
        return TCacheClear::Failed;
    }
    DIR* folder = fdopendir(root);
    if (folder == nullptr) {
        error = ErrorText(cacheDirectory, errno);
        close(root);
        release();
        return TCacheClear::Failed;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, closedir);
    const std::string resultsPage = ResultsPagePathOf(cacheDirectory);
    // A history's lock file stays too: a process may hold it now.
    const std::set<std::string> keep = {
        std::string(SiteHistoryFile), std::string(SiteHistoryFile) + ".lock",
        std::string(QueryHistoryFile), std::string(QueryHistoryFile) + ".lock",
        resultsPage.substr(resultsPage.rfind('/') + 1)};
    std::vector<std::string> names;
    // Only the top level is listed here; each name not kept is removed along with everything below
    // it.
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && !keep.contains(name)) {
            names.push_back(name);
        }
    }
    TCacheClear result = TCacheClear::Cleared;
    for (const std::string& name : names) {
        // The first failure stops the loop: what was removed stays removed, and the rest stays in
        // place.
        if (!RemoveTreeAt(dirfd(folder), name, prefix + name, error)) {
            result = TCacheClear::Failed;
            break;
        }
    }
    release();
    // The mark of the cache's names went with the rest: an empty cache takes the current names.
    PrepareCacheDirectory(cacheDirectory);
    return result;
}
