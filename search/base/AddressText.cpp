/*
 * Splits page addresses by scanning bytes: HostOf walks forward past at most one scheme separator
 * until a delimiter, and PathOf cuts at the last slash of either kind.
 */
#include "search/base/AddressText.h"

#include <cstddef>

namespace {

bool IsSlash(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

std::string HostOf(std::string_view address) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < address.size()) {
        const char c = address[i];
        if (c == ':' && start == 0 && i + 3 < address.size() && IsSlash(address[i + 1]) &&
            IsSlash(address[i + 2])) {
            start = i + 3;
            i = start;
            continue;
        }
        if (c == ':' || c == '/' || c == '?' || c == '\\') {
            break;
        }
        ++i;
    }
    return std::string(address.substr(start, i - start));
}

std::string PathOf(std::string_view address) {
    const std::size_t last = address.find_last_of("/\\");
    // "/x" gives an empty text, since its only slash is at 0; "a/b\c" gives "a/b".
    if (last == std::string_view::npos) {
        return {};
    }
    return std::string(address.substr(0, last));
}
