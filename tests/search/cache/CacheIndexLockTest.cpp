/*
 * Tests TCacheIndexLock, the lock kept in a file beside a cache index. One holder gets Locked, and
 * a second holder, in this process or in a forked child, gets HeldElsewhere. Unavailable is
 * reported when no lock file can be made. Release, destruction and move construction or assignment
 * hand the lock on, and a killed process's lock is free again. Child processes take the lock and
 * send the state they got back through a pipe before waiting to be killed.
 */
#include "search/cache/CacheIndexLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "search/cache/PageCache.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class CacheIndexLockTest : public ::testing::Test {
  protected:
    // Forks a child that takes the lock, reports its state through a pipe and then waits to be
    // killed. Returns the child's id and the state it got.
    std::pair<pid_t, TLockState> ChildHoldingTheLock() {
        // report[0] is the reading end and report[1] the writing end. Each side closes the end it
        // does not use, so the parent's read returns the child's byte, or 0 bytes if the child
        // exits without writing.
        int report[2];
        EXPECT_EQ(pipe(report), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(report[0]);
            const TCacheIndexLock lock(IndexPath);
            // The state crosses the pipe as one byte cast from TLockState and is cast back by the
            // parent.
            const char state = static_cast<char>(lock.State());
            if (write(report[1], &state, 1) != 1) {
                _exit(1);
            }
            // The child holds the lock only by staying alive; pause waits for a signal, and the
            // parent's SIGKILL ends it with no destructor run.
            for (;;) {
                pause();
            }
        }
        close(report[1]);
        // Starting from Unavailable means a failed read reports no lock rather than an unset byte.
        char state = static_cast<char>(TLockState::Unavailable);
        EXPECT_EQ(read(report[0], &state, 1), 1);
        close(report[0]);
        return {child, static_cast<TLockState>(state)};
    }

    TTempFolder Folder{"sitewend-lock"};
    std::string IndexPath = (Folder / "index.html.txt").string();
};

TEST_F(CacheIndexLockTest, OneHolderAtATimeWithinAProcess) {
    auto first = std::make_unique<TCacheIndexLock>(IndexPath);
    EXPECT_EQ(first->State(), TLockState::Locked);
    const std::string lockPath = CacheIndexLockPathOf(IndexPath);
    EXPECT_EQ(lockPath, IndexPath + ".lock");
    struct stat status {};
    ASSERT_EQ(stat(lockPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);

    // A second lock on the same index in the same process is refused while the first is held.
    EXPECT_EQ(TCacheIndexLock(IndexPath).State(), TLockState::HeldElsewhere);
    // Another index has its own lock.
    EXPECT_EQ(TCacheIndexLock(IndexPath + "2").State(), TLockState::Locked);

    first->Release();
    EXPECT_NE(first->State(), TLockState::Locked);
    const TCacheIndexLock second(IndexPath);
    EXPECT_EQ(second.State(), TLockState::Locked);
    first.reset();  // releasing twice leaves the other holder's lock alone
    EXPECT_EQ(TCacheIndexLock(IndexPath).State(), TLockState::HeldElsewhere);
}

TEST_F(CacheIndexLockTest, DestructionAndMovesHandOverTheLock) {
    {
        const TCacheIndexLock scoped(IndexPath);
        ASSERT_EQ(scoped.State(), TLockState::Locked);
    }
    // Move construction from a temporary keeps the lock after the temporary is destroyed.
    TCacheIndexLock moved(TCacheIndexLock{IndexPath});
    EXPECT_EQ(moved.State(), TLockState::Locked);
    // Holds the lock of the second index until the move assignment below replaces it.
    TCacheIndexLock target(IndexPath + "2");
    target = std::move(moved);
    EXPECT_EQ(target.State(), TLockState::Locked);
    EXPECT_EQ(TCacheIndexLock(IndexPath).State(), TLockState::HeldElsewhere);
    // The lock target held before the move assignment was given up.
    EXPECT_EQ(TCacheIndexLock(IndexPath + "2").State(), TLockState::Locked);
    target.Release();
    EXPECT_EQ(TCacheIndexLock(IndexPath).State(), TLockState::Locked);
}

TEST_F(CacheIndexLockTest, ALockHeldByAnotherProcessIsHeldElsewhereUntilItDies) {
    const auto [child, childState] = ChildHoldingTheLock();
    ASSERT_GT(child, 0);
    EXPECT_EQ(childState, TLockState::Locked);

    EXPECT_EQ(TCacheIndexLock(IndexPath).State(), TLockState::HeldElsewhere);

    // SIGKILL allows no cleanup in the child, so the lock is freed only by the process ending.
    // waitpid makes sure it has ended before the next attempt.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(TCacheIndexLock(IndexPath).State(), TLockState::Locked);
}

TEST_F(CacheIndexLockTest, AProcessFindsTheLockThisOneHolds) {
    const TCacheIndexLock lock(IndexPath);
    ASSERT_EQ(lock.State(), TLockState::Locked);
    const auto [child, childState] = ChildHoldingTheLock();
    ASSERT_GT(child, 0);
    // A forked child does not share the parent's hold: taking the lock while the parent holds it
    // reports HeldElsewhere.
    EXPECT_EQ(childState, TLockState::HeldElsewhere);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(CacheIndexLockTest, NoLockFileMeansUnavailable) {
    for (const std::string& indexPath :
         {(Folder / "missing/index.txt").string(), (Folder / "file/index.txt").string()}) {
        SCOPED_TRACE(indexPath);
        // Written again each round. The second path runs through this file where a folder is
        // needed; the first runs through a folder that does not exist.
        WriteFile(Folder / "file", "a file, not a folder");
        const TCacheIndexLock lock(indexPath);
        EXPECT_EQ(lock.State(), TLockState::Unavailable);
        // An unavailable lock leaves no lock file behind.
        EXPECT_FALSE(fs::exists(CacheIndexLockPathOf(indexPath)));
    }
}

}  // namespace
