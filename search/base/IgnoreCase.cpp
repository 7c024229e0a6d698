/*
 * Compares texts byte by byte after folding ASCII capitals.
 */
#include "search/base/IgnoreCase.h"

#include <algorithm>

#include "crawler/AsciiCase.h"

int CompareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // The first differing folded byte decides: "abc" against "ABD" gives 'c' - 'd' = -1.
        const int difference = static_cast<unsigned char>(AsciiLower(a[i])) -
                               static_cast<unsigned char>(AsciiLower(b[i]));
        if (difference != 0) {
            return difference;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    // With an equal common part the shorter text sorts first: "ab" against "abc" gives -1.
    return a.size() < b.size() ? -1 : 1;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return EqualsIgnoringAsciiCase(a, b);
}
