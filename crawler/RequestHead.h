#pragma once

#include <algorithm>
#include <string_view>

// Whether value may stand in a request head as it is: it holds no control character (CR, LF, tab
// or any other byte below 0x20, nor DEL), so it can neither end its header line nor start
// another.
inline bool FitsRequestHead(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}
