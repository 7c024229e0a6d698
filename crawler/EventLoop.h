#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "crawler/Dispatcher.h"

// The plain C++ main loop used by the command line and the tests: a task queue, a condition
// variable and timers. The thread that constructs it is its main thread.
class TEventLoop final : public TDispatcher {
  public:
    TEventLoop();
    // Shuts down first: threads blocked in Synchronize are released without their task running.
    ~TEventLoop() override;

    TEventLoop(const TEventLoop&) = delete;
    TEventLoop& operator=(const TEventLoop&) = delete;

    void Synchronize(TTask task) override;
    void Post(TTask task) override;
    int StartTimer(int intervalMs, TTask task) override;
    void StopTimer(int timerId) override;
    void ProcessPending() override;
    bool IsMainThread() const override;

    // Runs tasks and timers until Quit is called. Main thread only.
    void Run();
    // Makes Run return after the task in progress. Any thread.
    void Quit();
    // Runs tasks and timers until done() holds (checked after every task and timer) or timeout
    // has passed; returns whether done() held. Main thread only.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Stops accepting work: pending and later Synchronize calls return without running.
    void Shutdown();

  private:
    using TClock = std::chrono::steady_clock;
    struct TSyncState;
    struct TItem {
        TTask Task;
        std::shared_ptr<TSyncState> Sync;  // set for Synchronize requests
    };
    struct TTimer {
        std::chrono::milliseconds Interval;
        TClock::time_point Due;
        TTask Task;
    };

    // Runs one queued item or one due timer; returns false when there was nothing to run.
    bool RunOne();
    // Waits until there is work, Quit, or deadline. Main thread only.
    void WaitForWork(TClock::time_point deadline);
    TClock::time_point NextTimerDue() const;

    const std::thread::id MainThread;
    mutable std::mutex Mutex;
    std::condition_variable WorkArrived;  // only the main thread waits on it
    std::deque<TItem> Queue;
    std::map<int, TTimer> Timers;  // touched on the main thread only
    int LastTimerId = 0;
    bool QuitRequested = false;
    bool IsShutDown = false;
};
