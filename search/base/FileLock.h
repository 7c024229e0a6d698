#pragma once

#include <string>

// Opens lockPath (created 0600 when missing; a symbolic link is refused) and takes an exclusive
// advisory lock (flock) on it, waiting for it when wait, else trying once. Returns the descriptor
// that holds the lock (closing it releases the lock), or -1 with errno set: EWOULDBLOCK when,
// without wait, another open file holds the lock; the open's or flock's error otherwise. flock
// locks belong to an open file description, so two locks of one file conflict even in one
// process.
int LockFile(const std::string& lockPath, bool wait);
