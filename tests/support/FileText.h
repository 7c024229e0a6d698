#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

// The whole content of the file at path, byte for byte; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file at path with text, byte for byte, creating the folders above it. Throws
// std::runtime_error naming the path when the file cannot be written, so that a test whose
// fixture could not be written fails instead of testing something else.
inline void WriteFile(const std::filesystem::path& path, std::string_view text) {
    std::error_code ignored;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (out.fail()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}
