#include "crawler/EventLoop.h"

#include <exception>
#include <utility>

// One Synchronize request; its caller waits on its own condition variable, so finishing one
// request wakes only that caller.
struct TEventLoop::TSyncState {
    bool Done = false;
    std::exception_ptr Error;
    std::condition_variable Finished;
};

TEventLoop::TEventLoop() : MainThread(std::this_thread::get_id()) {}

TEventLoop::~TEventLoop() {
    Shutdown();
}

bool TEventLoop::IsMainThread() const {
    return std::this_thread::get_id() == MainThread;
}

void TEventLoop::Synchronize(TTask task) {
    if (IsMainThread()) {
        task();
        return;
    }
    auto sync = std::make_shared<TSyncState>();
    std::unique_lock lock(Mutex);
    if (IsShutDown) {
        return;
    }
    Queue.push_back({std::move(task), sync});
    WorkArrived.notify_one();
    sync->Finished.wait(lock, [&] { return sync->Done || IsShutDown; });
    if (sync->Error) {
        std::rethrow_exception(sync->Error);
    }
}

void TEventLoop::Post(TTask task) {
    std::lock_guard lock(Mutex);
    if (IsShutDown) {
        return;
    }
    Queue.push_back({std::move(task), nullptr});
    WorkArrived.notify_one();
}

int TEventLoop::StartTimer(int intervalMs, TTask task) {
    const auto interval = std::chrono::milliseconds(intervalMs < 1 ? 1 : intervalMs);
    std::lock_guard lock(Mutex);
    const int id = ++LastTimerId;
    Timers.emplace(id, TTimer{interval, TClock::now() + interval, std::move(task)});
    return id;
}

void TEventLoop::StopTimer(int timerId) {
    std::lock_guard lock(Mutex);
    Timers.erase(timerId);
}

bool TEventLoop::RunOne() {
    std::unique_lock lock(Mutex);
    if (!Queue.empty()) {
        TItem item = std::move(Queue.front());
        Queue.pop_front();
        lock.unlock();
        std::exception_ptr error;
        try {
            item.Task();
        } catch (...) {
            if (!item.Sync) {
                throw;
            }
            error = std::current_exception();
        }
        if (item.Sync) {
            lock.lock();
            item.Sync->Error = error;
            item.Sync->Done = true;
            item.Sync->Finished.notify_one();
        }
        return true;
    }
    const auto now = TClock::now();
    for (auto& [id, timer] : Timers) {
        if (timer.Due <= now) {
            // The next run is planned from now, so a slow task does not make the timer race.
            timer.Due = now + timer.Interval;
            TTask task = timer.Task;  // the task may stop its own timer
            lock.unlock();
            task();
            return true;
        }
    }
    return false;
}

void TEventLoop::ProcessPending() {
    // Only what is due when the call starts: tasks queued by the tasks run here wait for later,
    // so that a task that re-posts itself cannot hold the caller forever.
    std::size_t budget;
    {
        std::lock_guard lock(Mutex);
        budget = Queue.size() + Timers.size();
    }
    while (budget-- > 0 && RunOne()) {
    }
}

TEventLoop::TClock::time_point TEventLoop::NextTimerDue() const {
    auto next = TClock::time_point::max();
    for (const auto& [id, timer] : Timers) {
        if (timer.Due < next) {
            next = timer.Due;
        }
    }
    return next;
}

void TEventLoop::WaitForWork(TClock::time_point deadline) {
    std::unique_lock lock(Mutex);
    const auto until = std::min(deadline, NextTimerDue());
    WorkArrived.wait_until(lock, until, [&] { return !Queue.empty() || QuitRequested; });
}

void TEventLoop::Run() {
    {
        std::lock_guard lock(Mutex);
        QuitRequested = false;
    }
    for (;;) {
        while (RunOne()) {
            std::lock_guard lock(Mutex);
            if (QuitRequested) {
                return;
            }
        }
        {
            std::lock_guard lock(Mutex);
            if (QuitRequested) {
                return;
            }
        }
        WaitForWork(TClock::time_point::max());
    }
}

void TEventLoop::Quit() {
    std::lock_guard lock(Mutex);
    QuitRequested = true;
    WorkArrived.notify_all();
}

bool TEventLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        if (done()) {
            return true;
        }
        if (TClock::now() >= deadline) {
            return false;
        }
        if (!RunOne()) {
            WaitForWork(deadline);
        }
    }
}

void TEventLoop::Shutdown() {
    std::lock_guard lock(Mutex);
    IsShutDown = true;
    for (const TItem& item : Queue) {
        if (item.Sync) {
            item.Sync->Finished.notify_one();
        }
    }
    Queue.clear();
    WorkArrived.notify_all();
}
