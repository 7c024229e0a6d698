#pragma once

#include <string>
#include <string_view>

// bytes with control bytes and bytes above 0x7E escaped as \xNN, so that a failing case shows its
// zero and high bytes.
inline std::string Printable(std::string_view bytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) {
            out += "\\x";
            out += Hex[u >> 4];
            out += Hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}
