#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole content of the file at path, byte for byte; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
