#pragma once

#include <QObject>
#include <atomic>

#include "crawler/DispatcherCore.h"

class QTimer;

// The main-thread dispatcher of the window: the dispatcher core inside Qt's event loop of the
// thread that constructs it. A queued task wakes the loop with one queued call, the timers with
// one single-shot Qt timer set to the earliest due time; both run what is due there.
// ProcessPending also lets Qt deliver what is due (timers, queued calls) but no user input, so a
// wait inside a handler cannot start another handler from a click.
class TQtDispatcher final : public QObject, public TDispatcherCore {
  public:
    TQtDispatcher();
    // Shuts down first: threads blocked in Synchronize are released without their task running.
    ~TQtDispatcher() override;
    TQtDispatcher(const TQtDispatcher&) = delete;
    TQtDispatcher& operator=(const TQtDispatcher&) = delete;

    void ProcessPending() override;

  private:
    void WakeUp() override;
    void TimerDueChanged(TClock::time_point due) override;
    // Runs what is due; where both wake-ups lead.
    void RunDue();

    // A queued call to RunDue is on its way; later tasks need no call of their own.
    std::atomic<bool> CallQueued{false};
    QTimer* TimerWake;  // a child of this object
};
