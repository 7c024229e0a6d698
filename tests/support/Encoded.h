#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>

// utf8 converted to charset (an iconv name) by iconv; empty when it cannot be converted whole.
inline std::string Encoded(const std::string& utf8, const char* charset) {
    iconv_t converter = iconv_open(charset, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    std::string bytes(utf8.size() * 4 + 16, '\0');
    // iconv's input is not const in its signature; it does not write through it.
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* out = bytes.data();
    std::size_t outLeft = bytes.size();
    const bool done =
        iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
        iconv(converter, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!done) {
        return {};
    }
    bytes.resize(bytes.size() - outLeft);
    return bytes;
}
