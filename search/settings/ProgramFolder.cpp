/*
 * Finds the folders the program reads and writes. ProgramFolder picks one writable home from the
 * environment or the executable's location and creates it when needed. DataFolders lists the
 * candidate places for read-only data in lookup order.
 */
#include "search/settings/ProgramFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "search/base/AtomicFile.h"

namespace {

std::filesystem::path ExecutableFolder() {
    std::error_code error;
    // The link is Linux's /proc view of the running executable. When it cannot be read, the empty
    // path makes the callers skip this folder.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path UserDataFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
    if (dataHome != nullptr && *dataHome == '/') {
        return std::filesystem::path(dataHome) / "sitewend";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local" /
           "share" / "sitewend";
}

}  // namespace

std::filesystem::path ProgramFolder() {
    const char* configured = std::getenv("SITEWEND_HOME");
    if (configured != nullptr && *configured != '\0') {
        CreatePrivateFolders(configured);
        return configured;
    }
    const auto exeFolder = ExecutableFolder();
    // The executable's folder is used only when it is writable; a read-only install location falls
    // through to the user's data folder.
    if (!exeFolder.empty() && access(exeFolder.c_str(), W_OK) == 0) {
        return exeFolder;
    }
    const auto folder = UserDataFolder();
    CreatePrivateFolders(folder);
    return folder;
}

std::vector<std::filesystem::path> DataFolders() {
    std::vector<std::filesystem::path> folders;
    const auto add = [&folders](const std::filesystem::path& folder) {
        if (folder.empty()) {
            return;
        }
        const std::filesystem::path normal = folder.lexically_normal();
        // equivalent gives false when either path does not exist, so missing folders are merged
        // only when their normalized paths are equal.
        const bool known = std::any_of(folders.begin(), folders.end(), [&](const auto& seen) {
            std::error_code ignored;
            return seen == normal || std::filesystem::equivalent(seen, normal, ignored);
        });
        if (!known) {
            folders.push_back(normal);
        }
    };
    add(ProgramFolder());
    const auto exeFolder = ExecutableFolder();
    if (!exeFolder.empty()) {
        add(exeFolder);
        // An installed program lives in <prefix>/bin; its data in <prefix>/share/sitewend.
        add(exeFolder.parent_path() / "share" / "sitewend");
    }
    add(InstalledDataFolder());
    return folders;
}

std::filesystem::path InstalledDataFolder() {
    return SITEWEND_INSTALLED_DATA;
}
