/*
 * Opens, reads, writes, replaces, stats and removes files whose paths must lie below a root,
 * without following symbolic links below it. RelativeOf checks the path as text against the
 * trimmed root and rejects "." and ".." parts; OpenParentBelow splits off the last name;
 * WalkFolders opens the root and descends part by part with openat and O_NOFOLLOW, optionally
 * creating folders 0700 and tightening modes. Each operation then acts on the name relative to the
 * parent's descriptor, which it closes. Failures go through Fail, which fills TRootedError, sets
 * errno and returns -1.
 */
#include "search/base/RootedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "search/base/AtomicFile.h"

namespace {

// The root without its trailing '/' ("/" stays).
std::string_view RootOf(const std::string& root) {
    std::string_view trimmed(root);
    // "/r//" gives "/r"; "/" and "" stay as they are.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.remove_suffix(1);
    }
    return trimmed;
}

// error may be null; the -1 lets callers return Fail directly.
int Fail(TRootedError* error, std::string_view path, int number) {
    if (error != nullptr) {
        error->Path.assign(path);
        error->Number = number;
    }
    errno = number;
    return -1;
}

// The part of path below root ("" for the root itself), or nullopt when path is not below root
// or climbs with "." or "..".
std::optional<std::string_view> RelativeOf(std::string_view root, std::string_view path) {
    // The test is textual: root "/r" and path "/rx" share the prefix, and the next check rejects
    // the rest "x" for not starting with '/'.
    if (path.size() < root.size() || path.substr(0, root.size()) != root) {
        return std::nullopt;
    }
    std::string_view relative = path.substr(root.size());
    if (!relative.empty() && root != "/" && relative.front() != '/') {
        return std::nullopt;
    }
    // Leading slashes go, so "/r//a" gives "a"; an empty result means the root itself.
    while (!relative.empty() && relative.front() == '/') {
        relative.remove_prefix(1);
    }
    for (std::size_t begin = 0; begin < relative.size();) {
        std::size_t end = relative.find('/', begin);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        const std::string_view part = relative.substr(begin, end - begin);
        // Only whole parts are rejected: "a/./b" fails, "a/.../b" and empty parts from "//" pass.
        if (part == "." || part == "..") {
            return std::nullopt;
        }
        begin = end + 1;
    }
    return relative;
}

// The error of an open of name in folder that was refused: ELOOP when name is a symbolic link
// (O_NOFOLLOW with O_DIRECTORY may tell ENOTDIR instead), else number.
int RefusalOf(int folder, const char* name, int number) {
    // fstatat without following looks at the entry itself; only ENOTDIR and ELOOP are rewritten.
    struct stat status {};
    if ((number == ENOTDIR || number == ELOOP) &&
        fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        return ELOOP;
    }
    return number;
}

// Opens the folder relative (parts separated by '/', empty parts skipped) below the open root
// folder; see OpenFolderBelow. root names the root in errors.
int WalkFolders(std::string_view root, std::string_view relative, bool create, bool tighten,
                TRootedError* error) {
    // An empty root means the current folder; the root itself is opened without O_NOFOLLOW, so
    // only parts below it are held to no links.
    const std::string rootText(root.empty() ? std::string_view(".") : root);
    int fd = open(rootText.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create && CreatePrivateFolders(rootText)) {
        fd = open(rootText.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        return Fail(error, rootText, errno);
    }
    // walked names the failing part in errors: root "/r" and "a/b" failing at b gives "/r/a/b".
    std::string walked(root);
    for (std::size_t begin = 0; begin < relative.size();) {
        std::size_t end = relative.find('/', begin);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        const std::string part(relative.substr(begin, end - begin));
        begin = end + 1;
        if (part.empty()) {
            continue;
        }
        walked += (walked.empty() || walked.back() == '/' ? "" : "/") + part;
        constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = openat(fd, part.c_str(), Flags);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is accepted because the entry may have appeared since the first open; the
            // second open decides whether it is a usable folder.
            if (mkdirat(fd, part.c_str(), 0700) == 0 || errno == EEXIST) {
                next = openat(fd, part.c_str(), Flags);
            }
        }
        if (next < 0) {
            // The refusal is worked out before close, which may change errno.
            const int number = RefusalOf(fd, part.c_str(), errno);
            close(fd);
            return Fail(error, walked, number);
        }
        // The parent closes only once the child is open, so each step holds one descriptor; the
        // returned one belongs to the caller.
        close(fd);
        fd = next;
        struct stat status {};
        // A new folder lost bits to the umask, an old one may have more than its owner's.
        if (tighten && fstat(fd, &status) == 0 && (status.st_mode & 07777) != 0700) {
            fchmod(fd, 0700);
        }
    }
    return fd;
}

// The folder of path below root opened (see OpenFolderBelow) and the name of path's last part.
int OpenParentBelow(const std::string& root, const std::string& path, bool create, bool tighten,
                    std::string& name, TRootedError* error) {
    const std::string_view trimmedRoot = RootOf(root);
    const std::optional<std::string_view> relative = RelativeOf(trimmedRoot, path);
    // A path equal to the root, or ending in '/', names no file and gives EINVAL.
    if (!relative || relative->empty() || relative->back() == '/') {
        return Fail(error, path, EINVAL);
    }
    const std::size_t slash = relative->rfind('/');
    // Root "/r" and path "/r/a/b.txt" give name "b.txt" and folder "a"; "/r/b.txt" gives folder
    // "", so the root's descriptor is returned.
    name.assign(slash == std::string_view::npos ? *relative : relative->substr(slash + 1));
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : relative->substr(0, slash);
    return WalkFolders(trimmedRoot, folder, create, tighten, error);
}

}  // namespace

std::string TRootedError::Text() const {
    // Path, a colon and the system's message for Number.
    return Path + ": " + std::strerror(Number);
}

int OpenFolderBelow(const std::string& root, const std::string& path, bool create,
                    TRootedError* error) {
    const std::string_view trimmedRoot = RootOf(root);
    const std::optional<std::string_view> relative = RelativeOf(trimmedRoot, path);
    if (!relative) {
        return Fail(error, path, EINVAL);
    }
    // create also tightens, so only a creating open changes folder modes; a path equal to the root
    // opens the root.
    return WalkFolders(trimmedRoot, *relative, create, create, error);
}

int OpenFileBelow(const std::string& root, const std::string& path, int flags, mode_t mode,
                  TRootedError* error) {
    std::string name;
    // O_CREAT in flags decides both whether missing folders are made and whether folder modes are
    // tightened.
    const int folder =
        OpenParentBelow(root, path, (flags & O_CREAT) != 0, (flags & O_CREAT) != 0, name, error);
    if (folder < 0) {
        return -1;
    }
    // O_NOFOLLOW refuses a link as the last part; RefusalOf reports it as ELOOP.
    const int fd = openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    const int number = fd < 0 ? RefusalOf(folder, name.c_str(), errno) : 0;
    close(folder);
    if (fd < 0) {
        return Fail(error, path, number);
    }
    return fd;
}

std::optional<std::string> ReadFileBelow(const std::string& root, const std::string& path,
                                         TRootedError* error, std::optional<std::size_t> maxBytes) {
    const int fd = OpenFileBelow(root, path, O_RDONLY, 0, error);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> content;
    struct stat status {};
    // Only regular files are read; a folder or device fails with EINVAL.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        std::size_t size = static_cast<std::size_t>(status.st_size);
        // The size comes from fstat, capped by maxBytes; a file that grows afterwards is read only
        // up to that size.
        if (maxBytes && *maxBytes < size) {
            size = *maxBytes;
        }
        std::string bytes(size, '\0');
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = read(fd, bytes.data() + done, size - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        // Without maxBytes a short read gives nullopt; with it, whatever was read is returned.
        if (done == size || maxBytes) {
            content = std::move(bytes);
        }
    } else {
        Fail(error, path, EINVAL);
    }
    close(fd);
    return content;
}

bool StatBelow(const std::string& root, const std::string& path, struct stat& status) {
    std::string name;
    // Nothing is created or tightened and no error is reported; a link as the last part is
    // described itself, not its target.
    const int folder = OpenParentBelow(root, path, false, false, name, nullptr);
    if (folder < 0) {
        return false;
    }
    const bool ok = fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    close(folder);
    return ok;
}

bool WriteFileBelow(const std::string& root, const std::string& path, std::string_view content,
                    TRootedError* error) {
    std::string name;
    const int folder = OpenParentBelow(root, path, true, true, name, error);
    if (folder < 0) {
        return false;
    }
    constexpr int Flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    // The file is truncated in place, so unlike ReplaceFileBelow a reader can see partial content.
    int fd = openat(folder, name.c_str(), Flags, 0600);
    // A link as the last part is removed and a regular file created in its place.
    if (fd < 0 && RefusalOf(folder, name.c_str(), errno) == ELOOP &&
        unlinkat(folder, name.c_str(), 0) == 0) {
        fd = openat(folder, name.c_str(), Flags, 0600);
    }
    // errno is saved before close(folder) may change it.
    const int openError = errno;
    close(folder);
    if (fd < 0) {
        Fail(error, path, openError);
        return false;
    }
    // A file written before it was private keeps its mode through O_TRUNC.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, content);
    // A failure that left errno at 0 is reported as EIO; when only close fails, its errno is used.
    const int writeError = ok ? 0 : (errno != 0 ? errno : EIO);
    ok = close(fd) == 0 && ok;
    if (!ok) {
        Fail(error, path, writeError != 0 ? writeError : errno);
    }
    return ok;
}

bool ReplaceFileBelow(const std::string& root, const std::string& path, std::string_view content,
                      TRootedError* error) {
    std::string name;
    // Existing folders are tightened but none created; the file becomes 0600, and the rename
    // replaces a link at name instead of writing through it.
    const int folder = OpenParentBelow(root, path, false, true, name, error);
    if (folder < 0) {
        return false;
    }
    const bool ok = WriteFileAtomicallyAt(folder, name, content);
    const int number = errno;
    close(folder);
    if (!ok) {
        Fail(error, path, number);
    }
    return ok;
}

bool RemoveFileBelow(const std::string& root, const std::string& path, TRootedError* error) {
    std::string name;
    const int folder = OpenParentBelow(root, path, false, false, name, error);
    if (folder < 0) {
        // A missing folder counts as success, since nothing is left to remove; any other failure
        // is reported.
        return errno == ENOENT;
    }
    // A missing file also succeeds; flags 0 means a folder is never removed and fails instead.
    const bool ok = unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
    const int number = errno;
    close(folder);
    if (!ok) {
        Fail(error, path, number);
    }
    return ok;
}
