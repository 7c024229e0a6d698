#include "search/session/DirectoryPages.h"

#include <algorithm>

#include "search/base/IgnoreCase.h"

std::string DirectoryOfIndexPage(std::string_view address) {
    static constexpr std::string_view IndexNames[] = {"index.html", "index.htm", "index.php",
                                                      "default.htm", "default.html"};
    if (address.find_first_of("?#") != std::string_view::npos) {
        return {};
    }
    const std::size_t scheme = address.find("://");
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
        std::none_of(std::begin(IndexNames), std::end(IndexNames),
                     [name](std::string_view index) { return EqualIgnoringCase(name, index); })) {
        return {};
    }
    return std::string(address.substr(0, lastSlash + 1));
}

bool TDirectoryPages::IsRepeat(const std::string& address, const std::string& source,
                               std::string_view body, const TBodyReader& readBody) {
    const std::string directory = DirectoryOfIndexPage(address);
    if (directory.empty()) {
        return false;
    }
    const std::size_t hash = std::hash<std::string_view>()(body);
    std::vector<TTaken>& taken = Directories[directory];
    for (const TTaken& earlier : taken) {
        if (earlier.Address == address || earlier.Size != body.size() || earlier.Hash != hash) {
            continue;
        }
        const std::optional<std::string> earlierBody = readBody(earlier.Source);
        if (earlierBody && *earlierBody == body) {
            return true;
        }
    }
    taken.push_back({address, source, body.size(), hash});
    return false;
}
