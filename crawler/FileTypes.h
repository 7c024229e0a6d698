#pragma once

#include <string_view>

// The table of known file name extensions (lower case, without the dot), rows 1 to
// FileTypeCount, each with a one-line description.
inline constexpr int FileTypeCount = 550;

// The row (low..high, 1-based) whose extension equals extension byte for byte, else -1. The
// caller lower-cases first. low greater than high gives -1.
int FindFileType(std::string_view extension, int low = 1, int high = FileTypeCount);

// Extension and description of row (1..FileTypeCount).
std::string_view FileTypeExtension(int row);
std::string_view FileTypeDescription(int row);
