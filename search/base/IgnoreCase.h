#pragma once

#include <string_view>

// Orders texts ignoring letter case: bytes compared one by one as unsigned values after ASCII
// 'A'..'Z' are folded to small letters (no other byte is folded); a prefix sorts first. Returns
// a negative number, 0 or a positive number.
int CompareIgnoringCase(std::string_view a, std::string_view b);

// True when a and b are equal ignoring ASCII letter case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// Strict weak order for sorted containers, by CompareIgnoringCase.
struct TLessIgnoringCase {
    bool operator()(std::string_view a, std::string_view b) const {
        return CompareIgnoringCase(a, b) < 0;
    }
};
