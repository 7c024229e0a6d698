/*
 * Holds one flock on an index's lock file per object. A move hands the descriptor over and leaves
 * the source Unavailable with -1, so only one object ever closes it.
 */
#include "search/cache/CacheIndexLock.h"

#include <unistd.h>

#include <cerrno>

#include "search/base/FileLock.h"
#include "search/cache/PageCache.h"

TCacheIndexLock::TCacheIndexLock(const std::string& indexPath)
    : Fd(LockFile(CacheIndexLockPathOf(indexPath), false)) {
    if (Fd >= 0) {
        StateValue = TLockState::Locked;
    } else if (errno == EWOULDBLOCK) {
        StateValue = TLockState::HeldElsewhere;
    }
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
        // The lock held now is given up before taking other's, so assigning never leaks a
        // descriptor.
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
