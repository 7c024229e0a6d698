#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/lang/Constants.h"
#include "search/lang/WindowTexts.h"

// The content of one language file (format: resources/lang/README.md).
struct TLanguageFile {
    // The declared language identifier, 1..65535.
    int ID = 0;
    // The declared display name; empty when the file declares none.
    std::string Name;
    // The constants the file translates, names spelled as in the built-in table, in its order;
    // names the table does not know are left out.
    std::vector<TConstant> Constants;
    // The window texts the file translates, in the order and spelling of BuiltInWindowTexts();
    // objects and properties outside the translation set are left out.
    std::vector<TWindowText> WindowTexts;
};

// Files larger than this are not read as language files.
constexpr std::uintmax_t MaxLanguageFileSize = 1024 * 1024;

// Parses the content of a language file. Returns nullopt when it is malformed; error (when given)
// then receives the reason with its 1-based line number.
std::optional<TLanguageFile> ParseLanguageFile(std::string_view content,
                                               std::string* error = nullptr);

// Reads and parses the file at path. Returns nullopt when it cannot be read, is larger than
// MaxLanguageFileSize or is malformed; error (when given) receives the reason. Never throws for a
// file system failure.
std::optional<TLanguageFile> ReadLanguageFile(const std::filesystem::path& path,
                                              std::string* error = nullptr);
