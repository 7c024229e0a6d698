#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "crawler/Dispatcher.h"

class QTimer;

// The main-thread dispatcher of the window: tasks and timers run inside Qt's event loop of the
// thread that constructs it. Other threads queue work under a lock and wake the loop with one
// queued call; the main thread runs the queue there. ProcessPending runs the queue and lets Qt
// deliver what is due (timers, queued calls) but no user input, so a wait inside a handler
// cannot start another handler from a click.
class TQtDispatcher final : public QObject, public TDispatcher {
  public:
    TQtDispatcher();
    // Shuts down first: threads blocked in Synchronize are released without their task running.
    ~TQtDispatcher() override;
    TQtDispatcher(const TQtDispatcher&) = delete;
    TQtDispatcher& operator=(const TQtDispatcher&) = delete;

    void Synchronize(TTask task) override;
    void Post(TTask task) override;
    int StartTimer(int intervalMs, TTask task) override;
    void StopTimer(int timerId) override;
    void ProcessPending() override;
    bool IsMainThread() const override;

    // Stops accepting work: pending and later Synchronize calls return without running.
    void Shutdown();

  private:
    struct TSyncState;
    struct TItem {
        TTask Task;
        std::shared_ptr<TSyncState> Sync;  // set for Synchronize requests
    };

    // Queues item and wakes the main loop when the queue was empty. False after Shutdown.
    bool Enqueue(TItem item);
    // Runs the items queued so far (not those they queue in turn). Main thread only.
    void RunQueued();

    const std::thread::id MainThread;
    std::mutex Mutex;
    std::deque<TItem> Queue;
    bool IsShutDown = false;
    std::map<int, QTimer*> Timers;  // main thread only; the timers are children of this object
    int LastTimerId = 0;
};
