/*
 * Reads cache files whole, with one fstat giving the size and a read loop filling it.
 * TCacheFileReader keeps a single folder descriptor, opened through OpenFolderBelow so that no
 * link below the cache directory is followed, and reopens it only when the next path's folder
 * string differs. Each file is then opened in that folder with O_NOFOLLOW. Read returns a new
 * string, ReadInto reuses the caller's buffer, and IsRegularFile only stats.
 */
#include "search/cache/CacheFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "search/base/RootedFile.h"

namespace {

// Reads the whole of the open file fd into the first bytes of buffer (grown when too small) and
// closes fd; returns the number of bytes read, nullopt when fd is not a regular file read whole.
std::optional<std::size_t> ReadOpenFileInto(int fd, std::string& buffer) {
    // A failed open arrives here as -1, so callers pass open's or openat's result straight in.
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::size_t> content;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // The size is taken once from fstat: the loop reads at most that many bytes, and any later
        // growth of the file is not read.
        const auto size = static_cast<std::size_t>(info.st_size);
        if (buffer.size() < size) {
            buffer.resize(size);
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = read(fd, buffer.data() + done, size - done);
            // n < 0 is an error and n == 0 is end of file before the expected size. Both leave
            // done below size, so the file counts as unread.
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (done == size) {
            content = size;
        }
    }
    close(fd);
    return content;
}

// The content of the open file fd, which is closed.
std::optional<std::string> ReadOpenFile(int fd) {
    std::string bytes;
    const std::optional<std::size_t> size = ReadOpenFileInto(fd, bytes);
    if (!size) {
        return std::nullopt;
    }
    bytes.resize(*size);
    return bytes;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
    return ReadOpenFile(open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// The prefix is kept as given and passed as the root of every OpenFolderBelow call.
TCacheFileReader::TCacheFileReader(std::string cacheDirPrefix)
    : CacheDirPrefix(std::move(cacheDirPrefix)) {}

// Closes the last cached folder; the reader owns that descriptor alone, hence no copying.
TCacheFileReader::~TCacheFileReader() {
    if (FolderFd >= 0) {
        close(FolderFd);
    }
}

int TCacheFileReader::FolderOf(const std::string& path, std::string& name) {
    const std::size_t slash = path.rfind('/');
    // A path with no '/' or ending in '/' names no file, and the cached folder is left untouched.
    if (slash == std::string::npos || slash + 1 == path.size()) {
        return -1;
    }
    name.assign(path, slash + 1);
    // A path whose only slash is the first keeps "/" as its folder rather than an empty string:
    // "/a" gives folder "/" and name "a".
    const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
    // The descriptor is reused only for the same folder string. A failed open leaves FolderFd at
    // -1, so the next call tries that folder again.
    if (FolderFd < 0 || folder != FolderPath) {
        if (FolderFd >= 0) {
            close(FolderFd);
        }
        FolderPath.assign(folder);
        // Without create, a missing folder gives -1 rather than being made.
        FolderFd = OpenFolderBelow(CacheDirPrefix, FolderPath, false);
    }
    return FolderFd;
}

std::optional<std::string> TCacheFileReader::Read(const std::string& path) {
    std::string name;
    const int folder = FolderOf(path, name);
    if (folder < 0) {
        return std::nullopt;
    }
    // O_NOFOLLOW makes openat fail on a link at the file itself, which then reads as nothing.
    return ReadOpenFile(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<std::string_view> TCacheFileReader::ReadInto(const std::string& path,
                                                           std::string& buffer) {
    std::string name;
    const int folder = FolderOf(path, name);
    if (folder < 0) {
        return std::nullopt;
    }
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const std::optional<std::size_t> size = ReadOpenFileInto(fd, buffer);
    if (!size) {
        return std::nullopt;
    }
    // The view covers only the file's size, since buffer may still be longer from an earlier,
    // bigger file.
    return std::string_view(buffer.data(), *size);
}

bool TCacheFileReader::IsRegularFile(const std::string& path) {
    std::string name;
    const int folder = FolderOf(path, name);
    struct stat info {};
    // folder < 0 stops the test before fstatat; AT_SYMLINK_NOFOLLOW makes a link at the file
    // report as a link, never as the regular file it points to.
    return folder >= 0 && fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}
