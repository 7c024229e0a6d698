#pragma once

#include <string>

enum class TLockState { Locked, HeldElsewhere, Unavailable };

// An exclusive advisory lock (flock) on the lock file of an index (CacheIndexLockPathOf:
// indexPath + ".lock", created 0600 when missing), so that processes sharing a cache do not
// crawl into, merge or recover the same index at once. The lock is tried once, without waiting,
// when the object is made, and held until Release() or destruction. flock locks belong to an
// open file description: a second lock object on the same index conflicts even in the same
// process. The lock file is left in place.
class TCacheIndexLock {
  public:
    explicit TCacheIndexLock(const std::string& indexPath);
    ~TCacheIndexLock();
    TCacheIndexLock(const TCacheIndexLock&) = delete;
    TCacheIndexLock& operator=(const TCacheIndexLock&) = delete;
    TCacheIndexLock(TCacheIndexLock&& other) noexcept;
    TCacheIndexLock& operator=(TCacheIndexLock&& other) noexcept;

    // Locked while the lock is held; HeldElsewhere when another holder had it; Unavailable when
    // the lock file could not be created or opened (or the file system refused the lock), and
    // once a held lock has been released.
    TLockState State() const { return StateValue; }

    // Gives the lock up now; does nothing when it is not held.
    void Release();

  private:
    int Fd = -1;
    TLockState StateValue = TLockState::Unavailable;
};
