#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

// What the fuzz targets share.

// Aborts when condition is false: a broken contract, reported as a crash. Unlike assert it
// survives NDEBUG builds.
inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A constant lookup that names the constant asked for ("{NAME}"), so that a check can see which
// message text a function chose.
inline std::string ConstantText(std::string_view name) {
    return "{" + std::string(name) + "}";
}
