#include "search/cache/PageCache.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/WebAddress.h"
#include "fuzz/FuzzSupport.h"

// Maps the input, and addresses derived from it, to their cache files. Besides crashes and
// sanitizer reports it checks contracts that hold for every address: the file lies inside the
// cache directory under usable names, the mapping is deterministic, and two addresses share a
// file only when they differ in separators alone. It aborts rather than asserts so that the
// checks survive NDEBUG builds.

namespace {

// No file can exist below it, so every lookup misses and no folder is ever created.
constexpr std::string_view CacheDir = "/dev/null/Cache";

bool EndsWithIgnoringCase(std::string_view text, std::string_view lowerSuffix) {
    if (text.size() < lowerSuffix.size()) {
        return false;
    }
    text.remove_prefix(text.size() - lowerSuffix.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowerSuffix[i]) {
            return false;
        }
    }
    return true;
}

bool HasPageExtension(std::string_view name) {
    return EndsWithIgnoringCase(name, ".html") || EndsWithIgnoringCase(name, ".htm");
}

std::vector<std::string_view> NamesOf(std::string_view relative) {
    std::vector<std::string_view> names;
    std::size_t begin = 0;
    for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
         slash = relative.find('/', begin)) {
        names.push_back(relative.substr(begin, slash - begin));
        begin = slash + 1;
    }
    names.push_back(relative.substr(begin));
    return names;
}

// The file of address, checked for the properties every cache file has; with everyWay, also
// checked to be the same whichever way it is asked for.
std::string CheckedFileOf(const std::string& address, bool indexFile, bool everyWay) {
    const std::string dir(CacheDir);
    const std::string path = CacheFilePathOf(dir, address, false, indexFile);
    if (everyWay) {
        Check(CacheFilePathOf(dir + "/", address, false, indexFile) == path);
        Check(CacheFilePathOf(dir, address, true, indexFile) == path);
        Check(CachedFileOf(dir, address, indexFile) == path);
        Check(CachedFileOf(dir, address, indexFile, TCacheNames::Current) == path);
    }

    Check(path.starts_with(dir + "/"));
    const std::string_view relative = std::string_view(path).substr(dir.size() + 1);
    Check(relative.size() <= MaxCacheRelativePathLength);
    Check(relative.find('\0') == std::string_view::npos);
    Check(relative.find('\\') == std::string_view::npos);
    const std::vector<std::string_view> names = NamesOf(relative);
    for (const std::string_view name : names) {
        Check(!name.empty() && name != "." && name != ".." && name.size() <= MaxCacheNameLength);
    }
    const std::string_view fileName = names.back();
    if (indexFile) {
        Check(fileName.ends_with(".txt"));
    } else {
        Check(HasPageExtension(fileName));
    }
    // A folder never takes the name of a page or of an index.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        Check(!HasPageExtension(names[i]) && !EndsWithIgnoringCase(names[i], ".htm.txt") &&
              !EndsWithIgnoringCase(names[i], ".html.txt"));
    }
    return path;
}

// The side files of an index lie beside it; their names fit the file system, the backup's with
// room for the temporary name of an atomic replacement ("." + name + ".XXXXXX"). A side file is
// named indexPath + its suffix when that is no longer than a cache name, and always (exact) for
// an index that CacheFilePathOf named.
void CheckSideFiles(const std::string& indexPath, bool exact) {
    const std::size_t nameBegin = indexPath.rfind('/') + 1;
    const std::string folder = indexPath.substr(0, nameBegin);
    const auto check = [&](const std::string& side, std::string_view suffix,
                           std::size_t maxLength) {
        Check(side.starts_with(folder));
        const std::string_view name = std::string_view(side).substr(folder.size());
        Check(!name.empty() && name.find('/') == std::string_view::npos &&
              name.size() <= maxLength);
        if (exact || indexPath.size() - nameBegin + suffix.size() <= MaxCacheNameLength) {
            Check(side == indexPath + std::string(suffix));
        }
    };
    check(CacheIndexBackupPathOf(indexPath), ".tmp", 255 - 8);
    check(CacheIndexJournalPathOf(indexPath), ".new", 255);
    check(CacheIndexLockPathOf(indexPath), ".lock", 255);
}

// A canonical address with every separator the mapping knows written '/', runs of them as one
// up to the path (whose empty segments are names of their own): the scheme's ':', the ':' of the
// authority, '/' and '\'.
std::string SeparatorKey(std::string_view canonical) {
    const std::size_t schemeColon = canonical.find("://");
    const std::size_t authorityBegin = schemeColon + 3;
    const std::size_t pathBegin = canonical.find('/', authorityBegin);
    std::string key;
    // An IPv6 host is one name, its ':' kept.
    const std::size_t at = canonical.substr(0, pathBegin).rfind('@');
    const std::size_t hostBegin =
        at != std::string_view::npos && at >= authorityBegin ? at + 1 : authorityBegin;
    const std::size_t ipv6End =
        canonical.substr(hostBegin, 1) == "[" ? canonical.find(']', hostBegin) : 0;
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        const char c = canonical[i];
        const bool inIpv6 = ipv6End != std::string_view::npos && i < ipv6End;
        const bool separator =
            c == '/' || c == '\\' ||
            (c == ':' && !inIpv6 && (i == schemeColon || (i >= authorityBegin && i < pathBegin)));
        if (!separator) {
            key += c;
        } else if (key.empty() || key.back() != '/' ||
                   (pathBegin != std::string_view::npos && i > pathBegin)) {
            key += '/';
        }
    }
    return key;
}

void CheckCanonicalPair(const std::string& a, const std::string& b) {
    if (a == b) {
        return;
    }
    const bool sameKey = SeparatorKey(a) == SeparatorKey(b);
    for (const bool indexFile : {false, true}) {
        Check((CheckedFileOf(a, indexFile, false) == CheckedFileOf(b, indexFile, false)) ==
              sameKey);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    for (const bool indexFile : {false, true}) {
        const std::string path = CheckedFileOf(input, indexFile, true);
        Check(CheckedFileOf(input + "x", indexFile, false) != path);
        CheckSideFiles(path, true);
    }
    CheckSideFiles(std::string(CacheDir) + "/" + input, false);

    const std::optional<std::string> canonical = CanonicalAddress(input);
    if (!canonical) {
        return 0;
    }
    const std::array<std::string, 4> derived{input + "x", input + "/", input + "?",
                                             input.substr(0, size - 1)};
    for (const std::string& other : derived) {
        if (const std::optional<std::string> otherCanonical = CanonicalAddress(other)) {
            CheckCanonicalPair(*canonical, *otherCanonical);
        }
    }
    return 0;
}
