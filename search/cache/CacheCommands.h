#pragma once

#include <functional>
#include <optional>
#include <string>

// Asks the user for the folder to hold the cache; std::nullopt when the user cancels. The
// answer may be empty or name no existing folder.
using TChooseCacheFolder = std::function<std::optional<std::string>()>;

// Asks the user whether the whole cache may be deleted; true to go ahead.
using TConfirmClearCache = std::function<bool()>;

// Moves the cache to a folder the user chooses. The new setting is the chosen folder when it
// names an existing folder, else the program's folder; the cache directory of cacheSetting
// moves into that folder and the new cache directory exists afterwards. Returns the new setting,
// or std::nullopt when nothing changed: the user cancelled, or the cache could not be moved (it
// then stays where it was, under the old setting). A missing old cache directory is no failure.
std::optional<std::string> MoveCacheFolder(const std::string& cacheSetting,
                                           const TChooseCacheFolder& chooseFolder);

// Clears the cache: when the cache directory of cacheSetting exists and confirm agrees, deletes
// it with every page, index, history and results page file in it and creates it again, empty
// (a failure is ignored). Returns true when the user agreed and the deletion was made; confirm
// is not asked when there is no cache directory.
bool ClearCache(const std::string& cacheSetting, const TConfirmClearCache& confirm);
