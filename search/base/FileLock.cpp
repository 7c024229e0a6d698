/*
 * Takes an exclusive flock on a lock file, retrying interrupted calls and closing the file again
 * when no lock is taken.
 */
#include "search/base/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

int LockFile(const std::string& lockPath, bool wait) {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return -1;
    }
    int result = 0;
    do {
        result = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // close may change errno, so flock's error is restored for the caller.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
