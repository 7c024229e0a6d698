#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The whole content of the file at path, bytes unchanged; std::nullopt when it cannot be opened or
// read (missing, a folder, an I/O error).
std::optional<std::string> ReadFileText(const std::string& path);

// Reads the file at path as text lines: a line ends at CR LF, LF or CR; a last line without an
// end is kept, an end at the very end of the file adds no empty line. Bytes are not converted.
// std::nullopt when the file cannot be opened or read (missing, a folder, an I/O error).
std::optional<std::vector<std::string>> ReadTextLines(const std::string& path);

// The lines of path that are complete: a line ends at LF or CR LF, and a last line without its
// end (what a write cut short leaves, a lone CR included) is left out. Bytes are not converted.
// std::nullopt when the file cannot be opened or read.
std::optional<std::vector<std::string>> ReadEndedTextLines(const std::string& path);

// The lines of text as ReadTextLines reads them from a file.
std::vector<std::string> TextLinesOf(std::string_view text);

// The complete lines of text as ReadEndedTextLines reads them from a file.
std::vector<std::string> EndedTextLinesOf(std::string_view text);

// The text of a lines file: every line followed by CR LF; empty for no lines.
std::string JoinTextLines(const std::vector<std::string>& lines);
