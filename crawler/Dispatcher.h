#pragma once

#include <functional>

// The host's main thread, as the crawl engine sees it. Every write to engine state, every event
// and all page processing run on the thread that owns the dispatcher ("the main thread"); other
// threads reach it only through Synchronize and Post.
class TDispatcher {
  public:
    using TTask = std::function<void()>;

    virtual ~TDispatcher() = default;

    // Runs task on the main thread and returns once it has run; an exception thrown by task is
    // rethrown here. Called on the main thread, runs task at once. If the dispatcher has been
    // shut down, task is not run and the call returns at once.
    virtual void Synchronize(TTask task) = 0;

    // Queues task to run on the main thread later, after tasks queued before it. Any thread.
    virtual void Post(TTask task) = 0;

    // Runs task on the main thread every intervalMs milliseconds (at least 1) until StopTimer.
    // Returns the timer's id (never 0). Main thread only.
    virtual int StartTimer(int intervalMs, TTask task) = 0;

    // Stops a timer; an unknown or stopped id is ignored. Main thread only.
    virtual void StopTimer(int timerId) = 0;

    // Runs what is due now (queued tasks, synchronize requests, due timers) and returns without
    // waiting. Lets a long piece of main-thread work keep the host responsive. Main thread only.
    virtual void ProcessPending() = 0;

    // True on the thread that owns the dispatcher.
    virtual bool IsMainThread() const = 0;
};
