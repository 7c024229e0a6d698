#include "search/base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         bool ownerOnly) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        return false;
    }
    const mode_t mode = ownerOnly ? 0600 : 0644;
    if (!ownerOnly) {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, mode & ~mask);
    }
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        ok = n > 0;
        written += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(pattern.c_str(), path.c_str()) == 0) {
        return true;
    }
    unlink(pattern.c_str());
    return false;
}

bool CreatePrivateFolders(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return true;
    }
    std::filesystem::path current;
    for (const std::filesystem::path& part : folder) {
        current /= part;
        if (part.empty() || part == current.root_path() || part == "." || part == "..") {
            continue;
        }
        if (mkdir(current.c_str(), 0700) == 0) {
            // The umask may have taken bits away; a new private folder is exactly 0700.
            chmod(current.c_str(), 0700);
        }
    }
    return std::filesystem::is_directory(folder, error);
}
