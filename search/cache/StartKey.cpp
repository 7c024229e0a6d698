/*
 * Maps a start address to the key under which the cache files a crawl, folding a folder's address
 * and its index pages into the folder's address. It also lists every address under which a cache
 * may hold that key's index. DirectoryOfIndexPage does the folding, and both of the other
 * functions are built on it.
 */
#include "search/cache/StartKey.h"

#include <algorithm>

#include "search/base/IgnoreCase.h"

std::string DirectoryOfIndexPage(std::string_view address) {
    if (address.find_first_of("?#") != std::string_view::npos) {
        return {};
    }
    const std::size_t scheme = address.find("://");
    // Without "://", the search for the path's slash starts at the very beginning of the address.
    const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t pathStart = address.find('/', authority);
    if (pathStart == std::string_view::npos) {
        // "http://host" is the root directory's address without its slash.
        return authority == 0 || authority == address.size() ? std::string()
                                                             : std::string(address) + "/";
    }
    const std::size_t lastSlash = address.rfind('/');
    const std::string_view name = address.substr(lastSlash + 1);
    if (!name.empty() &&
        std::none_of(std::begin(IndexPageNames), std::end(IndexPageNames),
                     [name](std::string_view index) { return EqualIgnoringCase(name, index); })) {
        return {};
    }
    return std::string(address.substr(0, lastSlash + 1));
}

std::string CacheStartKeyOf(const std::string& startAddress) {
    std::string directory = DirectoryOfIndexPage(startAddress);
    return directory.empty() ? startAddress : directory;
}

std::vector<std::string> CacheStartAddressesOfKey(const std::string& startAddress) {
    const std::string key = CacheStartKeyOf(startAddress);
    std::vector<std::string> addresses{key};
    if (DirectoryOfIndexPage(key) == key) {
        for (const std::string_view name : IndexPageNames) {
            addresses.push_back(key + std::string(name));
        }
    }
    // An index page named in other letter case ("INDEX.HTML") keeps its own name too.
    if (std::find(addresses.begin(), addresses.end(), startAddress) == addresses.end()) {
        addresses.push_back(startAddress);
    }
    return addresses;
}
