#include "crawler/DispatcherCore.h"

#include <condition_variable>
#include <exception>
#include <iostream>
#include <utility>

// One Synchronize request. Its caller waits on this state alone and holds it by a shared pointer,
// so a released caller never touches the dispatcher, which may be gone by then.
struct TDispatcherCore::TSyncState {
    std::mutex Mutex;
    std::condition_variable Finished;
    bool Done = false;  // the task has run, or never will
    std::exception_ptr Error;

    void Finish(std::exception_ptr error) {
        std::lock_guard lock(Mutex);
        Error = std::move(error);
        Done = true;
        Finished.notify_one();
    }
};

TDispatcherCore::TDispatcherCore() : MainThread(std::this_thread::get_id()) {}

TDispatcherCore::~TDispatcherCore() {
    Shutdown();
}

bool TDispatcherCore::IsMainThread() const {
    return std::this_thread::get_id() == MainThread;
}

void TDispatcherCore::TimerDueChanged(TClock::time_point) {}

bool TDispatcherCore::Enqueue(TItem item) {
    std::lock_guard lock(Mutex);
    if (IsShutDown) {
        return false;
    }
    Queue.push_back(std::move(item));
    WakeUp();
    return true;
}

void TDispatcherCore::Synchronize(TTask task) {
    if (IsMainThread()) {
        task();
        return;
    }
    auto sync = std::make_shared<TSyncState>();
    if (!Enqueue({std::move(task), sync})) {
        return;
    }
    std::unique_lock lock(sync->Mutex);
    sync->Finished.wait(lock, [&] { return sync->Done; });
    if (sync->Error) {
        std::rethrow_exception(sync->Error);
    }
}

void TDispatcherCore::Post(TTask task) {
    Enqueue({std::move(task), nullptr});
}

int TDispatcherCore::StartTimer(int intervalMs, TTask task) {
    const auto interval = std::chrono::milliseconds(intervalMs < 1 ? 1 : intervalMs);
    const int id = ++LastTimerId;
    Timers.emplace(id, TTimer{interval, TClock::now() + interval,
                              std::make_shared<const TTask>(std::move(task))});
    TimerDueChanged(NextTimerDue());
    return id;
}

void TDispatcherCore::StopTimer(int timerId) {
    if (Timers.erase(timerId) > 0) {
        TimerDueChanged(NextTimerDue());
    }
}

TDispatcherCore::TClock::time_point TDispatcherCore::NextTimerDue() const {
    auto next = TClock::time_point::max();
    for (const auto& [id, timer] : Timers) {
        if (!timer.Running && timer.Due < next) {
            next = timer.Due;
        }
    }
    return next;
}

bool TDispatcherCore::RunDueTimer(bool oncePerGap) {
    const auto now = TClock::now();
    auto chosen = Timers.end();
    for (auto it = Timers.begin(); it != Timers.end(); ++it) {
        const TTimer& timer = it->second;
        if (timer.Running || timer.Due > now || (oncePerGap && timer.RanInGap == Gap)) {
            continue;
        }
        if (chosen == Timers.end() || timer.Due < chosen->second.Due) {
            chosen = it;
        }
    }
    if (chosen == Timers.end()) {
        return false;
    }
    // The next run is planned from now, so a slow task does not make the timer race.
    const int id = chosen->first;
    chosen->second.Due = now + chosen->second.Interval;
    chosen->second.RanInGap = Gap;
    chosen->second.Running = true;
    const std::shared_ptr<const TTask> task = chosen->second.Task;  // the task may stop its timer
    // The host's timer wake-up is set for the others before the task runs: it may not return to
    // the host's loop for a while.
    TimerDueChanged(NextTimerDue());
    RunGuarded(*task);
    if (const auto found = Timers.find(id); found != Timers.end()) {
        found->second.Running = false;
        TimerDueChanged(NextTimerDue());
    }
    return true;
}

bool TDispatcherCore::RunOneTask() {
    TItem item;
    {
        std::lock_guard lock(Mutex);
        if (Queue.empty()) {
            return false;
        }
        item = std::move(Queue.front());
        Queue.pop_front();
        if (!Queue.empty()) {
            WakeUp();
        }
    }
    ++Gap;
    if (!item.Sync) {
        RunGuarded(item.Task);
        return true;
    }
    std::exception_ptr error;
    try {
        item.Task();
    } catch (...) {
        error = std::current_exception();
    }
    // What the task holds goes while its caller still waits: it may refer to the caller's frame.
    item.Task = nullptr;
    item.Sync->Finish(error);
    return true;
}

bool TDispatcherCore::RunNext() {
    bool tasksWait = false;
    {
        std::lock_guard lock(Mutex);
        tasksWait = !Queue.empty();
    }
    return RunDueTimer(tasksWait) || RunOneTask();
}

void TDispatcherCore::ProcessPending() {
    // Only the tasks queued when the call starts: those they queue in turn wait for later, so a
    // task that re-posts itself cannot hold the caller forever.
    ++Gap;
    std::size_t budget = 0;
    {
        std::lock_guard lock(Mutex);
        budget = Queue.size();
    }
    for (;;) {
        if (RunDueTimer(true)) {
            continue;
        }
        if (budget == 0 || !RunOneTask()) {
            break;
        }
        --budget;
    }
    TimerDueChanged(NextTimerDue());
}

void TDispatcherCore::Shutdown() {
    std::deque<TItem> dropped;
    {
        std::lock_guard lock(Mutex);
        IsShutDown = true;
        dropped.swap(Queue);
    }
    // Outside the lock: a dropped task's captures may call into the dispatcher as they go.
    for (TItem& item : dropped) {
        item.Task = nullptr;
        if (item.Sync) {
            item.Sync->Finish(nullptr);
        }
    }
}

void TDispatcherCore::SetErrorHook(TErrorHook hook) {
    ErrorHook = std::move(hook);
}

void TDispatcherCore::RunGuarded(const TTask& task) {
    try {
        task();
    } catch (const std::exception& failure) {
        ReportFailure(failure.what());
    } catch (...) {
        ReportFailure("unknown failure");
    }
}

void TDispatcherCore::ReportFailure(const std::string& what) {
    try {
        if (ErrorHook) {
            const TErrorHook hook = ErrorHook;  // the hook may replace itself
            hook(what);
        } else {
            std::cerr << "sitewend: a task failed: " << what << '\n';
        }
    } catch (...) {
        // Nothing is left to tell; the loop goes on.
    }
}
