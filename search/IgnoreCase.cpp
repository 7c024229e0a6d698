/*
 * Compares byte strings with only ASCII A to Z folded to lower case; every other byte, UTF-8 ones
 * included, compares by its unsigned value.
 */
#include "search/IgnoreCase.h"

#include <algorithm>

namespace {

int Folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
}

}  // namespace

int CompareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // The sign of the first differing folded byte decides; "abc" against "ABD" gives 'c' - 'd'
        // = -1.
        const int difference = Folded(a[i]) - Folded(b[i]);
        if (difference != 0) {
            return difference;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareIgnoringCase(a, b) == 0;
}
