#include "crawler/EventLoop.h"

#include <algorithm>

namespace {

// Longest wait of RunUntil between two checks of its condition.
constexpr std::chrono::milliseconds ConditionPoll{2};

}  // namespace

TEventLoop::TEventLoop() = default;

TEventLoop::~TEventLoop() {
    Shutdown();
}

void TEventLoop::WakeUp() {
    std::lock_guard lock(WakeMutex);
    Woken = true;
    WorkArrived.notify_one();
}

void TEventLoop::WaitForWork(TClock::time_point deadline, bool orQuit) {
    const auto until = std::min(deadline, NextTimerDue());
    std::unique_lock lock(WakeMutex);
    // A task queued after RunNext last looked has set Woken, so its wake-up is never lost; a stale
    // Woken costs one empty round.
    WorkArrived.wait_until(lock, until, [&] { return Woken || (orQuit && QuitRequested); });
    Woken = false;
}

void TEventLoop::Run() {
    {
        std::lock_guard lock(WakeMutex);
        QuitRequested = false;
    }
    for (;;) {
        const bool ran = RunNext();
        {
            std::lock_guard lock(WakeMutex);
            if (QuitRequested) {
                return;
            }
        }
        if (!ran) {
            WaitForWork(TClock::time_point::max(), true);
        }
    }
}

void TEventLoop::Quit() {
    std::lock_guard lock(WakeMutex);
    QuitRequested = true;
    WorkArrived.notify_all();
}

bool TEventLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        if (done()) {
            return true;
        }
        const auto now = TClock::now();
        if (now >= deadline) {
            return false;
        }
        if (!RunNext()) {
            WaitForWork(std::min(deadline, now + ConditionPoll), false);
        }
    }
}
