#include "window/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <exception>
#include <utility>

// One Synchronize request; its caller waits on its own condition variable.
struct TQtDispatcher::TSyncState {
    bool Done = false;
    std::exception_ptr Error;
    std::condition_variable Finished;
};

TQtDispatcher::TQtDispatcher() : MainThread(std::this_thread::get_id()) {}

TQtDispatcher::~TQtDispatcher() {
    Shutdown();
}

bool TQtDispatcher::IsMainThread() const {
    return std::this_thread::get_id() == MainThread;
}

bool TQtDispatcher::Enqueue(TItem item) {
    bool wake = false;
    {
        std::lock_guard lock(Mutex);
        if (IsShutDown) {
            return false;
        }
        wake = Queue.empty();
        Queue.push_back(std::move(item));
    }
    if (wake) {
        QMetaObject::invokeMethod(
            this, [this] { RunQueued(); }, Qt::QueuedConnection);
    }
    return true;
}

void TQtDispatcher::Synchronize(TTask task) {
    if (IsMainThread()) {
        task();
        return;
    }
    auto sync = std::make_shared<TSyncState>();
    if (!Enqueue({std::move(task), sync})) {
        return;
    }
    std::unique_lock lock(Mutex);
    sync->Finished.wait(lock, [&] { return sync->Done || IsShutDown; });
    if (sync->Error) {
        std::rethrow_exception(sync->Error);
    }
}

void TQtDispatcher::Post(TTask task) {
    Enqueue({std::move(task), nullptr});
}

void TQtDispatcher::RunQueued() {
    std::size_t count = 0;
    {
        std::lock_guard lock(Mutex);
        count = Queue.size();
    }
    for (; count > 0; --count) {
        TItem item;
        {
            std::lock_guard lock(Mutex);
            if (Queue.empty()) {
                return;
            }
            item = std::move(Queue.front());
            Queue.pop_front();
            // Tasks queued from here on need a wake-up of their own.
            if (count == 1 && !Queue.empty()) {
                QMetaObject::invokeMethod(
                    this, [this] { RunQueued(); }, Qt::QueuedConnection);
            }
        }
        if (!item.Sync) {
            item.Task();
            continue;
        }
        std::exception_ptr error;
        try {
            item.Task();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(Mutex);
        item.Sync->Error = error;
        item.Sync->Done = true;
        item.Sync->Finished.notify_one();
    }
}

int TQtDispatcher::StartTimer(int intervalMs, TTask task) {
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(intervalMs < 1 ? 1 : intervalMs);
    QObject::connect(timer, &QTimer::timeout, this, std::move(task));
    timer->start();
    const int id = ++LastTimerId;
    Timers.emplace(id, timer);
    return id;
}

void TQtDispatcher::StopTimer(int timerId) {
    const auto found = Timers.find(timerId);
    if (found == Timers.end()) {
        return;
    }
    // The timer may be the one whose task is running now; it goes once that task has returned.
    found->second->stop();
    found->second->deleteLater();
    Timers.erase(found);
}

void TQtDispatcher::ProcessPending() {
    RunQueued();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQtDispatcher::Shutdown() {
    std::lock_guard lock(Mutex);
    IsShutDown = true;
    // Callers blocked in Synchronize see IsShutDown when they wake.
    for (auto& item : Queue) {
        if (item.Sync) {
            item.Sync->Finished.notify_one();
        }
    }
    Queue.clear();
}
