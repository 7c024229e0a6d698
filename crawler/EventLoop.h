#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "crawler/DispatcherCore.h"

// The plain C++ main loop used by the command line and the tests: the dispatcher core, woken
// through a condition variable. The thread that constructs it is its main thread.
class TEventLoop final : public TDispatcherCore {
  public:
    TEventLoop();
    // Shuts down first: threads blocked in Synchronize are released without their task running.
    ~TEventLoop() override;

    TEventLoop(const TEventLoop&) = delete;
    TEventLoop& operator=(const TEventLoop&) = delete;

    // Runs tasks and timers until Quit is called. Main thread only.
    void Run();
    // Makes Run return after the task in progress. Any thread.
    void Quit();
    // Runs tasks and timers until done() holds or timeout has passed; returns whether done()
    // held. done() is checked after every task and timer and, while nothing is due, every few
    // milliseconds, so a condition another thread makes true ends the wait soon. Main thread
    // only.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  private:
    void WakeUp() override;
    // Waits until a task is queued, the next timer or deadline, whichever comes first; with
    // orQuit also until Quit. Main thread only.
    void WaitForWork(TClock::time_point deadline, bool orQuit);

    std::mutex WakeMutex;  // taken inside the core's lock by WakeUp, never the other way round
    std::condition_variable WorkArrived;  // only the main thread waits on it
    bool Woken = false;                   // a task was queued since the last wait
    bool QuitRequested = false;
};
