/*
 * Tracks index pages per directory by size and hash; a later page counts as a repeat only when its
 * body equals an earlier one byte for byte.
 */
#include "search/session/DirectoryPages.h"

bool TDirectoryPages::IsRepeat(const std::string& address, const std::string& source,
                               std::string_view body, const TBodyReader& readBody) {
    const std::string directory = DirectoryOfIndexPage(address);
    if (directory.empty()) {
        return false;
    }
    const std::size_t hash = std::hash<std::string_view>()(body);
    std::vector<TTaken>& taken = Directories[directory];
    for (const TTaken& earlier : taken) {
        // An address is never a repeat of its own entry; size and hash rule out most others before
        // readBody is called.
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
