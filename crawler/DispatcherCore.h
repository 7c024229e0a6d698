#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "crawler/Dispatcher.h"

// The part of a main-thread dispatcher that every host shares: the task queue, Synchronize
// requests and their waits (a task's exception is handed back to the waiting caller), timers,
// the error hook and shutdown. A host adds only its wake-up: WakeUp when a task is queued, and
// optionally TimerDueChanged for timers; it then calls RunNext or ProcessPending on the main
// thread. The thread that constructs the core is its main thread.
//
// Order: tasks run in the order they were queued. Before a task is taken, every timer that is
// due runs (each at most once between two tasks), so no stream of tasks can hold a due timer back
// by more than one task.
//
// A posted task or a timer task that throws is caught and reported through the error hook; the
// tasks after it run as usual. A timer does not run again while its own task runs (for instance
// a dialog's loop inside it); other timers and tasks do.
//
// While tasks remain queued after one is taken, the host's wake-up stays armed, so a task that
// never returns to the host's loop (a modal dialog inside it) holds none of the others back.
class TDispatcherCore : public TDispatcher {
  public:
    using TClock = std::chrono::steady_clock;
    // Receives the what() of a failed posted or timer task ("unknown failure" for an exception
    // that is no std::exception). Runs on the main thread; an exception it throws is dropped.
    using TErrorHook = std::function<void(const std::string& what)>;

    TDispatcherCore();
    // Shuts down. A host's destructor calls Shutdown itself first, so that no WakeUp reaches a
    // host that is half gone.
    ~TDispatcherCore() override;

    TDispatcherCore(const TDispatcherCore&) = delete;
    TDispatcherCore& operator=(const TDispatcherCore&) = delete;

    void Synchronize(TTask task) override;
    void Post(TTask task) override;
    int StartTimer(int intervalMs, TTask task) override;
    void StopTimer(int timerId) override;
    // Runs the tasks queued when the call starts (not those they queue in turn) and, before each
    // of them and after the last, the timers that are due, each once per gap.
    void ProcessPending() override;
    bool IsMainThread() const override;

    // Stops accepting work: queued and later Synchronize requests return without running their
    // tasks, queued and later posted tasks are dropped. Timers keep running. The waiting callers
    // are released through state of their own, so they touch nothing of the dispatcher after
    // being released. Any thread.
    void Shutdown();

    // Replaces the error hook; an empty hook restores the default, one line on stderr
    // ("sitewend: a task failed: <what>"). Main thread only.
    void SetErrorHook(TErrorHook hook);

  protected:
    // A task was queued: the main thread should call RunNext or ProcessPending soon. Called from
    // any thread with the core's lock held, so it must not call into the core.
    virtual void WakeUp() = 0;
    // The earliest timer now falls due at due (TClock::time_point::max() when none), as
    // NextTimerDue says; the host makes the main thread call ProcessPending then. Called on the
    // main thread whenever that time may have changed: a timer started, stopped or run, and at
    // the end of ProcessPending. A host that asks NextTimerDue before it waits needs nothing here.
    virtual void TimerDueChanged(TClock::time_point due);

    // Runs one thing that is due: the earliest due timer when one may run now, else the first
    // queued task. Returns false when nothing was due. Main thread only.
    bool RunNext();
    // When the earliest timer falls due, leaving out timers whose task runs now;
    // TClock::time_point::max() when there is none. Main thread only.
    TClock::time_point NextTimerDue() const;

  private:
    static constexpr std::uint64_t NeverRan = ~std::uint64_t{0};
    struct TSyncState;
    struct TItem {
        TTask Task;
        std::shared_ptr<TSyncState> Sync;  // set for Synchronize requests
    };
    struct TTimer {
        std::chrono::milliseconds Interval;
        TClock::time_point Due;
        std::shared_ptr<const TTask> Task;  // shared, so a run survives the timer's own stop
        // The gap it last ran in: while tasks wait, it runs again only in a later gap.
        std::uint64_t RanInGap = NeverRan;
        // Its task runs now; a ProcessPending inside the task does not run it again.
        bool Running = false;
    };

    // Queues item and wakes the host. False after Shutdown (the item is then dropped).
    bool Enqueue(TItem item);
    // Runs the earliest timer that is due now; with oncePerGap only one that has not run in this
    // gap. Returns whether one ran.
    bool RunDueTimer(bool oncePerGap);
    // Takes the first queued item and runs it; false when the queue is empty.
    bool RunOneTask();
    // Runs task, sending what it throws to the error hook.
    void RunGuarded(const TTask& task);
    void ReportFailure(const std::string& what);

    const std::thread::id MainThread;
    mutable std::mutex Mutex;  // guards Queue and IsShutDown
    std::deque<TItem> Queue;
    bool IsShutDown = false;
    // Main thread only from here on.
    std::map<int, TTimer> Timers;
    int LastTimerId = 0;
    // Counts the gaps between tasks; a new one starts with each task and each ProcessPending.
    std::uint64_t Gap = 0;
    TErrorHook ErrorHook;
};
