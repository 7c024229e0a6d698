/*
 * Writes files so that readers see either the old or the new content. WriteFileAtomicallyAt
 * creates a hidden temporary name beside the target with O_EXCL, sets its mode, writes it with
 * WriteAll, flushes and closes it, then renames it over the target, removing the temporary on any
 * failure. WriteFileAtomically opens the target's folder and delegates to it. CreatePrivateFolders
 * builds a missing folder chain part by part.
 */
#include "search/base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace {

// Six random letters and digits for a temporary name.
std::string RandomSuffix() {
    // 62 letters and digits plus the terminating NUL, so sizeof Letters - 2 = 61 is the last
    // letter's index.
    static constexpr char Letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread, seeded once, so threads never share its state.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string suffix(6, 'x');
    for (char& c : suffix) {
        c = Letters[pick(generator)];
    }
    return suffix;
}

}  // namespace

bool WriteAll(int fd, std::string_view content) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so EIO is set to keep the promise of errno on
            // false.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFileAtomicallyAt(int folderFd, const std::string& name, std::string_view content,
                           bool ownerOnly) {
    std::string temporary;
    int fd = -1;
    // Up to 100 names are tried; only EEXIST (the name is taken) retries, any other error ends at
    // once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = "." + name + "." + RandomSuffix();
        fd = openat(folderFd, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    // Every name tried was taken; errno is still EEXIST from the last openat.
    if (fd < 0) {
        return false;
    }
    // The umask may have taken bits away; the file is exactly 0600, or 0644 less the umask.
    mode_t mode = 0600;
    if (!ownerOnly) {
        // The umask can only be read by setting it, so it is set to 0 and restored at once; with
        // umask 022 the mode is 0644, with 077 it is 0600.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0644 & ~mask;
    }
    // The chain stops at the first failure, yet close always runs and its failure fails the write
    // too; fsync precedes the rename so the name never points at content not yet on disk.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, content);
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0) {
        return true;
    }
    // errno is saved across unlinkat so the caller sees the failing step's error.
    const int error = errno;
    unlinkat(folderFd, temporary.c_str(), 0);
    errno = error;
    return false;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         bool ownerOnly) {
    // A bare file name has no parent, so its folder is the current one.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return false;
    }
    const bool ok = WriteFileAtomicallyAt(folderFd, path.filename().string(), content, ownerOnly);
    const int error = errno;
    close(folderFd);
    errno = error;
    return ok;
}

bool CreatePrivateFolders(const std::filesystem::path& folder) {
    std::error_code error;
    // An existing folder returns at once and keeps its mode.
    if (std::filesystem::is_directory(folder, error)) {
        return true;
    }
    std::filesystem::path current;
    for (const std::filesystem::path& part : folder) {
        current /= part;
        // For "/a/b/" the parts are "/", "a", "b" and "": the root, empty, "." and ".." parts are
        // appended to current but never created.
        if (part.empty() || part == current.root_path() || part == "." || part == "..") {
            continue;
        }
        // mkdir failures are ignored here; the final is_directory check decides the result.
        if (mkdir(current.c_str(), 0700) == 0) {
            // The umask may have taken bits away; a new private folder is exactly 0700.
            chmod(current.c_str(), 0700);
        }
    }
    return std::filesystem::is_directory(folder, error);
}
