#include "crawler/EventLoop.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(EventLoop, SynchronizeFromManyThreadsRunsEveryTaskOnTheMainThreadBeforeReturning) {
    TEventLoop loop;
    constexpr int threadCount = 8;
    constexpr int callsPerThread = 200;
    int counter = 0;  // deliberately not atomic: only the main thread may touch it
    bool allOnMain = true;
    std::atomic<int> finishedThreads{0};
    std::atomic<bool> sawOwnWrite{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < callsPerThread; ++i) {
                int seen = -1;
                loop.Synchronize([&] {
                    allOnMain = allOnMain && loop.IsMainThread();
                    seen = ++counter;
                });
                // The task has run by the time Synchronize returns.
                if (seen <= 0) {
                    sawOwnWrite = false;
                }
            }
            ++finishedThreads;
        });
    }
    EXPECT_TRUE(loop.RunUntil([&] { return finishedThreads == threadCount; }, 30s));
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, threadCount * callsPerThread);
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(sawOwnWrite);
}

TEST(EventLoop, SynchronizeOnTheMainThreadRunsAtOnceAndExceptionsReachTheCaller) {
    TEventLoop loop;
    bool ran = false;
    loop.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);

    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            loop.Synchronize([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            // The exception object is not read here: its reference count lives in the
            // uninstrumented C++ runtime, so ThreadSanitizer would take a read of it and the
            // main thread's release of it for a race.
            caught = true;
        }
    });
    EXPECT_TRUE(loop.RunUntil([&] { return caught.load(); }, 10s));
    worker.join();
}

TEST(EventLoop, PostedTasksRunInOrderAndWakeAWaitingLoop) {
    TEventLoop loop;
    std::vector<int> order;
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        for (int i = 0; i < 5; ++i) {
            loop.Post([&order, i] { order.push_back(i); });
        }
    });
    EXPECT_TRUE(loop.RunUntil([&] { return order.size() == 5; }, 10s));
    poster.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(EventLoop, TimersRepeatUntilStoppedEvenFromTheirOwnTask) {
    TEventLoop loop;
    int fast = 0;
    int selfStopping = 0;
    int selfStoppingId = 0;
    const int fastId = loop.StartTimer(2, [&] { ++fast; });
    selfStoppingId = loop.StartTimer(1, [&] {
        if (++selfStopping == 3) {
            loop.StopTimer(selfStoppingId);
        }
    });
    EXPECT_NE(fastId, 0);
    EXPECT_NE(fastId, selfStoppingId);
    EXPECT_TRUE(loop.RunUntil([&] { return fast >= 10; }, 10s));
    EXPECT_EQ(selfStopping, 3);

    loop.StopTimer(fastId);
    const int stoppedAt = fast;
    loop.RunUntil([] { return false; }, 30ms);
    EXPECT_EQ(fast, stoppedAt);
    loop.StopTimer(12345);  // unknown ids are ignored
}

TEST(EventLoop, ProcessPendingRunsWhatIsDueWithoutWaitingForWhatTasksQueueAgain) {
    TEventLoop loop;
    int runs = 0;
    std::function<void()> requeue = [&] {
        ++runs;
        loop.Post(requeue);
    };
    loop.Post(requeue);
    loop.ProcessPending();
    EXPECT_EQ(runs, 1);
    loop.ProcessPending();
    EXPECT_EQ(runs, 2);
}

TEST(EventLoop, RunReturnsAfterQuitFromAnotherThread) {
    TEventLoop loop;
    int ticks = 0;
    loop.StartTimer(1, [&] { ++ticks; });
    std::thread quitter([&] {
        std::this_thread::sleep_for(30ms);
        loop.Quit();
    });
    loop.Run();
    quitter.join();
    EXPECT_GT(ticks, 0);
}

TEST(EventLoop, ShutdownReleasesBlockedCallersWithoutRunningTheirTasks) {
    auto loop = std::make_unique<TEventLoop>();
    std::atomic<bool> returned{false};
    bool ran = false;
    std::thread worker([&] {
        loop->Synchronize([&] { ran = true; });
        returned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned);  // nobody runs the loop, so the caller waits
    loop->Shutdown();
    worker.join();
    EXPECT_FALSE(ran);
    loop->Synchronize([&] { ran = true; });  // on the main thread it still runs at once
    EXPECT_TRUE(ran);
}

TEST(EventLoop, DestroyingTheLoopReleasesBlockedCallersWithoutRunningTheirTasks) {
    auto loop = std::make_unique<TEventLoop>();
    constexpr int callerCount = 4;
    std::atomic<int> ran{0};
    std::atomic<int> returned{0};
    std::vector<std::thread> callers;
    // The callers hold the loop's address, not the owner that is reset under them.
    TEventLoop* const target = loop.get();
    for (int i = 0; i < callerCount; ++i) {
        callers.emplace_back([&, target] {
            target->Synchronize([&] { ++ran; });
            ++returned;
        });
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(returned, 0);  // nobody runs the loop, so the callers wait
    // The released callers wake after the loop is gone; they must not touch it.
    loop.reset();
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(returned, callerCount);
    EXPECT_EQ(ran, 0);
}

namespace {

// What a failing task throws, and what the error hook receives for it.
struct TThrowCase {
    const char* Name;
    std::function<void()> Throw;
    std::string Reported;
};

const TThrowCase ThrowCases[] = {
    {"std::exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
    {"anything else", [] { throw 42; }, "unknown failure"},
};

}  // namespace

TEST(EventLoop, AThrowingPostedTaskIsReportedAndTheTasksAfterItStillRun) {
    for (const TThrowCase& test : ThrowCases) {
        SCOPED_TRACE(test.Name);
        // Through ProcessPending and through the loop that waits for work.
        for (const bool waiting : {false, true}) {
            SCOPED_TRACE(waiting ? "RunUntil" : "ProcessPending");
            TEventLoop loop;
            std::vector<std::string> reports;
            loop.SetErrorHook([&](const std::string& what) { reports.push_back(what); });
            std::vector<int> order;
            loop.Post(test.Throw);
            loop.Post([&] { order.push_back(1); });
            loop.Post([&] { order.push_back(2); });
            if (waiting) {
                EXPECT_TRUE(loop.RunUntil([&] { return order.size() == 2; }, 10s));
            } else {
                loop.ProcessPending();
            }
            EXPECT_EQ(order, (std::vector<int>{1, 2}));
            EXPECT_EQ(reports, std::vector<std::string>{test.Reported});
        }
    }
}

TEST(EventLoop, AThrowingTimerTaskIsReportedAndKeepsItsTimer) {
    TEventLoop loop;
    int reports = 0;
    loop.SetErrorHook([&](const std::string& what) {
        EXPECT_EQ(what, "tick failed");
        ++reports;
    });
    int runs = 0;
    loop.StartTimer(1, [&] {
        ++runs;
        throw std::runtime_error("tick failed");
    });
    EXPECT_TRUE(loop.RunUntil([&] { return runs >= 3; }, 10s));
    EXPECT_EQ(reports, runs);
}

TEST(EventLoop, WithoutAHookAFailedTaskIsOneLineOnStandardError) {
    TEventLoop loop;
    bool after = false;
    loop.Post([] { throw std::runtime_error("disk full"); });
    loop.Post([&] { after = true; });
    ::testing::internal::CaptureStderr();
    loop.ProcessPending();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sitewend: a task failed: disk full\n");
    EXPECT_TRUE(after);
}

TEST(EventLoop, ASynchronizeFailureGoesToItsCallerNotToTheHook) {
    TEventLoop loop;
    int reports = 0;
    loop.SetErrorHook([&](const std::string&) { ++reports; });
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            loop.Synchronize([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(loop.RunUntil([&] { return caught.load(); }, 10s));
    worker.join();
    EXPECT_EQ(reports, 0);
}

TEST(EventLoop, ADueTimerRunsBetweenTasksThatKeepComing) {
    // A task that re-posts itself for ever, as a long piece of work in slices does.
    struct TEndlessWork {
        explicit TEndlessWork(TEventLoop& loop) : Loop(loop) {
            Loop.Post([this] { Slice(); });
        }
        void Slice() {
            ++Slices;
            Loop.Post([this] { Slice(); });
        }
        TEventLoop& Loop;
        int Slices = 0;
    };

    {
        SCOPED_TRACE("RunUntil");
        TEventLoop loop;
        TEndlessWork work(loop);
        bool fired = false;
        // Counts only once the work runs: a slow start may find the timer due before any task.
        loop.StartTimer(20, [&] { fired = fired || work.Slices > 0; });
        EXPECT_TRUE(loop.RunUntil([&] { return fired; }, 10s));
        EXPECT_GT(work.Slices, 0);
    }
    {
        SCOPED_TRACE("Run");
        TEventLoop loop;
        TEndlessWork work(loop);
        bool fired = false;
        loop.StartTimer(20, [&] {
            if (work.Slices > 0) {
                fired = true;
                loop.Quit();
            }
        });
        // Ends a Run whose timer never comes, so that the failure shows instead of a hang.
        std::mutex mutex;
        std::condition_variable ended;
        bool runReturned = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!ended.wait_for(lock, 10s, [&] { return runReturned; })) {
                loop.Quit();
            }
        });
        loop.Run();
        {
            std::lock_guard lock(mutex);
            runReturned = true;
        }
        ended.notify_one();
        watchdog.join();
        EXPECT_TRUE(fired);
        EXPECT_GT(work.Slices, 0);
    }
}

TEST(EventLoop, ProcessPendingRunsDueTimersBeforeEachTask) {
    TEventLoop loop;
    std::vector<std::string> order;
    loop.StartTimer(1, [&] { order.push_back("timer"); });
    std::this_thread::sleep_for(5ms);
    for (int i = 0; i < 3; ++i) {
        loop.Post([&order] {
            order.push_back("task");
            // Longer than the timer's interval: the timer is due again after every task.
            std::this_thread::sleep_for(3ms);
        });
    }
    loop.ProcessPending();
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "task", "timer", "task", "timer", "task",
                                               "timer"}));
}

TEST(EventLoop, ATimerDoesNotRunAgainInsideItsOwnTaskButOthersDo) {
    TEventLoop loop;
    int outer = 0;
    int reentered = 0;
    int otherInside = 0;
    bool inside = false;
    const int outerId = loop.StartTimer(1, [&] {
        ++outer;
        if (inside) {
            ++reentered;
            return;
        }
        inside = true;
        // Both timers are due again when the work inside the task lets the loop run.
        std::this_thread::sleep_for(5ms);
        loop.ProcessPending();
        inside = false;
    });
    loop.StartTimer(1, [&] { otherInside += inside ? 1 : 0; });
    EXPECT_TRUE(loop.RunUntil([&] { return outer >= 3; }, 10s));
    loop.StopTimer(outerId);
    EXPECT_EQ(reentered, 0);
    EXPECT_GT(otherInside, 0);
}
