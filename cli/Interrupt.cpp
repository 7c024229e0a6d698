/*
 * Keeps the first SIGINT or SIGTERM in two process-wide atomics that the handler writes and the
 * query functions read, and turns a second signal into an immediate exit from inside the handler.
 * OutputOrInterruptStatus checks standard output before the signal, so a failed output outranks an
 * interrupt.
 */
#include "cli/Interrupt.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli/ConsoleMessage.h"

namespace {

std::atomic<bool> Requested{false};
std::atomic<int> FirstSignal{0};

extern "C" void OnInterrupt(int signal) {
    int none = 0;
    // Only the first signal is stored: once FirstSignal is nonzero the exchange fails and leaves
    // it as it is.
    FirstSignal.compare_exchange_strong(none, signal);
    if (Requested.exchange(true)) {
        // The flag was already set, so this is the second signal; _Exit ends the process without
        // running atexit handlers or destructors.
        std::_Exit(128 + signal);
    }
}

}  // namespace

void CatchInterrupts() {
    Requested = false;
    FirstSignal = 0;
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

int InterruptStatus() {
    const int signal = FirstSignal.load();
    return signal == 0 ? 0 : 128 + signal;
}

bool OutputReaderGone() {
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 ||
        !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
        return false;
    }
    // A pipe without a reader polls as an error; a socket whose peer has closed, as hung up.
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    return poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

std::optional<int> OutputOrInterruptStatus(bool outputBroken, bool readerGone) {
    if (!std::cout && !readerGone && !OutputReaderGone()) {
        if (!outputBroken) {
            std::cerr << ConsoleMessageLine("cannot write the output") << "\n";
        }
        return 2;
    }
    if (const int status = InterruptStatus()) {
        return status;
    }
    return std::nullopt;
}
