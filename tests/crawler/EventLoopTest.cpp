#include "crawler/EventLoop.h"

#include <atomic>
#include <stdexcept>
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
        } catch (const std::runtime_error& error) {
            caught = std::string(error.what()) == "boom";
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
