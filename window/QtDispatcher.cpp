#include "window/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <climits>

TQtDispatcher::TQtDispatcher() : TimerWake(new QTimer(this)) {
    TimerWake->setSingleShot(true);
    TimerWake->setTimerType(Qt::PreciseTimer);
    QObject::connect(TimerWake, &QTimer::timeout, this, [this] { RunDue(); });
}

TQtDispatcher::~TQtDispatcher() {
    Shutdown();
}

void TQtDispatcher::WakeUp() {
    if (!CallQueued.exchange(true)) {
        // Dropped by Qt when this object is gone before the call is delivered.
        QMetaObject::invokeMethod(
            this, [this] { RunDue(); }, Qt::QueuedConnection);
    }
}

void TQtDispatcher::TimerDueChanged(TClock::time_point due) {
    if (due == TClock::time_point::max()) {
        TimerWake->stop();
        return;
    }
    // Rounded up: a wake-up before the due time would find nothing to run.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - TClock::now()).count();
    TimerWake->start(static_cast<int>(std::clamp<decltype(wait)>(wait, 0, INT_MAX)));
}

void TQtDispatcher::RunDue() {
    // Cleared first, so a task queued from here on brings a call of its own.
    CallQueued = false;
    TDispatcherCore::ProcessPending();
}

void TQtDispatcher::ProcessPending() {
    TDispatcherCore::ProcessPending();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
