#pragma once

#include <filesystem>
#include <string>

// The log of failures that escape an event handler: errors.log in the program's folder.
std::filesystem::path ErrorLogPath();

// Appends message and a line end to ErrorLogPath(), creating the file when it is missing. Writes
// nothing else (no time stamp); an empty message gives an empty line. A log that cannot be opened
// is skipped silently. Never throws.
void LogUnhandledError(const std::string& message) noexcept;
