#pragma once

#include <optional>
#include <string>
#include <vector>

// Reads the file at path as text lines: a line ends at CR LF, LF or CR; a last line without an
// end is kept, an end at the very end of the file adds no empty line. Bytes are not converted.
// std::nullopt when the file cannot be opened or read (missing, a folder, an I/O error).
std::optional<std::vector<std::string>> ReadTextLines(const std::string& path);

// The text of a lines file: every line followed by CR LF; empty for no lines.
std::string JoinTextLines(const std::vector<std::string>& lines);
