/*
 * Takes an exclusive, non-blocking flock on the lock file of a cache index and keeps it as long as
 * the descriptor stays open. The constructor opens or creates the file and tries the lock once,
 * recording whether it got the lock, another process holds it, or it failed. A move hands the
 * descriptor over. Release or destruction closes it, which frees the lock.
 */
#include "search/CacheIndexLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "search/PageCache.h"

TCacheIndexLock::TCacheIndexLock(const std::string& indexPath) {
    Fd = open(CacheIndexLockPathOf(indexPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
              0600);
    if (Fd < 0) {
        return;
    }
    int result = 0;
    do {
        // The attempt is repeated only when a signal interrupted it; any other failure ends it.
        result = flock(Fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        StateValue = TLockState::Locked;
        return;
    }
    // EWOULDBLOCK means another open file description holds the lock; any other errno gives
    // Unavailable, and the descriptor is closed in both cases.
    StateValue = errno == EWOULDBLOCK ? TLockState::HeldElsewhere : TLockState::Unavailable;
    close(Fd);
    Fd = -1;
}

TCacheIndexLock::~TCacheIndexLock() {
    Release();
}

TCacheIndexLock::TCacheIndexLock(TCacheIndexLock&& other) noexcept
    : Fd(other.Fd), StateValue(other.StateValue) {
    other.Fd = -1;
    other.StateValue = TLockState::Unavailable;
}

TCacheIndexLock& TCacheIndexLock::operator=(TCacheIndexLock&& other) noexcept {
    if (this != &other) {
        Release();
        Fd = other.Fd;
        StateValue = other.StateValue;
        other.Fd = -1;
        other.StateValue = TLockState::Unavailable;
    }
    return *this;
}

void TCacheIndexLock::Release() {
    if (Fd >= 0) {
        // Closing the only descriptor of the open file description releases the lock.
        close(Fd);
        Fd = -1;
        StateValue = TLockState::Unavailable;
    }
}
