/*
 * Maps web addresses to file paths in the page cache and keeps each start address's index file of
 * cached addresses. The address's bytes are mapped into a relative path, given a default file name
 * or extension, and have their dot folders escaped and overlong names hashed. The path is then
 * joined to the cache prefix. An index is backed up before a crawl and later merged from itself,
 * its backup and the start address, keeping only addresses whose page file exists.
 */
#include "search/PageCache.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "search/AtomicFile.h"
#include "search/IgnoreCase.h"
#include "search/ProgramFolder.h"
#include "search/TextLines.h"

namespace {

// The file system's limit less what an atomic replacement adds to a name.
constexpr std::size_t MaxBackupNameLength = 255 - 8;
// An extension is kept beside the hash only when it is at most this long, dot included.
constexpr std::size_t MaxKeptExtension = 16;

std::string MapBytes(std::string_view address) {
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

bool IsHtmlExtension(std::string_view extension) {
    return EqualIgnoringCase(extension, ".html") || EqualIgnoringCase(extension, ".htm");
}

// The number of dots of a name made of one or two dots, each written '.' or "%2e"; else 0.
int DotSegmentLength(std::string_view name) {
    int dots = 0;
    std::size_t i = 0;
    // The loop stops after a third dot, so "..." and longer dot names give 0 like any other name.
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
    // Fills from the last digit backwards, shifting out four bits each step, so the most
    // significant nibble comes first and there are always 16 digits.
    for (std::size_t i = 16; i-- > 0; value >>= 4) {
        text[i] = Digits[value & 0xF];
    }
    return text;
}

// A name of at most maxLength bytes: name itself when short enough; else a prefix of it (not
// cut inside a UTF-8 sequence), '~', the hash of the whole name and, with keepExtension, its
// extension, so that different long names stay apart.
std::string ShortenedName(const std::string& name, std::size_t maxLength, bool keepExtension) {
    if (name.size() <= maxLength) {
        return name;
    }
    std::string extension;
    const std::size_t dot = name.rfind('.');
    if (keepExtension && dot != std::string::npos && name.size() - dot <= MaxKeptExtension) {
        extension = name.substr(dot);
    }
    const std::string mark = "~" + Hex(Fnv1a(name)) + extension;
    // With maxLength 243 and mark "~" + 16 digits + ".html", keep is 243 - 22 = 221; the mark is
    // at most 33 bytes, well below both lengths used here.
    std::size_t keep = maxLength - mark.size();
    // Backs off while name[keep] is a UTF-8 continuation byte (10xxxxxx), so the cut falls before
    // a lead byte and no sequence is split.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return name.substr(0, keep) + mark;
}

std::string WithTrailingSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

}  // namespace

std::string CacheDirectory(const std::string& cacheSetting) {
    std::error_code error;
    // A failed check counts as not a directory, so an unreadable setting falls back to the program
    // folder.
    if (cacheSetting.empty() || !std::filesystem::is_directory(cacheSetting, error)) {
        return (ProgramFolder() / "Cache").string();
    }
    std::string folder = cacheSetting;
    // Every trailing '/' goes; a setting of "/" gives "/Cache".
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    return folder + "/Cache";
}

std::string CacheFilePathOf(const std::string& cacheDirPrefix, const std::string& address,
                            bool createFolders, bool indexFile) {
    std::string relative = MapBytes(address);
    const std::size_t lastSeparator = relative.rfind('/');
    const std::string_view fileName = lastSeparator == std::string::npos
                                          ? std::string_view(relative)
                                          : std::string_view(relative).substr(lastSeparator + 1);
    // A name ending in a separator, such as "http/a.com/", gets "index.html"; "x[qsn]y" has no dot
    // and gets ".html".
    if (fileName.empty()) {
        relative += "index.html";
    } else {
        const std::size_t dot = fileName.rfind('.');
        if (dot == std::string_view::npos || !IsHtmlExtension(fileName.substr(dot))) {
            relative += ".html";
        }
    }
    if (indexFile) {
        relative += ".txt";
    }

    // The prefix ends in '/', so the first name needs no separator before it and each later one
    // gets one.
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
        // A "." or ".." name, also in its %2e forms, becomes "[dot]" or "[dot][dot]", so no name
        // can climb out of the cache directory.
        if (const int dots = DotSegmentLength(name); dots > 0) {
            name.clear();
            for (int i = 0; i < dots; ++i) {
                name += "[dot]";
            }
        }
        path += first ? "" : "/";
        // Only the last name, the file, keeps its extension when shortened; folder names are
        // hashed without one.
        path += ShortenedName(name, MaxCacheNameLength, last);
        first = false;
    }

    if (createFolders) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    }
    return path;
}

std::string CacheIndexBackupPathOf(const std::string& indexPath) {
    const std::size_t slash = indexPath.rfind('/');
    const std::size_t nameBegin = slash == std::string::npos ? 0 : slash + 1;
    // ".tmp" is appended before shortening and kept as the extension, so the backup's name is at
    // most 247 bytes and still ends in ".tmp".
    return indexPath.substr(0, nameBegin) +
           ShortenedName(indexPath.substr(nameBegin) + ".tmp", MaxBackupNameLength, true);
}

bool BackUpCacheIndex(const std::vector<std::string>& lines, const std::string& indexPath) {
    return WriteFileAtomically(CacheIndexBackupPathOf(indexPath), JoinTextLines(lines));
}

bool MergeCacheIndex(const std::string& cacheDirPrefix, const std::string& indexPath,
                     const std::string& startAddress) {
    // The set is case-insensitive: the first spelling inserted of an address wins, and the output
    // comes out sorted.
    std::set<std::string, TLessIgnoringCase> entries;
    // A line whose page is not cached is left out before duplicates are looked for, so that on a
    // file system that tells letter case apart a cached spelling is never hidden by an uncached
    // one.
    const auto add = [&](const std::string& line) {
        std::error_code error;
        if (!entries.contains(line) &&
            std::filesystem::is_regular_file(CacheFilePathOf(cacheDirPrefix, line, false, false),
                                             error)) {
            entries.insert(line);
        }
    };
    if (const auto lines = ReadTextLines(indexPath)) {
        std::for_each(lines->begin(), lines->end(), add);
    }
    const std::string backupPath = CacheIndexBackupPathOf(indexPath);
    const auto backupLines = ReadTextLines(backupPath);
    if (backupLines) {
        std::for_each(backupLines->begin(), backupLines->end(), add);
    }
    add(startAddress);

    // On a failed write the backup stays, so its lines are merged again by the next call.
    if (!WriteFileAtomically(
            indexPath, JoinTextLines(std::vector<std::string>(entries.begin(), entries.end())))) {
        return false;
    }
    if (backupLines) {
        std::error_code error;
        std::filesystem::remove(backupPath, error);
    }
    return true;
}
