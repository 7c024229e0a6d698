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
#include "search/base/RootedFile.h"
#include "search/base/TextLines.h"
#include "search/cache/ResultsPage.h"
#include "search/settings/ProgramFolder.h"

namespace {

// The file system's limit less what an atomic replacement adds to a name.
constexpr std::size_t MaxBackupNameLength = 255 - 8;
constexpr std::size_t MaxFileNameLength = 255;
constexpr std::size_t MaxKeptExtension = 16;

// Present in a cache directory whose files carry the names of CacheFilePathOf.
constexpr const char* NamesMarker = ".names3";
// Present in a cache directory whose files carry the names of CacheFilePathOf as they were before
// the case of letters was marked and an IPv6 host was kept whole.
constexpr const char* SecondNamesMarker = ".names2";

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

// [begin, end) of the IPv6 literal of the host in the authority [authorityBegin, authorityEnd):
// '[' after the user information, hex digits, ':' and '.', then ']'. Empty when there is none.
void FindIpv6Literal(std::string_view address, std::size_t authorityBegin, std::size_t authorityEnd,
                     std::size_t& begin, std::size_t& end) {
    begin = end = 0;
    const std::string_view authority =
        address.substr(authorityBegin, authorityEnd - authorityBegin);
    const std::size_t at = authority.rfind('@');
    const std::size_t open = at == std::string_view::npos ? 0 : at + 1;
    if (open >= authority.size() || authority[open] != '[') {
        return;
    }
    const std::size_t close = authority.find(']', open);
    if (close == std::string_view::npos) {
        return;
    }
    for (std::size_t i = open + 1; i < close; ++i) {
        const char c = authority[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') {
            return;
        }
    }
    begin = authorityBegin + open;
    end = authorityBegin + close + 1;
}

// A byte that a name carries as it stands wherever it is: no separator, ':', or byte the mapping
// writes as a token.
bool IsPlainNameByte(char c) {
    switch (c) {
        case '/':
        case '\\':
        case ':':
        case '"':
        case '*':
        case '<':
        case '>':
        case '?':
        case '[':
        case '|':
        case '\0':
            return false;
        default:
            return true;
    }
}

// The names of address's path with the mapping's tokens in place of the bytes a file name
// cannot carry unambiguously. lastIsEmpty tells that the address ends in a separator (or is
// empty), so that the last name is empty. With current, an IPv6 literal host is one name,
// written as it stands ("[::1]"), and an empty segment after the host is the name "[emp]";
// without, an IPv6 host's ':' separate names and runs of separators are one, as the earlier names
// had them.
std::vector<std::string> MappedNames(std::string_view address, bool& lastIsEmpty, bool current) {
    std::size_t schemeColon = 0;
    std::size_t authorityBegin = 0;
    std::size_t authorityEnd = 0;
    FindAuthority(address, schemeColon, authorityBegin, authorityEnd);
    std::size_t ipv6Begin = 0;
    std::size_t ipv6End = 0;
    if (current) {
        FindIpv6Literal(address, authorityBegin, authorityEnd, ipv6Begin, ipv6End);
    }

    std::vector<std::string> names(1);
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        if (i >= ipv6Begin && i < ipv6End) {
            // No other name holds a literal '[' (the mapping writes it "[lsb]") or ':'.
            names.back() += c;
            continue;
        }
        const bool separator =
            IsSeparator(c) ||
            (c == ':' && (i == schemeColon || (i >= authorityBegin && i < authorityEnd)));
        if (separator) {
            if (!names.back().empty()) {
                names.emplace_back();
            } else if (current && authorityEnd > 0 && i > authorityEnd &&
                       IsSeparator(address[i - 1])) {
                // An empty segment of the path is part of the address: "/a//b" is not "/a/b".
                names.back() = "[emp]";
                names.emplace_back();
            }
            continue;
        }
        std::string& name = names.back();
        if (IsPlainNameByte(c)) {
            // A run of bytes a name carries as they stand is appended at once.
            std::size_t end = i + 1;
            while (end < address.size() && IsPlainNameByte(address[end])) {
                ++end;
            }
            name.append(address, i, end - i);
            i = end - 1;
            continue;
        }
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

// The mark of a name that holds upper-case ASCII letters, so that names differing only in case
// stay apart on a file system that does not tell case apart: "[upc]" and hex digits of a bit mask
// over the name's letters (bit i of the mask: the name's i-th letter is upper case; digit j holds
// letters 4j to 4j+3, lowest bit first; trailing zero digits left out). Empty for a name without
// upper case, which keeps the name it had before names were marked.
std::string CaseMark(std::string_view name) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string mask;
    unsigned digit = 0;
    std::size_t letter = 0;
    std::size_t lastUpper = std::string::npos;
    for (const char c : name) {
        const bool upper = c >= 'A' && c <= 'Z';
        if (!upper && !(c >= 'a' && c <= 'z')) {
            continue;
        }
        if (upper) {
            digit |= 1U << (letter % 4);
            lastUpper = letter;
        }
        if (++letter % 4 == 0) {
            mask += Digits[digit];
            digit = 0;
        }
    }
    if (lastUpper == std::string::npos) {
        return std::string();
    }
    if (letter % 4 != 0) {
        mask += Digits[digit];
    }
    mask.resize(lastUpper / 4 + 1);
    return "[upc]" + mask;
}

std::string FolderName(const std::string& mapped, bool markCase) {
    if (mapped == "." || mapped == "..") {
        std::string dots;
        for (std::size_t i = 0; i < mapped.size(); ++i) {
            dots += "[dot]";
        }
        return dots;
    }
    std::string name = mapped;
    if (markCase) {
        name += CaseMark(mapped);
    }
    // A file of the cache has ".htm" in its name (a page; an index and its side files add to a
    // page's name) unless a "[cut]" or "[pth]" shortened it, which no folder name holds but a
    // shortened one ending in the hash. A folder with ".htm" is marked so that it never takes a
    // file's name: "/a.html" and "/a.html/b" can both be stored.
    if (ContainsIgnoringCase(name, ".htm")) {
        name += "[fld]";
    }
    return ShortenedName(name, MaxCacheNameLength, false);
}

// The path of address's file below the cache directory. current: the names of CacheFilePathOf;
// otherwise the names as they were before case was marked and an IPv6 host kept whole.
std::string RelativeCachePath(const std::string& address, bool indexFile, bool current) {
    bool lastIsEmpty = false;
    std::vector<std::string> names = MappedNames(address, lastIsEmpty, current);
    std::string fileName = std::move(names.back());
    names.pop_back();
    const std::string mark = current ? CaseMark(fileName) : std::string();
    if (lastIsEmpty) {
        fileName = "[dir].html";
    } else if (!HasHtmlExtension(fileName)) {
        fileName += mark + "[ext].html";
    } else {
        fileName.insert(fileName.rfind('.'), mark);
    }
    if (indexFile) {
        fileName += ".txt";
    }
    fileName = ShortenedName(fileName, MaxCacheNameLength, true);

    std::string relative;
    for (const std::string& name : names) {
        relative += FolderName(name, current);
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
        WithTrailingSlash(cacheDirPrefix) + RelativeCachePath(address, indexFile, true);
    if (createFolders) {
        const std::size_t slash = path.rfind('/');
        const int folder = OpenFolderBelow(cacheDirPrefix, path.substr(0, slash), true);
        if (folder >= 0) {
            close(folder);
        }
    }
    return path;
}

TCacheNames CacheNamesOf(const std::string& cacheDirPrefix) {
    const std::string folder = WithTrailingSlash(cacheDirPrefix);
    if (Exists(folder + NamesMarker)) {
        return TCacheNames::Current;
    }
    return Exists(folder + SecondNamesMarker) ? TCacheNames::Second : TCacheNames::Earliest;
}

std::string CachedFileOf(const std::string& cacheDirPrefix, const std::string& address,
                         bool indexFile) {
    return CachedFileOf(cacheDirPrefix, address, indexFile, CacheNamesOf(cacheDirPrefix));
}

std::string CachedFileOf(const std::string& cacheDirPrefix, const std::string& address,
                         bool indexFile, TCacheNames names) {
    std::string path = CacheFilePathOf(cacheDirPrefix, address, false, indexFile);
    if (names == TCacheNames::Current) {
        return path;
    }
    std::string second =
        WithTrailingSlash(cacheDirPrefix) + RelativeCachePath(address, indexFile, false);
    if (second == path && names == TCacheNames::Second) {
        return path;
    }
    if (Exists(path)) {
        return path;
    }
    if (second != path && Exists(second)) {
        return second;
    }
    if (names == TCacheNames::Earliest) {
        std::string legacy = LegacyCacheFilePathOf(cacheDirPrefix, address, indexFile);
        if (Exists(legacy)) {
            return legacy;
        }
    }
    return path;
}

bool StorePageFile(const std::string& cacheDirPrefix, const std::string& path,
                   std::string_view body, TRootedError* error) {
    return WriteFileBelow(cacheDirPrefix, path, body, error);
}

std::optional<std::string> ReadCacheFile(const std::string& cacheDirPrefix, const std::string& path,
                                         TRootedError* error) {
    return ReadFileBelow(cacheDirPrefix, path, error);
}

bool HoldsCachedCopy(const std::string& cacheDirPrefix, const std::string& path) {
    struct stat status {};
    return StatBelow(cacheDirPrefix, path, status) && S_ISREG(status.st_mode) && status.st_size > 0;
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

std::string CrawlRecordPathOf(const std::string& indexPath) {
    return SideFilePathOf(indexPath, ".crawl", MaxBackupNameLength);
}

std::string CacheIndexLockPathOf(const std::string& indexPath) {
    return SideFilePathOf(indexPath, ".lock", MaxFileNameLength);
}

namespace {

std::optional<std::vector<std::string>> ReadCacheTextLines(const std::string& cacheDirPrefix,
                                                           const std::string& path,
                                                           bool endedOnly = false) {
    const std::optional<std::string> text = ReadFileBelow(cacheDirPrefix, path);
    if (!text) {
        return std::nullopt;
    }
    return endedOnly ? EndedTextLinesOf(*text) : TextLinesOf(*text);
}

// Index lines ordered ignoring case; lines that differ only in case are different pages, in
// the order of their bytes.
struct TIndexOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        const int order = CompareIgnoringCase(a, b);
        return order != 0 ? order < 0 : a < b;
    }
};

}  // namespace

std::optional<std::vector<std::string>> ReadCacheIndex(const std::string& cacheDirPrefix,
                                                       const std::string& indexPath) {
    return ReadCacheTextLines(cacheDirPrefix, indexPath);
}

bool BackUpCacheIndex(const std::string& cacheDirPrefix, const std::vector<std::string>& lines,
                      const std::string& indexPath) {
    return ReplaceFileBelow(cacheDirPrefix, CacheIndexBackupPathOf(indexPath),
                            JoinTextLines(lines));
}

bool MergeCacheIndex(const std::string& cacheDirPrefix, const std::string& indexPath,
                     const std::string& startAddress, std::size_t* lineCount) {
    std::set<std::string, TIndexOrder> entries;
    const TCacheNames names = CacheNamesOf(cacheDirPrefix);
    // A line whose page is not cached is left out.
    const auto add = [&](const std::string& line) {
        struct stat status {};
        if (!entries.contains(line) &&
            StatBelow(cacheDirPrefix, CachedFileOf(cacheDirPrefix, line, false, names), status) &&
            S_ISREG(status.st_mode)) {
            entries.insert(line);
        }
    };
    const auto addAll = [&](const std::optional<std::vector<std::string>>& lines) {
        if (lines) {
            std::for_each(lines->begin(), lines->end(), add);
        }
    };
    std::optional<std::vector<std::string>> indexLines =
        ReadCacheTextLines(cacheDirPrefix, indexPath);
    if (!indexLines && !Exists(indexPath) && names != TCacheNames::Current) {
        // The index under the name it had when the cache was written.
        const std::string earlier = CachedFileOf(cacheDirPrefix, startAddress, true, names);
        if (earlier != indexPath) {
            indexLines = ReadCacheTextLines(cacheDirPrefix, earlier);
        }
    }
    addAll(indexLines);
    const std::string journalPath = CacheIndexJournalPathOf(indexPath);
    const auto journalLines = ReadCacheTextLines(cacheDirPrefix, journalPath, true);
    addAll(journalLines);
    const std::string backupPath = CacheIndexBackupPathOf(indexPath);
    const auto backupLines = ReadCacheTextLines(cacheDirPrefix, backupPath);
    addAll(backupLines);
    add(startAddress);

    if (!ReplaceFileBelow(
            cacheDirPrefix, indexPath,
            JoinTextLines(std::vector<std::string>(entries.begin(), entries.end())))) {
        return false;
    }
    if (lineCount != nullptr) {
        *lineCount = entries.size();
    }
    if (journalLines) {
        RemoveFileBelow(cacheDirPrefix, journalPath);
    }
    if (backupLines) {
        RemoveFileBelow(cacheDirPrefix, backupPath);
    }
    return true;
}
