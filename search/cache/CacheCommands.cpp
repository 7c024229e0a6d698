/*
 * Moves or clears the cache directory after asking the user through the callbacks it is given.
 * Both functions pass the folder work to MoveOrDeleteFolder and make sure a cache directory exists
 * again afterwards with PrepareCacheDirectory.
 */
#include "search/cache/CacheCommands.h"

#include <filesystem>
#include <system_error>

#include "search/cache/MoveFolder.h"
#include "search/cache/PageCache.h"
#include "search/settings/ProgramFolder.h"

std::optional<std::string> MoveCacheFolder(const std::string& cacheSetting,
                                           const TChooseCacheFolder& chooseFolder) {
    const std::string oldDirectory = CacheDirectory(cacheSetting);
    const std::optional<std::string> chosen = chooseFolder();
    if (!chosen) {
        return std::nullopt;
    }
    // With the error_code overloads, is_directory and symlink_status report false or a
    // non-existing status on an error instead of throwing.
    std::error_code error;
    // An empty or unusable choice falls back to the program's folder, and the cache follows the
    // setting there: moving into an empty destination would delete the cache instead.
    const std::string setting = !chosen->empty() && std::filesystem::is_directory(*chosen, error)
                                    ? *chosen
                                    : ProgramFolder().string();
    // symlink_status counts a link at the old directory itself as present, so it is still handed
    // to MoveOrDeleteFolder; a missing directory skips the move.
    if (std::filesystem::exists(std::filesystem::symlink_status(oldDirectory, error)) &&
        MoveOrDeleteFolder(oldDirectory, setting) != 0) {
        // A nonzero result from MoveOrDeleteFolder keeps the old setting.
        return std::nullopt;
    }
    const std::string newDirectory = CacheDirectory(setting);
    // Prepared only when missing, so a directory the move brought along is left as it is.
    if (!std::filesystem::is_directory(newDirectory, error)) {
        PrepareCacheDirectory(newDirectory);
    }
    return setting;
}

bool ClearCache(const std::string& cacheSetting, const TConfirmClearCache& confirm) {
    const std::string directory = CacheDirectory(cacheSetting);
    std::error_code error;
    if (directory.empty() || !std::filesystem::is_directory(directory, error)) {
        return false;
    }
    if (!confirm()) {
        return false;
    }
    // The empty destination makes this a deletion. The directory is prepared again even when the
    // deletion failed, and the result reports only the deletion.
    const bool deleted = MoveOrDeleteFolder(directory, std::string()) == 0;
    PrepareCacheDirectory(directory);
    return deleted;
}
