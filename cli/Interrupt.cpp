#include "cli/Interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

std::atomic<bool> Requested{false};

extern "C" void OnInterrupt(int) {
    if (Requested.exchange(true)) {
        std::_Exit(130);
    }
}

}  // namespace

void CatchInterrupts() {
    Requested = false;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

void ReleaseInterrupts() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool InterruptRequested() {
    return Requested.load();
}

const std::atomic<bool>& InterruptFlag() {
    return Requested;
}
