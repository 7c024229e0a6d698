#include "search/cache/CacheFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The content of the open file fd, which is closed.
std::optional<std::string> ReadOpenFile(int fd) {
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> content;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (done == bytes.size()) {
            content = std::move(bytes);
        }
    }
    close(fd);
    return content;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
    return ReadOpenFile(open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TCacheFileReader::~TCacheFileReader() {
    if (FolderFd >= 0) {
        close(FolderFd);
    }
}

int TCacheFileReader::FolderOf(const std::string& path, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        return -1;
    }
    name.assign(path, slash + 1);
    const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
    if (FolderFd < 0 || folder != FolderPath) {
        if (FolderFd >= 0) {
            close(FolderFd);
        }
        FolderPath.assign(folder);
        FolderFd = open(FolderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return FolderFd;
}

std::optional<std::string> TCacheFileReader::Read(const std::string& path) {
    std::string name;
    const int folder = FolderOf(path, name);
    if (folder < 0) {
        return ReadWholeFile(path);
    }
    return ReadOpenFile(openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC));
}

bool TCacheFileReader::IsRegularFile(const std::string& path) {
    std::string name;
    const int folder = FolderOf(path, name);
    struct stat info {};
    const int status =
        folder < 0 ? stat(path.c_str(), &info) : fstatat(folder, name.c_str(), &info, 0);
    return status == 0 && S_ISREG(info.st_mode);
}
