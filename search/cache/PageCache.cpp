#include "search/cache/PageCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "search/base/AtomicFile.h"
#include "search/base/IgnoreCase.h"
#include "search/base/TextLines.h"
#include "search/cache/ResultsPage.h"
#include "search/settings/ProgramFolder.h"

namespace {

// The file system's limit less what an atomic replacement adds to a name.
constexpr std::size_t MaxBackupNameLength = 255 - 8;
constexpr std::size_t MaxFileNameLength = 255;
constexpr std::size_t MaxKeptExtension = 16;

// Present in a cache directory whose files carry the names of CacheFilePathOf.
constexpr const char* NamesMarker = ".names2";

bool IsHtmlExtension(std::string_view extension) {
    return EqualIgnoringCase(extension, ".html") || EqualIgnoringCase(extension, ".htm");
}

bool HasHtmlExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && IsHtmlExtension(name.substr(dot));
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (EqualIgnoringCase(text.substr(i, part.size()), part)) {
            return true;
        }
    }
    return false;
}

std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string Hex(std::uint64_t value) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (std::size_t i = 16; i-- > 0; value >>= 4) {
        text[i] = Digits[value & 0xF];
    }
    return text;
}

// The extension of name ('.' onwards) when it is short enough to keep; else empty.
std::string KeptExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot > MaxKeptExtension) {
        return std::string();
    }
    return std::string(name.substr(dot));
}

// A prefix of name of at most keep bytes, not cut inside a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view name, std::size_t keep) {
    keep = std::min(keep, name.size());
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return name.substr(0, keep);
}

// A name of at most maxLength bytes: name itself when short enough; else a prefix of it, the
// cut mark (the mapping's token, so no literal name looks like it), the hash of the whole name
// and, with keepExtension, its extension, so that different long names stay apart.
std::string ShortenedName(const std::string& name, std::size_t maxLength, bool keepExtension) {
    if (name.size() <= maxLength) {
        return name;
    }
    const std::string mark =
        "[cut]" + Hex(Fnv1a(name)) + (keepExtension ? KeptExtension(name) : std::string());
    return std::string(Utf8Prefix(name, maxLength - mark.size())) + mark;
}

std::string WithTrailingSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// A file beside path named as path + suffix, the name shortened to maxLength.
std::string SideFilePathOf(const std::string& path, std::string_view suffix,
                           std::size_t maxLength) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameBegin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameBegin) +
           ShortenedName(path.substr(nameBegin) + std::string(suffix), maxLength, true);
}

// ---- The mapping ----

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsSchemeByte(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The positions of address whose ':' separates folders: the scheme's, and those of the
// authority when separators follow the scheme. [begin, end) of the authority is returned
// through the out parameters (empty when there is none); schemeColon is npos without a scheme.
void FindAuthority(std::string_view address, std::size_t& schemeColon, std::size_t& begin,
                   std::size_t& end) {
    schemeColon = std::string_view::npos;
    begin = end = 0;
    std::size_t i = 0;
    while (i < address.size() && IsSchemeByte(address[i], i == 0)) {
        ++i;
    }
    if (i == 0 || i >= address.size() || address[i] != ':') {
        return;
    }
    schemeColon = i++;
    if (i >= address.size() || !IsSeparator(address[i])) {
        return;
    }
    while (i < address.size() && IsSeparator(address[i])) {
        ++i;
    }
    begin = end = i;
    while (end < address.size() && !IsSeparator(address[end]) && address[end] != '?' &&
           address[end] != '#') {
        ++end;
    }
}

// The names of address's path with the mapping's tokens in place of the bytes a file name
// cannot carry unambiguously. lastIsEmpty tells that the address ends in a separator (or is
// empty), so that the last name is empty.
std::vector<std::string> MappedNames(std::string_view address, bool& lastIsEmpty) {
    std::size_t schemeColon = 0;
    std::size_t authorityBegin = 0;
    std::size_t authorityEnd = 0;
    FindAuthority(address, schemeColon, authorityBegin, authorityEnd);

    std::vector<std::string> names(1);
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        const bool separator =
            IsSeparator(c) ||
            (c == ':' && (i == schemeColon || (i >= authorityBegin && i < authorityEnd)));
        if (separator) {
            if (!names.back().empty()) {
                names.emplace_back();
            }
            continue;
        }
        std::string& name = names.back();
        switch (c) {
            case '"':
                name += "[quo]";
                break;
            case '*':
                name += "[ast]";
                break;
            case ':':
                name += "[col]";
                break;
            case '<':
                name += "[abl]";
                break;
            case '>':
                name += "[abr]";
                break;
            case '?':
                name += "[qsn]";
                break;
            case '[':
                name += "[lsb]";
                break;
            case '|':
                name += "[veb]";
                break;
            case '\0':
                name += "[nul]";
                break;
            default:
                name += c;
        }
    }
    lastIsEmpty = names.back().empty();
    return names;
}

std::string FolderName(const std::string& mapped) {
    if (mapped == "." || mapped == "..") {
        std::string dots;
        for (std::size_t i = 0; i < mapped.size(); ++i) {
            dots += "[dot]";
        }
        return dots;
    }
    std::string name = mapped;
    // A file of the cache has ".htm" in its name (a page; an index and its side files add to a
    // page's name) unless a "[cut]" or "[pth]" shortened it, which no folder name holds but a
    // shortened one ending in the hash. A folder with ".htm" is marked so that it never takes a
    // file's name: "/a.html" and "/a.html/b" can both be stored.
    if (ContainsIgnoringCase(name, ".htm")) {
        name += "[fld]";
    }
    return ShortenedName(name, MaxCacheNameLength, false);
}

std::string RelativeCachePath(const std::string& address, bool indexFile) {
    bool lastIsEmpty = false;
    std::vector<std::string> names = MappedNames(address, lastIsEmpty);
    std::string fileName = std::move(names.back());
    names.pop_back();
    if (lastIsEmpty) {
        fileName = "[dir].html";
    } else if (!HasHtmlExtension(fileName)) {
        fileName += "[ext].html";
    }
    if (indexFile) {
        fileName += ".txt";
    }
    fileName = ShortenedName(fileName, MaxCacheNameLength, true);

    std::string relative;
    for (const std::string& name : names) {
        relative += FolderName(name);
        relative += '/';
    }
    if (relative.size() + fileName.size() <= MaxCacheRelativePathLength) {
        return relative + fileName;
    }
    // Too deep for the file system: the leading folders that fit stay, the rest becomes one name.
    const std::string last = "[pth]" + Hex(Fnv1a(relative + fileName)) + KeptExtension(fileName);
    std::size_t keep = 0;
    for (std::size_t slash = relative.find('/');
         slash != std::string::npos && slash + 1 + last.size() <= MaxCacheRelativePathLength;
         slash = relative.find('/', slash + 1)) {
        keep = slash + 1;
    }
    return relative.substr(0, keep) + last;
}

// ---- The earlier mapping, read in caches written with it ----

std::string LegacyMapBytes(std::string_view address) {
    std::string mapped;
    mapped.reserve(address.size());
    for (const char c : address) {
        switch (c) {
            case '"':
                mapped += '\'';
                break;
            case '*':
                mapped += "[ast]";
                break;
            case '/':
            case ':':
            case '\\':
                if (mapped.empty() || mapped.back() != '/') {
                    mapped += '/';
                }
                break;
            case '<':
                mapped += "[abl]";
                break;
            case '>':
                mapped += "[abr]";
                break;
            case '?':
                mapped += "[qsn]";
                break;
            case '|':
                mapped += "[veb]";
                break;
            case '\0':
                mapped += "[nul]";
                break;
            default:
                mapped += c;
        }
    }
    return mapped;
}

// The number of dots of a name made of one or two dots, each written '.' or "%2e"; else 0.
int LegacyDotSegmentLength(std::string_view name) {
    int dots = 0;
    std::size_t i = 0;
    while (i < name.size() && dots <= 2) {
        if (name[i] == '.') {
            i += 1;
        } else if (EqualIgnoringCase(name.substr(i, 3), "%2e")) {
            i += 3;
        } else {
            return 0;
        }
        ++dots;
    }
    return dots <= 2 ? dots : 0;
}

std::string LegacyShortenedName(const std::string& name, bool keepExtension) {
    if (name.size() <= MaxCacheNameLength) {
        return name;
    }
    const std::string mark =
        "~" + Hex(Fnv1a(name)) + (keepExtension ? KeptExtension(name) : std::string());
    return std::string(Utf8Prefix(name, MaxCacheNameLength - mark.size())) + mark;
}

std::string LegacyCacheFilePathOf(const std::string& cacheDirPrefix, const std::string& address,
                                  bool indexFile) {
    std::string relative = LegacyMapBytes(address);
    const std::size_t lastSeparator = relative.rfind('/');
    const std::string_view fileName = lastSeparator == std::string::npos
                                          ? std::string_view(relative)
                                          : std::string_view(relative).substr(lastSeparator + 1);
    if (fileName.empty()) {
        relative += "index.html";
    } else if (!HasHtmlExtension(fileName)) {
        relative += ".html";
    }
    if (indexFile) {
        relative += ".txt";
    }

    std::string path = WithTrailingSlash(cacheDirPrefix);
    bool first = true;
    std::size_t begin = 0;
    while (begin <= relative.size()) {
        std::size_t end = relative.find('/', begin);
        if (end == std::string::npos) {
            end = relative.size();
        }
        std::string name = relative.substr(begin, end - begin);
        const bool last = end == relative.size();
        begin = end + 1;
        if (name.empty()) {
            continue;
        }
        if (const int dots = LegacyDotSegmentLength(name); dots > 0) {
            name.clear();
            for (int i = 0; i < dots; ++i) {
                name += "[dot]";
            }
        }
        path += first ? "" : "/";
        path += LegacyShortenedName(name, last);
        first = false;
    }
    return path;
}

// True when a page file lies anywhere below cacheDirectory. The results page beside the histories
// is no page.
bool HoldsPages(const std::string& cacheDirectory) {
    const std::filesystem::path resultsPage = ResultsPagePathOf(cacheDirectory);
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator
             it(cacheDirectory, std::filesystem::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && HasHtmlExtension(it->path().filename().string()) &&
            it->path() != resultsPage) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string CacheDirectory(const std::string& cacheSetting) {
    std::error_code error;
    if (cacheSetting.empty() || !std::filesystem::is_directory(cacheSetting, error)) {
        return (ProgramFolder() / "Cache").string();
    }
    std::string folder = cacheSetting;
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    return folder + "/Cache";
}

void PrepareCacheDirectory(const std::string& cacheDirectory) {
    if (!CreatePrivateFolders(cacheDirectory)) {
        return;
    }
    const std::string marker = WithTrailingSlash(cacheDirectory) + NamesMarker;
    if (!Exists(marker) && !HoldsPages(cacheDirectory)) {
        WriteFileAtomically(marker, "");
    }
}

std::string CacheFilePathOf(const std::string& cacheDirPrefix, const std::string& address,
                            bool createFolders, bool indexFile) {
    const std::string path =
        WithTrailingSlash(cacheDirPrefix) + RelativeCachePath(address, indexFile);
    if (createFolders) {
        CreatePrivateFolders(std::filesystem::path(path).parent_path());
    }
    return path;
}

bool IsLegacyCache(const std::string& cacheDirPrefix) {
    return !Exists(WithTrailingSlash(cacheDirPrefix) + NamesMarker);
}

std::string CachedFileOf(const std::string& cacheDirPrefix, const std::string& address,
                         bool indexFile) {
    return CachedFileOf(cacheDirPrefix, address, indexFile, IsLegacyCache(cacheDirPrefix));
}

std::string CachedFileOf(const std::string& cacheDirPrefix, const std::string& address,
                         bool indexFile, bool legacyCache) {
    std::string path = CacheFilePathOf(cacheDirPrefix, address, false, indexFile);
    if (!legacyCache || Exists(path)) {
        return path;
    }
    std::string legacy = LegacyCacheFilePathOf(cacheDirPrefix, address, indexFile);
    return Exists(legacy) ? legacy : path;
}

bool StorePageFile(const std::string& path, std::string_view body) {
    constexpr int Flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    int fd = open(path.c_str(), Flags, 0600);
    if (fd < 0 && errno == ELOOP && unlink(path.c_str()) == 0) {
        fd = open(path.c_str(), Flags, 0600);
    }
    if (fd < 0) {
        return false;
    }
    // A file written before pages were private keeps its mode through O_TRUNC.
    bool ok = fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    while (ok && written < body.size()) {
        const ssize_t n = write(fd, body.data() + written, body.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += ok ? static_cast<std::size_t>(n) : 0;
    }
    return close(fd) == 0 && ok;
}

std::string PageRecordPathOf(const std::string& pagePath) {
    return SideFilePathOf(pagePath, ".rec", MaxBackupNameLength);
}

std::string CacheIndexBackupPathOf(const std::string& indexPath) {
    return SideFilePathOf(indexPath, ".tmp", MaxBackupNameLength);
}

std::string CacheIndexJournalPathOf(const std::string& indexPath) {
    return SideFilePathOf(indexPath, ".new", MaxBackupNameLength);
}

std::string CacheIndexLockPathOf(const std::string& indexPath) {
    return SideFilePathOf(indexPath, ".lock", MaxFileNameLength);
}

bool BackUpCacheIndex(const std::vector<std::string>& lines, const std::string& indexPath) {
    return WriteFileAtomically(CacheIndexBackupPathOf(indexPath), JoinTextLines(lines));
}

bool MergeCacheIndex(const std::string& cacheDirPrefix, const std::string& indexPath,
                     const std::string& startAddress) {
    std::set<std::string, TLessIgnoringCase> entries;
    const bool legacyCache = IsLegacyCache(cacheDirPrefix);
    // A line whose page is not cached is left out before duplicates are looked for, so that on a
    // file system that tells letter case apart a cached spelling is never hidden by an uncached
    // one.
    const auto add = [&](const std::string& line) {
        std::error_code error;
        if (!entries.contains(line) &&
            std::filesystem::is_regular_file(CachedFileOf(cacheDirPrefix, line, false, legacyCache),
                                             error)) {
            entries.insert(line);
        }
    };
    const auto addAll = [&](const std::optional<std::vector<std::string>>& lines) {
        if (lines) {
            std::for_each(lines->begin(), lines->end(), add);
        }
    };
    std::optional<std::vector<std::string>> indexLines = ReadTextLines(indexPath);
    if (!indexLines && !Exists(indexPath) && legacyCache) {
        indexLines = ReadTextLines(LegacyCacheFilePathOf(cacheDirPrefix, startAddress, true));
    }
    addAll(indexLines);
    const std::string journalPath = CacheIndexJournalPathOf(indexPath);
    const auto journalLines = ReadEndedTextLines(journalPath);
    addAll(journalLines);
    const std::string backupPath = CacheIndexBackupPathOf(indexPath);
    const auto backupLines = ReadTextLines(backupPath);
    addAll(backupLines);
    add(startAddress);

    if (!WriteFileAtomically(
            indexPath, JoinTextLines(std::vector<std::string>(entries.begin(), entries.end())))) {
        return false;
    }
    std::error_code error;
    if (journalLines) {
        std::filesystem::remove(journalPath, error);
    }
    if (backupLines) {
        std::filesystem::remove(backupPath, error);
    }
    return true;
}
